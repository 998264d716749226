#pragma once

#include "result.h"
#include "velquorconversionoutput.h"

namespace VelquorAPI {

// The bytes of one downloaded conversion output.
struct ConversionOutputResult : Result
{
    bool isError() const override;
    bool isCompleted() const override;

    VelquorConversionOutputPtr output;
};

} // namespace VelquorAPI
