/*
 * A code that was not accepted counts as an error.
 */
#include "verifymfacoderesult.h"

namespace VelquorAPI {

bool VerifyMfaCodeResult::isError() const
{
    return Result::isError() || !success;
}

} // namespace VelquorAPI
