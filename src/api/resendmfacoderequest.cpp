/*
 * Posts the resend call with the multi-factor token and answers with whether the service said yes.
 */
#include "resendmfacoderequest.h"

#include "resendmfacoderesult.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace VelquorAPI {

ResendMfaCodeRequest::ResendMfaCodeRequest(QNetworkAccessManager* manager, const QString& mfaToken, QObject* parent)
    : Request(manager, mfaToken, parent)
{
}

QString ResendMfaCodeRequest::className() const
{
    return QStringLiteral("ResendMfaCodeRequest");
}

void ResendMfaCodeRequest::exec()
{
    // The body is empty, although the content type is JSON.
    QNetworkReply* reply = post(newRequest(QStringLiteral("/v1/user/resend_mfa_code"), Body::Json), QByteArray());
    connect(reply, &QNetworkReply::finished, this, &ResendMfaCodeRequest::responseHandler);
}

void ResendMfaCodeRequest::responseHandler()
{
    auto result = std::make_shared<ResendMfaCodeResult>();
    ReplyHandling how;
    // A 429 keeps the service's list beside the network error.
    how.policy = ErrorPolicy::none().also(429, ErrorPolicy::Test::Never).keepingWholeList();
    // The lambda holds its own reference to the result. A reply without a boolean "success" leaves
    // it false, so the result counts as an error even without a network or service error.
    how.read = [result](const QJsonObject& object, const QByteArray&) {
        result->readSuccess(object);
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
