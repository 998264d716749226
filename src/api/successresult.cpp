/*
 * Without a boolean "success" of true the result is an error, even when the service reported none.
 */
#include "successresult.h"

namespace VelquorAPI {

bool SuccessResult::isError() const
{
    return Result::isError() || !success;
}

void SuccessResult::readSuccess(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QStringLiteral("success"));
    if (value.isBool())
        success = value.toBool();
}

} // namespace VelquorAPI
