/*
 * Judges a page of PDFs as a whole: one null entry makes it an error, while isCompleted() skips
 * null entries and looks at the status of the others.
 */
#include "pdfsresult.h"

namespace VelquorAPI {

bool PdfsResult::isError() const
{
    if (Result::isError())
        return true;
    for (const VelquorPDFPtr& pdf : pdfs) {
        if (!pdf)
            return true;
    }
    return false;
}

bool PdfsResult::isCompleted() const
{
    for (const VelquorPDFPtr& pdf : pdfs) {
        if (pdf && pdf->status != QLatin1String("completed"))
            return false;
    }
    return true;
}

} // namespace VelquorAPI
