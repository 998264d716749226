#pragma once
// What the memory benchmarks read of their own process (Linux): a line of
// /proc/self/status, and the peak reset to what is resident now.
#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace residentmemory {

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
inline qint64 statusMegabytes(const char* name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(name)),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(file.readAll())).captured(1).toLongLong() / 1024;
}

// Resets the peak to what is resident now ("5" to clear_refs).
inline void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

} // namespace residentmemory
