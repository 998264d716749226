#include "transferprogress.h"

namespace VelquorAPI {

std::optional<int> transferPercent(qint64 bytesDone, qint64 bytesTotal)
{
    if (bytesTotal == 0)
        return std::nullopt;
    // 1 of 3 bytes gives 33. With a total of -1, 50 bytes give -5000, hence nothing.
    const qint64 percent = bytesDone * 100 / bytesTotal;
    if (percent < 0 || percent > 100)
        return std::nullopt;
    return int(percent);
}

} // namespace VelquorAPI
