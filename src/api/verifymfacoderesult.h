#pragma once

#include "result.h"

namespace VelquorAPI {

// Whether the service accepted a multi-factor code.
struct VerifyMfaCodeResult : Result
{
    bool isError() const override;

    bool success = false;
};

} // namespace VelquorAPI
