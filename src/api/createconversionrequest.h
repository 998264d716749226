#pragma once

#include "request.h"

namespace VelquorAPI {

// Starts a conversion into one output format (ConversionResult): of an
// uploaded PDF, or of a vuza's text.
class CreateConversionRequest : public Request
{
    Q_OBJECT

public:
    CreateConversionRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    // Converts the uploaded PDF; `format` is a key of the output-format table.
    void exec(const QString& pdfUuid, const QString& filename, const QString& format);
    // Converts a vuza's text (Velquor Markdown).
    void execText(const QString& vmdText, const QString& filename, const QString& format);

protected slots:
    void responseHandler();

private:
    void send(QJsonObject body, const QString& filename, const QString& format);
};

} // namespace VelquorAPI
