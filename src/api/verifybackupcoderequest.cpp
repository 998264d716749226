/*
 * Posts a backup code under the multi-factor token and collects the verdict and any new codes into
 * a VerifyBackupCodeResult. exec() only starts the exchange; responseHandler() supplies the error
 * policy and the reading function, and handleReply() works with both.
 */
#include "verifybackupcoderequest.h"

#include "clienterrorpolicy.h"
#include "verifybackupcoderesult.h"

#include <QJsonArray>
#include <QNetworkReply>

namespace VelquorAPI {

VerifyBackupCodeRequest::VerifyBackupCodeRequest(QNetworkAccessManager* manager, const QString& mfaToken,
                                                 QObject* parent)
    : Request(manager, mfaToken, parent)
{
}

QString VerifyBackupCodeRequest::className() const
{
    return QStringLiteral("VerifyBackupCodeRequest");
}

void VerifyBackupCodeRequest::exec(const QString& backupCode)
{
    const QJsonObject body{{QStringLiteral("backup_code"), backupCode}};
    QNetworkReply* reply =
        sendJson("POST", newRequest(QStringLiteral("/v1/user/verify_backup_code"), Body::Json), body);
    connect(reply, &QNetworkReply::finished, this, &VerifyBackupCodeRequest::responseHandler);
}

void VerifyBackupCodeRequest::responseHandler()
{
    auto result = std::make_shared<VerifyBackupCodeResult>();
    ReplyHandling how;
    how.policy = clientErrorsKept();
    how.read = [result](const QJsonObject& object, const QByteArray&) {
        result->readSuccess(object);
        const QJsonArray codes = object.value(QStringLiteral("backup_codes")).toArray();
        // Entries that are not strings are skipped: of ["a1", 7, "b2"] two codes are kept. A
        // missing or non-array "backup_codes" reads as an empty array, so the list stays empty and
        // the verdict stands by itself.
        for (const QJsonValue& code : codes) {
            if (code.isString())
                result->backupCodes.append(code.toString());
        }
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
