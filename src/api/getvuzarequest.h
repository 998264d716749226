#pragma once

#include "request.h"

namespace VelquorAPI {

// Fetches one vuza by id from "/v1/vuzas/<id>"; answers with a VuzaResult,
// completed once the service has finished recognising it.
class GetVuzaRequest : public Request
{
    Q_OBJECT

public:
    GetVuzaRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    void exec(const QString& vuzaId);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
