#pragma once

#include "result.h"
#include "velquorpdf.h"

#include <QJsonObject>

namespace VelquorAPI {

// One PDF record: the answer of the upload and of the read of a PDF.
struct PdfResult : Result
{
    bool isError() const override;
    // The service has finished reading the PDF.
    bool isCompleted() const override;

    // Takes the reply's "pdf" object. Returns the warning that explains a
    // missing or unusable record, or an empty text when it was read.
    QString readPdf(const QJsonObject& reply);

    VelquorPDFPtr pdf;
};

} // namespace VelquorAPI
