#pragma once

#include <QtGlobal>

#include <optional>

namespace VelquorAPI {

// The percentage of a transfer that the progress signals report: bytes
// done × 100 / total in 64-bit arithmetic, truncated. Nothing when the total
// is 0 or the quotient falls outside 0..100 (an unknown total of -1 gives a
// negative quotient once bytes have moved).
std::optional<int> transferPercent(qint64 bytesDone, qint64 bytesTotal);

} // namespace VelquorAPI
