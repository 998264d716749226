/*
 * Removes the group's and others' permission bits from the application's folders and files, with
 * tighten() making each mode change. tightenApplicationFolders() treats just the top folders and
 * the settings file, while tightenApplicationTrees() walks everything below them and looks at the
 * stop flag before each entry.
 */
#include "privatefiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace utils {

namespace {

void tighten(const QString& path)
{
    struct stat status;
    const QByteArray native = QFile::encodeName(path);
    // Links are left alone, because chmod follows a link and would change its target. A missing
    // path ends here too.
    if (::lstat(native.constData(), &status) != 0 || S_ISLNK(status.st_mode))
        return;
    const mode_t open = status.st_mode & (S_IRWXG | S_IRWXO);
    // 0755 has the bits 0055 open and becomes 0700. The mask drops the file type but keeps the
    // setuid, setgid and sticky bits.
    if (open)
        ::chmod(native.constData(), (status.st_mode & 07777) & ~open);
}

void tightenTree(const QString& folder, const std::atomic<bool>& stop)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // Linked folders are not entered, and the starting folder is not among the entries.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (!stop && it.hasNext())
        tighten(it.next());
}

const QStandardPaths::StandardLocation kApplicationLocations[] = {
    QStandardPaths::AppLocalDataLocation, QStandardPaths::CacheLocation, QStandardPaths::AppConfigLocation};

QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList locations = QStandardPaths::standardLocations(location);
    // Qt lists the user's writable location first; later ones can be system-wide.
    return locations.isEmpty() ? QString() : locations.first();
}

} // namespace

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    // The folders this call makes, the path's missing parents included.
    QStringList missing;
    // Collected before mkpath, after which new folders look like old ones. With only /home/u
    // present, /home/u/a/b yields a/b, then a.
    for (QString folder = QDir::cleanPath(QDir(path).absolutePath()); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).absolutePath()) {
        missing.append(folder);
        if (QFileInfo(folder).absolutePath() == folder)
            break;
    }
    if (!QDir().mkpath(path))
        return false;
    for (const QString& folder : qAsConst(missing))
        tighten(folder);
    // Covers a folder that existed already and so is not in the list.
    tighten(path);
    return true;
}

void makePrivate(const QString& path)
{
    tighten(path);
}

void makePrivateSettingsFile(const QString& path)
{
    tighten(QFileInfo(path).absolutePath());
    tighten(path);
}

void tightenApplicationFolders()
{
    for (const QStandardPaths::StandardLocation location : kApplicationLocations) {
        const QString folder = firstLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            tighten(folder);
    }
    const QString settingsFile = QSettings().fileName();
    makePrivateFolder(QFileInfo(settingsFile).absolutePath());
    makePrivate(settingsFile);
}

void tightenApplicationTrees(const std::atomic<bool>& stop)
{
    for (const QStandardPaths::StandardLocation location : kApplicationLocations)
        tightenTree(firstLocation(location), stop);
}

} // namespace utils
