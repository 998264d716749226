#pragma once
// The peak of this process's resident memory, reset at will (Linux): what a
// step held at once is the peak after it less what was resident before.
#include <QByteArray>
#include <QFile>

namespace peakresident {

// A "Name:  value kB" line of /proc/self/status, in MB ("VmRSS", "VmHWM").
inline double statusMb(const QByteArray& name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Sets the peak to what is resident now ("5" to clear_refs); false when the
// kernel refused.
inline bool reset()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1 && file.flush();
}

inline double residentMb()
{
    return statusMb("VmRSS");
}

inline double peakMb()
{
    return statusMb("VmHWM");
}

} // namespace peakresident
