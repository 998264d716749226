/*
 * Switches start at login on and off by writing or removing one desktop entry. setRunAtStartup
 * asks startupLinkPath for the place and, when no entry exists yet, has createShortcutLink build
 * the text from the escaped executable path and an icon copied out of the resources. A failed save
 * leaves its code in lastError, which setRunAtStartup then logs.
 */
#include "autostart.h"

#include "privatefiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>

namespace utils {

namespace {

constexpr char kLinkName[] = "/velquor-quarvint-tool.desktop";
constexpr char kDescription[] = "Velquor Quarvint Tool";
constexpr char kIconResource[] = ":/logo/logo (256x256).png";

int lastError = 0;

// One argument of an Exec line: quoted when it holds anything reserved,
// with the escapes of the desktop-entry format (inside quotes, then for
// the string value itself).
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument has to be quoted, or it would vanish from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString text;
    // Percent signs are doubled, quoted or not, because Exec lines use % for field codes. Worked
    // through, /opt/a b$c needs quotes for its space and its dollar sign: the loop gives /opt/a
    // b\$c, the quotes go around it, and the last step doubles the backslash, ending as "/opt/a
    // b\\$c".
    for (const QChar c : argument) {
        if (c == QLatin1Char('%'))
            text += QStringLiteral("%%");
        else if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                           || c == QLatin1Char('\\')))
            text += QLatin1Char('\\') + QString(c);
        else
            text += c;
    }
    if (quote)
        text = QLatin1Char('"') + text + QLatin1Char('"');
    // The value is a string of the format, in which a backslash is escaped.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return text;
}

// The application's icon as a file the desktop can show: taken from the
// resources into the local data folder, written again when it differs.
// Empty when it cannot be placed there.
QString installedIconPath()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    if (locations.isEmpty())
        return QString();
    QFile source(QString::fromLatin1(kIconResource));
    if (!source.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = source.readAll();
    const QString path = locations.first() + QStringLiteral("/velquor-quarvint-tool.png");
    // Comparing the bytes first spares a write at each call while the copy is still current.
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return path;
    current.close();
    if (!makePrivateFolder(locations.first()))
        return QString();
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed write
    // leaves the earlier icon whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QString();
    return path;
}

} // namespace

QString startupLinkPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) {
        qWarning().nospace() << "Failed to get the autostart folder, error: " << ENOENT;
        return QString();
    }
    return config + QStringLiteral("/autostart") + QLatin1String(kLinkName);
}

bool createShortcutLink(const QString& linkPath)
{
    const QString executable = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    QString entry;
    entry += QStringLiteral("[Desktop Entry]\n");
    entry += QStringLiteral("Type=Application\n");
    entry += QStringLiteral("Name=%1\n").arg(QLatin1String(kDescription));
    entry += QStringLiteral("Comment=%1\n").arg(QLatin1String(kDescription));
    entry += QStringLiteral("Exec=%1\n").arg(execArgument(executable));
    // The icon is optional: without one the line is left out and the entry is still written. Its
    // path is a plain string value, so it needs the backslash escape but not the quoting of Exec.
    const QString icon = installedIconPath();
    if (!icon.isEmpty())
        entry += QStringLiteral("Icon=%1\n").arg(QString(icon).replace(QLatin1Char('\\'), QStringLiteral("\\\\")));
    entry += QStringLiteral("Terminal=false\n");
    entry += QStringLiteral("X-GNOME-Autostart-enabled=true\n");

    // Cleared so that a code left by some earlier call is not reported as this failure; if it
    // stays 0, the file's own error code is used instead.
    errno = 0;
    // The result is not checked here, since a folder that could not be made shows up as the open
    // failing below.
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    QSaveFile file(linkPath);
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(entry.toUtf8()) >= 0 && file.commit();
    if (!saved) {
        lastError = errno != 0 ? errno : int(file.error());
        qWarning().nospace().noquote() << "Failed to save link. Error code: " << lastError << ". Path: \"" << linkPath
                                       << "\".";
        return false;
    }
    return true;
}

void setRunAtStartup(bool enable)
{
    const QString path = startupLinkPath();
    if (path.isEmpty()) {
        qWarning() << "Failed to get startup lnk path.";
        return;
    }
    const bool exists = QFileInfo::exists(path);
    if (enable) {
        // An entry already there is kept as it stands, without a look at its contents.
        if (exists)
            return;
        if (!createShortcutLink(path))
            qWarning().nospace() << "Failed to create Symbolic link. Last error code: " << lastError << ".";
        return;
    }
    // Nothing to remove means the setting is already off, so no warning is logged.
    if (!exists)
        return;
    if (!QFile::remove(path))
        qWarning().nospace().noquote() << "Failed to delete startup lnk file from: \"" << path << "\".";
}

bool startupLinkExists()
{
    const QString path = startupLinkPath();
    if (path.isEmpty()) {
        qWarning() << "Failed to get startup lnk path.";
        return false;
    }
    return QFileInfo::exists(path);
}

} // namespace utils
