#pragma once

#include <QString>

// The operating system's product and build text (sent as the platform of
// feedback reports and written to the log).
namespace utils {

// The system's pretty name from "/etc/os-release", then " Build: " and the
// kernel release, e.g. "Debian GNU/Linux 12 (bookworm) Build: 6.1.0-18-amd64".
QString osVersionText();

// The same from the text of an os-release file and a kernel release.
QString osVersionTextFrom(const QString& osRelease, const QString& kernelRelease);

// The system's architecture as "64-bit" or "32-bit" (the system's, not this
// process's build).
QString osArchitectureText();

} // namespace utils
