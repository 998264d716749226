/*
 * Decides from the status text whether a login process failed, goes on or is done.
 */
#include "loginprocessresult.h"

namespace VelquorAPI {

namespace {

const QString kPending = QStringLiteral("pending");
const QString kCompleted = QStringLiteral("completed");

} // namespace

bool LoginProcessResult::isError() const
{
    if (Result::isError())
        return true;
    if (status != kPending && status != kCompleted)
        return true;
    // Completed without both token and e-mail is an error, although isCompleted still returns
    // true.
    return status == kCompleted && (token.isEmpty() || email.isEmpty());
}

bool LoginProcessResult::isCompleted() const
{
    return status == kCompleted;
}

} // namespace VelquorAPI
