/*
 * Compares the build's architecture with the running system's to spot a 32-bit process on 64-bit.
 */
#include "processarchitecture.h"

#include <QString>
#include <QSysInfo>

namespace utils {

namespace {

bool is64BitArchitecture(const QString& architecture)
{
    // Matches "x86_64" and "arm64" but not "i386" or "arm".
    return architecture.contains(QLatin1String("64"));
}

} // namespace

bool isWow64()
{
    static const bool wow64 = QSysInfo::WordSize == 32 &&
                              !is64BitArchitecture(QSysInfo::buildCpuArchitecture()) &&
                              is64BitArchitecture(QSysInfo::currentCpuArchitecture());
    return wow64;
}

} // namespace utils
