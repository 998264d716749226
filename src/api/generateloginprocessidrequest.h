#pragma once

#include "request.h"

namespace VelquorAPI {

// Starts a login process for signing in through the browser (LoginIdResult).
// Carries no token.
class GenerateLoginProcessIdRequest : public Request
{
    Q_OBJECT

public:
    explicit GenerateLoginProcessIdRequest(QNetworkAccessManager* manager, QObject* parent = nullptr);

    QString className() const override;
    bool answerHoldsCredentials() const override { return true; }

    void exec(const QString& clientId);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
