#pragma once

#include "request.h"

namespace VelquorAPI {

// Asks the service to send a new multi-factor code (ResendMfaCodeResult).
// Carries the token of the multi-factor step, not the signed-in user's.
class ResendMfaCodeRequest : public Request
{
    Q_OBJECT

public:
    ResendMfaCodeRequest(QNetworkAccessManager* manager, const QString& mfaToken, QObject* parent = nullptr);

    QString className() const override;
    bool answerHoldsCredentials() const override { return true; }

    void exec();

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
