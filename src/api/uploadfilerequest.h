#pragma once

#include "request.h"

#include <memory>

class QIODevice;

namespace VelquorAPI {

// Stores a file in the service's export area and answers with its address
// (UploadFileResult); reports the upload's progress. The body is
// {"data": the file in Base64}, made from the file as it is sent.
class UploadFileRequest : public Request
{
    Q_OBJECT

public:
    UploadFileRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    void exec(const QByteArray& data);
    // The file at `path`, read while it is sent; it must stay in place
    // until the answer. A file that cannot be opened is answered at once
    // with a failure that says so.
    void execFile(const QString& path);

signals:
    void progress(int percent);

protected slots:
    void responseHandler();
    void uploadProgressHandler(qint64 bytesSent, qint64 bytesTotal);

private:
    void send(std::unique_ptr<QIODevice> source);
};

} // namespace VelquorAPI
