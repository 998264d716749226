/*
 * Base verdicts on a result: errors fail it, and it counts as completed.
 */
#include "result.h"

namespace VelquorAPI {

Result::~Result() = default;

bool Result::isError() const
{
    return netError.isError() || !apiErrors.isEmpty();
}

bool Result::isCompleted() const
{
    return true;
}

} // namespace VelquorAPI
