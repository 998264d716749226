/*
 * Sends a PDF and its conversion options as one multipart form and turns the answer into a
 * PdfResult. exec() builds the two parts and posts them, then the reply's own signals drive the
 * rest: uploadProgressHandler() while the body goes out, responseHandler() once at the end. Every
 * way out is reported through finished, also the one where nothing was sent.
 */
#include "uploadpdfrequest.h"

#include "multipartparts.h"

#include "pdfresult.h"
#include "transferprogress.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkReply>

namespace VelquorAPI {

UploadPdfRequest::UploadPdfRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString UploadPdfRequest::className() const
{
    return QStringLiteral("UploadPdfRequest");
}

void UploadPdfRequest::exec(const QString& filePath, const QByteArray& optionsJson)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        warning() << "Can't open file" << filePath;
        // This is emitted while exec() is still running, so a caller has to connect to finished
        // before it calls exec().
        emit finished(std::make_shared<PdfResult>());
        return;
    }

    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setRawHeader("Content-Type", "application/pdf");
    filePart.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=" + utils::quotedFormValue(QFileInfo(filePath).fileName()));
    // The whole file is read into memory here, so the local QFile may close when exec() returns
    // while the upload is still going on.
    filePart.setBody(file.readAll());
    body->append(filePart);
    QHttpPart optionsPart;
    optionsPart.setRawHeader("Content-Disposition", "form-data; name=\"options_json\"");
    optionsPart.setBody(optionsJson);
    body->append(optionsPart);

    QNetworkRequest request = newRequest(QStringLiteral("/v1/pdfs"));
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = postMultipart(request, body);
    connect(reply, &QNetworkReply::finished, this, &UploadPdfRequest::responseHandler);
    connect(reply, &QNetworkReply::uploadProgress, this, &UploadPdfRequest::uploadProgressHandler);
}

void UploadPdfRequest::setTransferTimeout(int milliseconds)
{
    transferTimeoutMs = milliseconds;
}

void UploadPdfRequest::responseHandler()
{
    auto result = std::make_shared<PdfResult>();
    ReplyHandling how;
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit)
                     .also(400, ErrorPolicy::Test::RateLimit)
                     .keepingWholeList();
    // The lambda fills the same result object that is handed to handleReply() below. A problem
    // found by readPdf() is logged with the raw body; nothing here changes the result because of
    // it.
    how.read = [this, result](const QJsonObject& object, const QByteArray& body) {
        const QString problem = result->readPdf(object);
        if (!problem.isEmpty())
            logInvalidResults(body, problem);
    };
    handleReply(result, how);
}

void UploadPdfRequest::uploadProgressHandler(qint64 bytesSent, qint64 bytesTotal)
{
    // When transferPercent() has no value to give, no signal goes out and the listener keeps its
    // last figure.
    if (const std::optional<int> percent = transferPercent(bytesSent, bytesTotal))
        emit progress(*percent);
}

} // namespace VelquorAPI
