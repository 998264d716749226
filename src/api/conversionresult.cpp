/*
 * Reads a conversion job out of a reply and derives its state from the pointer that readConversion
 * sets; while that is null, isError is true and isCompleted false.
 */
#include "conversionresult.h"

namespace VelquorAPI {

bool ConversionResult::isError() const
{
    return Result::isError() || !conversion;
}

bool ConversionResult::isCompleted() const
{
    return conversion && conversion->isCompleted();
}

QString ConversionResult::readConversion(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QStringLiteral("conversion"));
    if (!value.isObject())
        return QStringLiteral("Response doesn't contain conversion object:");
    // A null from fromJson is stored as well, so isError holds even if the caller does no more
    // than log the returned text.
    conversion = VelquorConversion::fromJson(value.toObject());
    return conversion ? QString() : QStringLiteral("Received invalid results:");
}

} // namespace VelquorAPI
