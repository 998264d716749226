#pragma once

#include "successresult.h"

namespace VelquorAPI {

// Whether the service sent a new multi-factor code.
struct ResendMfaCodeResult : SuccessResult
{
};

} // namespace VelquorAPI
