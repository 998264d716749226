#pragma once

#include "result.h"

#include <QString>

namespace VelquorAPI {

// One answer of a chat question as it streams in.
struct SendMessageResult : Result
{
    ~SendMessageResult() override;

    // Also an error while an event is being read (never in an emitted one).
    bool isError() const override;
    // Only the result emitted when the stream has ended without error.
    bool isCompleted() const override;

    QString text; // the whole answer so far (on a failure, what arrived before it)
    bool failed = false;
    bool done = false;
};

} // namespace VelquorAPI
