#pragma once

#include "result.h"

namespace VelquorAPI {

// Whether the service sent a new multi-factor code.
struct ResendMfaCodeResult : Result
{
    bool isError() const override;

    bool success = false;
};

} // namespace VelquorAPI
