#pragma once

#include "request.h"

#include <QTemporaryFile>

#include <memory>

namespace VelquorAPI {

// Downloads a finished conversion output (ConversionOutputResult) and
// reports the download's progress. The output is written to a file as it
// arrives (in the folder given, beside where it is to go, or else the
// temporary folder), which the result holds; a download that fails leaves
// no file. A reply typed as JSON is a service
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

    // The folder the downloaded file is written in; the temporary folder
    // when none is set. It must exist when exec is called.
    void setFolder(const QString& folder);

signals:
    void progress(int percent);

protected slots:
    void responseHandler();
    void dataReceived();
    void downloadProgressHandler(qint64 bytesReceived, qint64 bytesTotal);

private:
    // Writes what arrived to the file; false (and the reason kept) when
    // the write failed.
    bool write(QFile& file, QNetworkReply* reply);

    QString m_folder;
    std::unique_ptr<QTemporaryFile> m_file;
    QString m_writeError;
};

} // namespace VelquorAPI
