/*
 * Counts a resend as failed unless "success" is true.
 */
#include "resendmfacoderesult.h"

namespace VelquorAPI {

bool ResendMfaCodeResult::isError() const
{
    return Result::isError() || !success;
}

} // namespace VelquorAPI
