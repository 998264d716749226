/*
 * Builds the vuza from a reply and derives failure and completion from it, so read() has to come
 * before either question.
 */
#include "vuzaresult.h"

namespace VelquorAPI {

VuzaResult::~VuzaResult() = default;

bool VuzaResult::isError() const
{
    return Result::isError() || !vuza;
}

bool VuzaResult::isCompleted() const
{
    return vuza && vuza->status == kVuzaStatusCompleted;
}

bool VuzaResult::read(const QJsonObject& object)
{
    vuza = VelquorVuza::fromJson(object, QString(), 0, 0);
    if (!vuza)
        return false;
    // Without the key the -1 stays; a value that is not a number becomes 0.
    if (object.contains(QLatin1String("remaining_vuzas")))
        remainingVuzas = object.value(QLatin1String("remaining_vuzas")).toInt();
    return true;
}

} // namespace VelquorAPI
