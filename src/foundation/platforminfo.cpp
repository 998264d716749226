/*
 * Derives the session type and desktop from environment texts and, for GNOME only, a shell
 * version. instance() does this on its first call and keeps the result for the life of the
 * process; that call can block while the shell program runs. describe() takes its inputs as
 * arguments and holds no shared state.
 */
#include "platforminfo.h"

#include "osversion.h"
#include "textutils.h"

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Runs the shell program only when the version file gives no whole number; -1 when neither gives
// one.
int gnomeVersionOf(const QString& versionFile, const QString& shellProgram)
{
    const QString xml = utils::readTextFile(versionFile);
    const QRegularExpressionMatch platform = QRegularExpression(QStringLiteral("<platform>(.+?)</platform>")).match(xml);
    if (platform.hasMatch()) {
        bool ok = false;
        const int version = platform.captured(1).toInt(&ok, 10);
        if (ok)
            return version;
    }

    QProcess shell;
    shell.start(shellProgram, {QStringLiteral("--version")});
    // Starting and finishing are each given up to 30 seconds.
    if (!shell.waitForStarted(30000))
        return -1;
    shell.waitForFinished(30000);
    const QString output = QString::fromUtf8(shell.readAll()).trimmed();
    const QRegularExpressionMatch reported = QRegularExpression(QStringLiteral("GNOME Shell (.+?)$")).match(output);
    if (reported.hasMatch()) {
        bool ok = false;
        // Read as a decimal number and cut to its whole part: "GNOME Shell 42.5" gives 42.
        const double version = reported.captured(1).toDouble(&ok);
        if (ok)
            return static_cast<int>(version);
    }
    return -1;
}

} // namespace

const PlatformInfo& PlatformInfo::instance()
{
    static const PlatformInfo info = describe(qEnvironmentVariable("XDG_SESSION_TYPE"),
                                              qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                              QStringLiteral("/usr/share/gnome/gnome-version.xml"),
                                              QStringLiteral("gnome-shell"));
    return info;
}

PlatformInfo PlatformInfo::describe(const QString& sessionTypeVariable, const QString& currentDesktopVariable,
                                    const QString& gnomeVersionFile, const QString& gnomeShellProgram)
{
    PlatformInfo info;
    if (sessionTypeVariable.contains(QLatin1String("x11"), Qt::CaseInsensitive))
        info.m_sessionType = 1;
    else if (sessionTypeVariable.contains(QLatin1String("wayland"), Qt::CaseInsensitive))
        info.m_sessionType = 2;
    // The variable can list several names, as in "ubuntu:GNOME", so it is searched rather than
    // compared; KDE wins when both occur.
    if (currentDesktopVariable.contains(QLatin1String("kde"), Qt::CaseInsensitive))
        info.m_desktop = 2;
    else if (currentDesktopVariable.contains(QLatin1String("gnome"), Qt::CaseInsensitive))
        info.m_desktop = 1;
    if (info.m_desktop == 1)
        info.m_gnomeVersion = gnomeVersionOf(gnomeVersionFile, gnomeShellProgram);
    return info;
}

void PlatformInfo::logOs() const
{
    qInfo().noquote() << "OS:" << utils::osVersionText();
}
