#pragma once

#include "request.h"

namespace VelquorAPI {

// Polls a login process (LoginProcessResult). Carries no token. A process
// the service no longer knows comes back with the service error
// "unknown_login_uuid".
class GetLoginProcessStatusRequest : public Request
{
    Q_OBJECT

public:
    explicit GetLoginProcessStatusRequest(QNetworkAccessManager* manager, QObject* parent = nullptr);

    QString className() const override;
    bool answerHoldsCredentials() const override { return true; }

    void exec(const QString& uuid, const QString& clientId);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
