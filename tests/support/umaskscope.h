#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// Sets the process's umask for a scope and puts the old one back at its end,
// also when the test fails; modeOf tells a file's permission bits.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(m_previous); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

    // The permission bits of the file or folder (not following a link);
    // -1 when it is not there.
    static int modeOf(const QString& path)
    {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return -1;
        return int(status.st_mode & 07777);
    }

private:
    mode_t m_previous;
};
