#pragma once

#include "getuserresult.h"
#include "request.h"

namespace VelquorAPI {

// Asks "/v1/user" who the signed-in user is and how many recognitions are
// left, telling the service the system's architecture and this
// installation's client id on the way.
class GetUserRequest : public Request
{
    Q_OBJECT

public:
    GetUserRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    void exec();

signals:
    // Emitted for every reply, right before `finished` with the same result.
    void resultReady(VelquorAPI::GetUserResultPtr result);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
