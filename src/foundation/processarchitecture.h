#pragma once

namespace utils {

// Whether this process is a 32-bit build running on a 64-bit system.
// Computed once per process. Callers report it as "64-bit" or "32-bit".
bool isWow64();

} // namespace utils
