#pragma once

#include "result.h"
#include "velquorvuza.h"

#include <QJsonObject>

namespace VelquorAPI {

// The answer of the recognition requests and of fetching a vuza.
struct VuzaResult : Result
{
    ~VuzaResult() override;

    // Also an error when no vuza came back.
    bool isError() const override;
    // Only a vuza whose status is exactly "completed".
    bool isCompleted() const override;

    // Makes the vuza from the whole reply object and takes the allowance the
    // reply reports. False when the object makes no usable vuza (the caller
    // logs it).
    bool read(const QJsonObject& object);

    VelquorVuzaPtr vuza;
    // Recognitions the user has left this period; -1 when the reply does
    // not say.
    int remainingVuzas = -1;
    // The whole request went out before the answer came, or failed to come
    // (set by the recognition of a picture).
    bool wholeRequestSent = false;
};

} // namespace VelquorAPI
