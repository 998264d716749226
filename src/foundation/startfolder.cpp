/*
 * Picks an existing folder for file dialogs, testing the disk at each call because a remembered
 * folder may have gone since.
 */
#include "startfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace utils {

QString startFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

QString openStartFolder(const QString& remembered)
{
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return startFolder();
}

QString proposedSavePath(const QString& path)
{
    const QFileInfo proposed(path);
    // Only the folder has to exist, not the file. A relative path is tested against the working
    // folder.
    if (proposed.absoluteDir().exists())
        return path;
    return QDir(startFolder()).filePath(proposed.fileName());
}

} // namespace utils
