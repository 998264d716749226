/*
 * Fetches one PDF record by id: exec sends a single GET, and responseHandler reads the reply's
 * object into a PdfResult by way of handleReply.
 */
#include "getpdfrequest.h"

#include "pdfresult.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace VelquorAPI {

GetPdfRequest::GetPdfRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString GetPdfRequest::className() const
{
    return QStringLiteral("GetPdfRequest");
}

void GetPdfRequest::exec(const QString& pdfId)
{
    const QString path = resourcePath(QStringLiteral("/v1/pdfs/"), pdfId);
    // No request goes out for an id that resourcePath gives no path for; the caller is answered
    // through refuse instead.
    if (path.isEmpty())
        return refuse(std::make_shared<PdfResult>(), pdfId);
    QNetworkReply* reply = get(newRequest(path));
    connect(reply, &QNetworkReply::finished, this, &GetPdfRequest::responseHandler);
}

void GetPdfRequest::responseHandler()
{
    auto result = std::make_shared<PdfResult>();
    ReplyHandling how;
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit);
    how.read = [this, result](const QJsonObject& object, const QByteArray& body) {
        // An empty text means the record was read; any other text is the reason, logged together
        // with the body.
        const QString problem = result->readPdf(object);
        if (!problem.isEmpty())
            logInvalidResults(body, problem);
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
