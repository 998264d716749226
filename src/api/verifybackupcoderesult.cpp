/*
 * A check that did not succeed counts as an error.
 */
#include "verifybackupcoderesult.h"

namespace VelquorAPI {

bool VerifyBackupCodeResult::isError() const
{
    return Result::isError() || !success;
}

} // namespace VelquorAPI
