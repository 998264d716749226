#include "autostart.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>

namespace utils {

namespace {

constexpr char kLinkName[] = "/velquor-quarvint-tool.desktop";
constexpr char kDescription[] = "Velquor Quarvint Tool";

int lastError = 0;

// One argument of an Exec line: quoted when it holds anything reserved,
// with the escapes of the desktop-entry format (inside quotes, then for
// the string value itself).
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString text;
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
    entry += QStringLiteral("Terminal=false\n");
    entry += QStringLiteral("X-GNOME-Autostart-enabled=true\n");

    errno = 0;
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
        if (exists)
            return;
        if (!createShortcutLink(path))
            qWarning().nospace() << "Failed to create Symbolic link. Last error code: " << lastError << ".";
        return;
    }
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
