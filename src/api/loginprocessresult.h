#pragma once

#include "result.h"

#include <QString>

namespace VelquorAPI {

// The state of a login process: "pending" (neither an error nor completed:
// poll again) or "completed" with the user's e-mail and token.
struct LoginProcessResult : Result
{
    bool isError() const override;
    bool isCompleted() const override;

    QString status;
    QString email;
    QString token;
};

} // namespace VelquorAPI
