/*
 * Posts a multi-factor code under the token of that step and reads the verdict into a
 * VerifyMfaCodeResult. exec() sends the body and connects the reply, and responseHandler() hands
 * the error policy and the reading function to handleReply().
 */
#include "verifymfacoderequest.h"

#include "clienterrorpolicy.h"
#include "verifymfacoderesult.h"

#include <QNetworkReply>

namespace VelquorAPI {

VerifyMfaCodeRequest::VerifyMfaCodeRequest(QNetworkAccessManager* manager, const QString& mfaToken, QObject* parent)
    : Request(manager, mfaToken, parent)
{
}

QString VerifyMfaCodeRequest::className() const
{
    return QStringLiteral("VerifyMfaCodeRequest");
}

void VerifyMfaCodeRequest::exec(const QString& passCode)
{
    const QJsonObject body{{QStringLiteral("pass_code"), passCode}, {QStringLiteral("remember"), false}};
    QNetworkReply* reply = sendJson("POST", newRequest(QStringLiteral("/v1/user/verify_mfa_code"), Body::Json), body);
    connect(reply, &QNetworkReply::finished, this, &VerifyMfaCodeRequest::responseHandler);
}

void VerifyMfaCodeRequest::responseHandler()
{
    auto result = std::make_shared<VerifyMfaCodeResult>();
    ReplyHandling how;
    how.policy = clientErrorsKept();
    // Only the verdict is taken from the object. The shared pointer is captured by value, so the
    // result lives as long as this function does.
    how.read = [result](const QJsonObject& object, const QByteArray&) {
        result->readSuccess(object);
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
