/*
 * Judges a download by its output pointer: without one it is an error, even when Result itself
 * reports none.
 */
#include "conversionoutputresult.h"

namespace VelquorAPI {

bool ConversionOutputResult::isError() const
{
    return Result::isError() || !output;
}

bool ConversionOutputResult::isCompleted() const
{
    return output != nullptr;
}

} // namespace VelquorAPI
