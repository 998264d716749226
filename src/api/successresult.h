#pragma once

#include "result.h"

#include <QJsonObject>

namespace VelquorAPI {

// The answer of a call whose reply says yes or no in a boolean "success".
struct SuccessResult : Result
{
    // Also when the service did not say yes.
    bool isError() const override;

    // Takes "success" when it is a boolean; anything else leaves it false.
    void readSuccess(const QJsonObject& reply);

    bool success = false;
};

} // namespace VelquorAPI
