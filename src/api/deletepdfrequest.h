#pragma once

#include "request.h"

namespace VelquorAPI {

// Deletes one of the user's PDFs; answers with a plain Result whose
// `message` is the service's text.
class DeletePdfRequest : public Request
{
    Q_OBJECT

public:
    DeletePdfRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    void exec(const QString& pdfId);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
