#pragma once

#include "result.h"

#include <QString>

namespace VelquorAPI {

// The id of a new login process.
struct LoginIdResult : Result
{
    bool isError() const override;
    bool isCompleted() const override;

    QString uuid;
};

} // namespace VelquorAPI
