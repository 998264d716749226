/*
 * Deletes one PDF by its id and reports the outcome as a Result: exec sends the request, and
 * responseHandler passes the reply to handleReply with this request's policy.
 */
#include "deletepdfrequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace VelquorAPI {

DeletePdfRequest::DeletePdfRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString DeletePdfRequest::className() const
{
    return QStringLiteral("DeletePdfRequest");
}

void DeletePdfRequest::exec(const QString& pdfId)
{
    const QString path = resourcePath(QStringLiteral("/v1/pdfs/"), pdfId);
    // Returns before a request is made when no path could be built from the id.
    if (path.isEmpty())
        return refuse(std::make_shared<Result>(), pdfId);
    QNetworkReply* reply = deleteResource(newRequest(path));
    connect(reply, &QNetworkReply::finished, this, &DeletePdfRequest::responseHandler);
}

void DeletePdfRequest::responseHandler()
{
    auto result = std::make_shared<Result>();
    ReplyHandling how;
    // limits supplies the rules for 403 and 429; also finds none for 400 and appends it, so three
    // statuses are examined.
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit)
                     .also(400, ErrorPolicy::Test::RateLimit)
                     .keepingWholeList();
    // A missing or non-string "message" leaves the text empty and is not treated as a failure
    // here.
    how.read = [result](const QJsonObject& object, const QByteArray&) {
        result->message = object.value(QStringLiteral("message")).toString();
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
