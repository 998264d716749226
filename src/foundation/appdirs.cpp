/*
 * Derives both folders from one base: logsDir just builds the text, while stateDir goes through
 * makePrivateFolder on each call.
 */
#include "appdirs.h"

#include "privatefiles.h"

#include <QDir>
#include <QStandardPaths>

namespace utils {

namespace {

QString localDataLocation()
{
    // Qt lists the writable location first; first() needs a non-empty list, hence the empty text.
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    return locations.isEmpty() ? QString() : locations.first();
}

} // namespace

QString logsDir()
{
    const QString base = localDataLocation();
    return base.isEmpty() ? QString() : base + QLatin1String("/logs");
}

QString stateDir()
{
    const QString base = localDataLocation();
    if (base.isEmpty())
        qFatal("Path for state not found");
    const QString path = base + QLatin1String("/state");
    if (!makePrivateFolder(path))
        qFatal("Failed to create path for state");
    return path;
}

} // namespace utils
