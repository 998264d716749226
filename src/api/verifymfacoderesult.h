#pragma once

#include "successresult.h"

namespace VelquorAPI {

// Whether the service accepted a multi-factor code.
struct VerifyMfaCodeResult : SuccessResult
{
};

} // namespace VelquorAPI
