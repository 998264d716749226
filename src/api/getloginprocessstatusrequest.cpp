/*
 * Asks how a login process stands, naming it by uuid in the path and by client id in the query,
 * without a token. exec sends one query, and responseHandler copies three text fields into a
 * LoginProcessResult. That result's own isError and isCompleted then judge the fields.
 */
#include "getloginprocessstatusrequest.h"

#include "loginprocessresult.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace VelquorAPI {

GetLoginProcessStatusRequest::GetLoginProcessStatusRequest(QNetworkAccessManager* manager, QObject* parent)
    : Request(manager, QString(), parent)
{
}

QString GetLoginProcessStatusRequest::className() const
{
    return QStringLiteral("GetLoginProcessStatusRequest");
}

void GetLoginProcessStatusRequest::exec(const QString& uuid, const QString& clientId)
{
    QString path = resourcePath(QStringLiteral("/v1/user/logins/"), uuid, QStringLiteral("?client_id="));
    // Tested before the client id is appended: afterwards the path could no longer be empty and a
    // refused uuid would go unnoticed.
    if (path.isEmpty())
        return refuse(std::make_shared<LoginProcessResult>(), uuid);
    // Encoded so that the id stays one query value: "a&b" is sent as "a%26b" and starts no second
    // parameter.
    path += QString::fromLatin1(QUrl::toPercentEncoding(clientId));
    QNetworkReply* reply = get(newRequest(path, Body::Json, false));
    connect(reply, &QNetworkReply::finished, this, &GetLoginProcessStatusRequest::responseHandler);
}

void GetLoginProcessStatusRequest::responseHandler()
{
    auto result = std::make_shared<LoginProcessResult>();
    ReplyHandling how;
    // 400, 403 and 429: the first entry of the service's list, whatever it
    // is, without a log line.
    how.policy = ErrorPolicy::none()
                     .also(400, ErrorPolicy::Test::Any)
                     .also(403, ErrorPolicy::Test::Any)
                     .also(429, ErrorPolicy::Test::Any)
                     .silent()
                     .withSecretAddress();
    how.read = [result](const QJsonObject& object, const QByteArray&) {
        // Absent and non-string values both become empty text, and an empty status counts as an
        // error in LoginProcessResult.
        auto text = [&object](const char* name) {
            const QJsonValue value = object.value(QLatin1String(name));
            return value.isString() ? value.toString() : QString();
        };
        result->status = text("status");
        result->email = text("email");
        result->token = text("token");
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
