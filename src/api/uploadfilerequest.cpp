/*
 * Uploads bytes or a file as a JSON body read from a device while it is sent, and answers with the
 * url of the upload. Both entry points open a source and pass it to send, which owns the rest:
 * posting, progress and the reply. A file that cannot be opened never reaches send and is answered
 * with a local failure instead.
 */
#include "uploadfilerequest.h"

#include "base64jsonbody.h"
#include "transferprogress.h"
#include "uploadfileresult.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>

namespace VelquorAPI {

UploadFileRequest::UploadFileRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString UploadFileRequest::className() const
{
    return QStringLiteral("UploadFileRequest");
}

void UploadFileRequest::exec(const QByteArray& data)
{
    // The buffer keeps its own QByteArray, so the caller's data need not outlive this call.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    send(std::move(buffer));
}

void UploadFileRequest::execFile(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        warning() << "Can't read" << path + ":" << file->errorString();
        auto result = std::make_shared<UploadFileResult>();
        // Filled in by hand as a network error, so receivers see the failure through the same
        // isError test as a failed reply. The timer is bound to this request: deleting it first
        // means no answer is emitted.
        result->netError.code = QNetworkReply::UnknownContentError;
        result->netError.text = QStringLiteral("The file to upload could not be read: %1").arg(file->errorString());
        result->netError.localFailure = result->netError.text;
        // Answered as a reply would be: after the caller's own steps.
        QTimer::singleShot(0, this, [this, result] { emit finished(result); });
        return;
    }
    send(std::move(file));
}

void UploadFileRequest::send(std::unique_ptr<QIODevice> source)
{
    auto* body = new Base64JsonBody(jsonBody(QJsonObject{{QStringLiteral("data"), QString()}}), std::move(source));
    QNetworkRequest request = newRequest(QStringLiteral("/v1/export/upload"), Body::Json);
    // The length is that of the whole JSON body, not of the source.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    QNetworkReply* reply = post(request, body);
    connect(reply, &QNetworkReply::finished, this, &UploadFileRequest::responseHandler);
    connect(reply, &QNetworkReply::uploadProgress, this, &UploadFileRequest::uploadProgressHandler);
}

void UploadFileRequest::responseHandler()
{
    auto result = std::make_shared<UploadFileResult>();
    ReplyHandling how;
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit)
                     .also(400, ErrorPolicy::Test::RateLimit)
                     .keepingWholeList();
    how.read = [this, result](const QJsonObject& object, const QByteArray& body) {
        const QJsonValue url = object.value(QStringLiteral("url"));
        // Without a string url the member stays unset, and the result is still emitted by
        // handleReply.
        if (!url.isString()) {
            logInvalidResults(body, QStringLiteral("Response doesn't contain uploaded file url:"));
            return;
        }
        result->url = url.toString();
        // Asked after the url is stored, so the result's own test sees it.
        if (result->isError())
            logInvalidResults(body);
    };
    handleReply(result, how);
}

void UploadFileRequest::uploadProgressHandler(qint64 bytesSent, qint64 bytesTotal)
{
    // Tests whether there is a percentage, not its value, so 0 is emitted too; an unknown or
    // out-of-range one emits nothing.
    if (const std::optional<int> percent = transferPercent(bytesSent, bytesTotal))
        emit progress(*percent);
}

} // namespace VelquorAPI
