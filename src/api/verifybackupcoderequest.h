#pragma once

#include "request.h"

namespace VelquorAPI {

// Sends a backup code for the service to check (VerifyBackupCodeResult,
// with a fresh set of backup codes when the service made one). Carries the
// token of the multi-factor step. A refused code comes back as the
// service's errors beside the network error.
class VerifyBackupCodeRequest : public Request
{
    Q_OBJECT

public:
    VerifyBackupCodeRequest(QNetworkAccessManager* manager, const QString& mfaToken, QObject* parent = nullptr);

    QString className() const override;
    bool answerHoldsCredentials() const override { return true; }

    void exec(const QString& backupCode);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
