#include "partialdownloads.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace partialdownloads {

namespace {

const char kTag[] = "[PartialDownloads]";

// Takes the lock of a partial file without waiting; false when a download
// holds it. The lock belongs to the open file, so another open file of
// the same process is refused as well.
bool tryLock(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Removes the file at `path` when it is a partial file of this user that no
// download holds; the lock is taken on the file itself, and the name is
// removed only while it still names that file.
bool removeIfLeftOver(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened = {};
    struct stat named = {};
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() && tryLock(fd)
        && ::lstat(native.constData(), &named) == 0 && named.st_dev == opened.st_dev
        && named.st_ino == opened.st_ino) {
        removed = ::unlink(native.constData()) == 0;
        if (removed)
            qInfo().noquote() << kTag << "Removed the partial file of a download that did not end:" << path
                              << QStringLiteral("(%1 bytes)").arg(opened.st_size);
    }
    ::close(fd);
    return removed;
}

} // namespace

QString nameFilter()
{
    return QStringLiteral(".velquor-download-*.part");
}

std::unique_ptr<QTemporaryFile> createPartialDownload(const QString& folder, QString* error)
{
    auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.velquor-download-XXXXXX.part"));
    // Qt makes the file without a name where the file system allows it,
    // and gives it one when asked: locked first, then named.
    if (!file->open()) {
        *error = file->errorString();
        return nullptr;
    }
    if (!tryLock(file->handle())) {
        *error = QString::fromLocal8Bit(::strerror(errno));
        return nullptr;
    }
    // Named from here on: a file in the folder while it grows.
    if (file->fileName().isEmpty()) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}

int removeLeftovers(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    const QDir dir(folder);
    int removed = 0;
    for (const QString& name : dir.entryList({nameFilter()}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (removeIfLeftOver(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

void removeLeftoversAside(const QStringList& folders)
{
    QStringList distinct;
    for (const QString& folder : folders) {
        const QString clean = QDir::cleanPath(folder);
        if (!folder.isEmpty() && !distinct.contains(clean))
            distinct.append(clean);
    }
    QThreadPool::globalInstance()->start([distinct] {
        for (const QString& folder : distinct)
            removeLeftovers(folder);
    });
}

} // namespace partialdownloads
