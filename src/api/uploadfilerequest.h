#pragma once

#include "request.h"

namespace VelquorAPI {

// Stores a file in the service's export area and answers with its address
// (UploadFileResult); reports the upload's progress.
class UploadFileRequest : public Request
{
    Q_OBJECT

public:
    UploadFileRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    void exec(const QByteArray& data);

signals:
    void progress(int percent);

protected slots:
    void responseHandler();
    void uploadProgressHandler(qint64 bytesSent, qint64 bytesTotal);
};

} // namespace VelquorAPI
