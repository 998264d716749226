#pragma once

#include "request.h"

namespace VelquorAPI {

// Uploads a PDF file with the conversion options; answers with the new PDF
// record (PdfResult) and reports the upload's progress.
class UploadPdfRequest : public Request
{
    Q_OBJECT

public:
    // The one PDF request with a transfer time-out; it ends as a time-out
    // network error.
    static constexpr int kTransferTimeoutMs = 180000;

    UploadPdfRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    // A file that cannot be opened is answered at once with an empty
    // result, and nothing is sent.
    void exec(const QString& filePath, const QByteArray& optionsJson);

    // Tests shorten the transfer time-out; it holds for the next exec.
    void setTransferTimeout(int milliseconds);

signals:
    void progress(int percent);

protected slots:
    void responseHandler();
    void uploadProgressHandler(qint64 bytesSent, qint64 bytesTotal);

private:
    int transferTimeoutMs = kTransferTimeoutMs;
};

} // namespace VelquorAPI
