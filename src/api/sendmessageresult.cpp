/*
 * An answer can be free of errors yet incomplete while its stream still runs.
 */
#include "sendmessageresult.h"

namespace VelquorAPI {

SendMessageResult::~SendMessageResult() = default;

bool SendMessageResult::isError() const
{
    return Result::isError() || failed;
}

bool SendMessageResult::isCompleted() const
{
    return done;
}

} // namespace VelquorAPI
