/*
 * Reads one PDF record from a reply and derives the result's state from it: while pdf is null the
 * result counts as an error and is not completed.
 */
#include "pdfresult.h"

namespace VelquorAPI {

bool PdfResult::isError() const
{
    return Result::isError() || !pdf;
}

bool PdfResult::isCompleted() const
{
    return pdf && pdf->status == QLatin1String("completed");
}

QString PdfResult::readPdf(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QStringLiteral("pdf"));
    if (!value.isObject())
        return QStringLiteral("Response doesn't contain pdf object:");
    pdf = VelquorPDF::fromJson(value.toObject());
    // A null record here also makes isError() true.
    return pdf ? QString() : QStringLiteral("Received invalid results:");
}

} // namespace VelquorAPI
