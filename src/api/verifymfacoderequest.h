#pragma once

#include "request.h"

namespace VelquorAPI {

// Sends a multi-factor code (e-mailed or from an authenticator) for the
// service to check (VerifyMfaCodeResult). Carries the token of the
// multi-factor step. A refused code comes back as the service's errors
// beside the network error.
class VerifyMfaCodeRequest : public Request
{
    Q_OBJECT

public:
    VerifyMfaCodeRequest(QNetworkAccessManager* manager, const QString& mfaToken, QObject* parent = nullptr);

    QString className() const override;
    bool answerHoldsCredentials() const override { return true; }

    // The device is never to be remembered.
    void exec(const QString& passCode);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
