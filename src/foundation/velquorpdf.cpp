/*
 * Reads the record of an uploaded PDF, keeping the "pdf" output apart from the converted formats.
 * Completion follows the document's own status, whatever outputs are present.
 */
#include "velquorpdf.h"

#include "outputformats.h"

#include <QJsonValue>

namespace {

const QString kPdfCompleted = QStringLiteral("completed");

} // namespace

VelquorPDFPtr VelquorPDF::fromJson(const QJsonObject& object)
{
    auto pdf = std::make_shared<VelquorPDF>();
    pdf->id = object.value(QStringLiteral("id")).toString();
    pdf->status = object.value(QStringLiteral("status")).toString();
    pdf->inputFile = object.value(QStringLiteral("input_file")).toString();

    const QJsonValue outputs = object.value(QStringLiteral("output_formats"));
    if (outputs.isObject()) {
        const QJsonObject map = outputs.toObject();
        pdf->outputFormats = parseOutputFormats(map);
        const QJsonValue original = map.value(QStringLiteral("pdf"));
        if (original.isString())
            pdf->pdf = original.toString();
    }
    return pdf->id.isEmpty() ? VelquorPDFPtr() : pdf;
}

bool VelquorPDF::isCompleted() const
{
    // The id test matters for records filled in directly, since fromJson returns none without an
    // id.
    return !id.isEmpty() && status == kPdfCompleted;
}
