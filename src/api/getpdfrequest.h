#pragma once

#include "request.h"

namespace VelquorAPI {

// Reads one PDF record (PdfResult), as the converter polls it until the
// service has read the document.
class GetPdfRequest : public Request
{
    Q_OBJECT

public:
    GetPdfRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    void exec(const QString& pdfId);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
