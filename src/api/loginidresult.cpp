/*
 * Judges a login id answer by whether a uuid arrived.
 */
#include "loginidresult.h"

namespace VelquorAPI {

bool LoginIdResult::isError() const
{
    return Result::isError() || uuid.isEmpty();
}

bool LoginIdResult::isCompleted() const
{
    return !uuid.isEmpty();
}

} // namespace VelquorAPI
