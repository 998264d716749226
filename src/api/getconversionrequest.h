#pragma once

#include "request.h"

namespace VelquorAPI {

// Reads a conversion's state (ConversionResult). A conversion the service
// does not know comes back with the service error "unknown_conversion_id".
class GetConversionRequest : public Request
{
    Q_OBJECT

public:
    GetConversionRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    void exec(const QString& conversionId);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
