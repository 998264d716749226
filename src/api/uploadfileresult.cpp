/*
 * An upload without an address counts as failed and not completed.
 */
#include "uploadfileresult.h"

namespace VelquorAPI {

bool UploadFileResult::isError() const
{
    return Result::isError() || url.isEmpty();
}

bool UploadFileResult::isCompleted() const
{
    return !url.isEmpty();
}

} // namespace VelquorAPI
