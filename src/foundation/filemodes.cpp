/*
 * Turns the use of a file into its permissions: owner-only for private data, and for user
 * documents what the umask leaves of 0666. Writers apply them to an open file or to a path, and
 * private paths and folders are handed on to the privatefiles functions.
 */
#include "filemodes.h"

#include "privatefiles.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <sys/stat.h>

namespace utils {

mode_t currentUmask()
{
    // Linux tells the umask in the status file; elsewhere it is read by
    // setting it, under a lock, and putting it back at once.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The field is octal text: "0022" is read as 022, decimal 18.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    // The umask belongs to the whole process: without the lock, a second caller could take the
    // temporary 0077 for the real one. Files created meanwhile get no access for group and others.
    static QMutex lock;
    QMutexLocker locker(&lock);
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return mask;
}

QFileDevice::Permissions fileMode(FileUse use)
{
    if (use == FileUse::Private)
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A umask of 022 gives 0644: the owner reads and writes, the others only read.
    const mode_t mode = 0666 & ~currentUmask();
    QFileDevice::Permissions permissions;
    if (mode & S_IRUSR)
        permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & S_IWUSR)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & S_IRGRP)
        permissions |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP)
        permissions |= QFileDevice::WriteGroup;
    if (mode & S_IROTH)
        permissions |= QFileDevice::ReadOther;
    if (mode & S_IWOTH)
        permissions |= QFileDevice::WriteOther;
    return permissions;
}

bool applyFileMode(QFileDevice& file, FileUse use)
{
    if (use == FileUse::Private) {
        // Only tightened: an installer keeps the owner's execute bit.
        const QFileDevice::Permissions open = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                              | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                              | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // For example, 0755 becomes 0700 and 0644 becomes 0600.
        return file.setPermissions(file.permissions() & ~open);
    }
    return file.setPermissions(fileMode(use));
}

bool applyFileMode(const QString& path, FileUse use)
{
    if (use == FileUse::Private) {
        makePrivate(path);
        return true;
    }
    // chmod does not apply the umask by itself, so it is taken off here.
    return ::chmod(QFile::encodeName(path).constData(), 0666 & ~currentUmask()) == 0;
}

bool makeFolderFor(const QString& path, FileUse use)
{
    if (use == FileUse::Private)
        return makePrivateFolder(path);
    return !path.isEmpty() && QDir().mkpath(path);
}

} // namespace utils
