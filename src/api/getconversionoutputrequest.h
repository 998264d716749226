#pragma once

#include "request.h"

namespace VelquorAPI {

// Downloads a finished conversion output (ConversionOutputResult) and
// reports the download's progress. A reply typed as JSON is a service
// answer: its errors are reported, and only an answer without errors is
// kept as the file; one larger than a JSON answer may be is the file
// itself, never parsed.
class GetConversionOutputRequest : public Request
{
    Q_OBJECT

public:
    GetConversionOutputRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    // `path` is the output's whole path below the API base, as the
    // conversion or PDF record gives it.
    void exec(const QString& path);

signals:
    void progress(int percent);

protected slots:
    void responseHandler();
    void downloadProgressHandler(qint64 bytesReceived, qint64 bytesTotal);
};

} // namespace VelquorAPI
