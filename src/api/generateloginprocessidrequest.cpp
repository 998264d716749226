/*
 * Posts the client id as JSON without a token, then lets responseHandler turn the finished reply
 * into a LoginIdResult through handleReply.
 */
#include "generateloginprocessidrequest.h"

#include "loginidresult.h"

#include <QNetworkReply>

namespace VelquorAPI {

GenerateLoginProcessIdRequest::GenerateLoginProcessIdRequest(QNetworkAccessManager* manager, QObject* parent)
    : Request(manager, QString(), parent)
{
}

QString GenerateLoginProcessIdRequest::className() const
{
    return QStringLiteral("GenerateLoginProcessIdRequest");
}

void GenerateLoginProcessIdRequest::exec(const QString& clientId)
{
    const QNetworkRequest request = newRequest(QStringLiteral("/v1/user/logins"), Body::Json, false);
    QNetworkReply* reply = sendJson("POST", request, QJsonObject{{QStringLiteral("client_id"), clientId}});
    connect(reply, &QNetworkReply::finished, this, &GenerateLoginProcessIdRequest::responseHandler);
}

void GenerateLoginProcessIdRequest::responseHandler()
{
    // Shared with the read callback below, so what the callback stores is in the same object that
    // handleReply was given.
    auto result = std::make_shared<LoginIdResult>();
    ReplyHandling how;
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit);
    how.read = [result](const QJsonObject& object, const QByteArray&) {
        const QJsonValue uuid = object.value(QStringLiteral("uuid"));
        // A missing or non-string uuid leaves the field empty, which LoginIdResult::isError counts
        // as a failure even when the reply itself raised none.
        if (uuid.isString())
            result->uuid = uuid.toString();
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
