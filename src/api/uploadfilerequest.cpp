#include "uploadfilerequest.h"

#include "transferprogress.h"
#include "uploadfileresult.h"

#include <QNetworkReply>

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
    const QJsonObject body{{QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
    QNetworkReply* reply = sendJson("POST", newRequest(QStringLiteral("/v1/export/upload"), Body::Json), body);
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
        if (!url.isString()) {
            logInvalidResults(body, QStringLiteral("Response doesn't contain uploaded file url:"));
            return;
        }
        result->url = url.toString();
        if (result->isError())
            logInvalidResults(body);
    };
    handleReply(result, how);
}

void UploadFileRequest::uploadProgressHandler(qint64 bytesSent, qint64 bytesTotal)
{
    if (const std::optional<int> percent = transferPercent(bytesSent, bytesTotal))
        emit progress(*percent);
}

} // namespace VelquorAPI
