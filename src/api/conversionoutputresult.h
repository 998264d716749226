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
    // Why the output could not be written where it was downloaded to (a
    // full disk, a file too large for the folder); empty when it could.
    QString writeError;
};

} // namespace VelquorAPI
