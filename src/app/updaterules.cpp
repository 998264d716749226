/*
 * Holds the updater's decisions as functions without stored state, so the same arguments give the
 * same answer. parseFeed turns the version file into a Feed, rolloutAllows weighs its percentage,
 * installerAddressProblem judges the address before the download and checkInstaller the result
 * after it. decideInstall then picks waiting, installing or handing over from tick values the
 * caller supplies.
 */
#include "updaterules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace updaterules {

// Anything but a non-empty JSON object leaves valid false. Missing fields do not: they become an
// empty text or 0 percent, and the later steps decide on them.
Feed parseFeed(const QByteArray& body, const QString& productionSite, const QString& currentSite)
{
    Feed feed;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.object();
    if (!document.isObject() || object.isEmpty())
        return feed;
    feed.valid = true;
    feed.version = object.value(QStringLiteral("version")).toString();
    feed.percent = object.value(QStringLiteral("percent")).toInt(0);
    feed.url = object.value(QStringLiteral("url")).toString();
    // Points a feed written for the production site at the site in use, so the installer passes
    // the same-host rule.
    if (!productionSite.isEmpty())
        feed.url.replace(productionSite, currentSite, Qt::CaseSensitive);
    feed.sha256 = object.value(QStringLiteral("sha256")).toString().trimmed().toLower();
    return feed;
}

bool isNewer(const QString& running, const QString& offered)
{
    return running < offered;
}

bool rolloutAllows(const QString& email, const QString& makerDomain, int percent, int rolloutNumber,
                   bool userInitiated)
{
    // The domain may be given with or without its "@"; both forms give the same marker.
    const QString marker = makerDomain.startsWith(QLatin1Char('@')) ? makerDomain : QLatin1Char('@') + makerDomain;
    return (!makerDomain.isEmpty() && email.contains(marker, Qt::CaseSensitive)) || percent == 100
           || rolloutNumber <= percent || userInitiated;
}

// The clock only seeds the generator, so the same second gives the same number, from 0 to 98.
int drawRolloutNumber(qint64 unixSeconds)
{
    QRandomGenerator generator(quint32(quint64(unixSeconds) & 0xffffffffu));
    return int(generator.generate() % 99u);
}

// Returns the reason for refusal, or an empty string when the address is accepted.
QString installerAddressProblem(const QUrl& installer, const QUrl& site)
{
    const QString scheme = installer.scheme().toLower();
    const bool siteIsPlain = site.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    if (!installer.isValid() || installer.host().isEmpty())
        return QStringLiteral("not a web address");
    if (scheme != QLatin1String("https") && !(siteIsPlain && scheme == QLatin1String("http")))
        return QStringLiteral("not https");
    if (installer.host().compare(site.host(), Qt::CaseInsensitive) != 0 || !installer.userInfo().isEmpty())
        return QStringLiteral("not the web site's host");
    // An omitted port counts as the scheme's default: for https, none and 443 are equal, while
    // 8443 against 443 is refused.
    if (installer.port(scheme == QLatin1String("https") ? 443 : 80) != site.port(siteIsPlain ? 80 : 443))
        return QStringLiteral("not the web site's port");
    return QString();
}

bool looksLikeProgram(const QByteArray& head)
{
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // \x escape.
    return head.startsWith("#!") || head.startsWith("\x7f" "ELF");
}

// The first failed test names the reason. For example, 4096 bytes received of 5000 announced give
// LengthMismatch, whatever the content or digest.
InstallerCheck checkInstaller(const DownloadFacts& facts, const QString& expectedSha256)
{
    if (facts.status != 200)
        return InstallerCheck::BadStatus;
    if (facts.size <= 0)
        return InstallerCheck::Empty;
    if (facts.contentLength >= 0 && facts.contentLength != facts.size)
        return InstallerCheck::LengthMismatch;
    if (!looksLikeProgram(facts.head))
        return InstallerCheck::NotAProgram;
    if (!expectedSha256.isEmpty()
        && QString::fromLatin1(facts.sha256Hex).compare(expectedSha256.trimmed(), Qt::CaseInsensitive) != 0)
        return InstallerCheck::DigestMismatch;
    return InstallerCheck::Accepted;
}

QString installerCheckText(InstallerCheck check)
{
    switch (check) {
    case InstallerCheck::Accepted:
        return QStringLiteral("accepted");
    case InstallerCheck::BadStatus:
        return QStringLiteral("the answer is not 200 OK");
    case InstallerCheck::Empty:
        return QStringLiteral("the answer is empty");
    case InstallerCheck::LengthMismatch:
        return QStringLiteral("the size differs from Content-Length");
    case InstallerCheck::NotAProgram:
        return QStringLiteral("the content is not a program");
    case InstallerCheck::DigestMismatch:
        return QStringLiteral("the sha256 digest differs from the version file's");
    }
    return QString();
}

// Differences are unsigned, so a wrapped clock still works: now 100 and lastActivity 4294967196
// give 200 ms.
InstallStep decideInstall(const InstallState& state)
{
    if (state.userInitiated)
        return InstallStep::HandOver;
    if (!state.appIdle) {
        const quint32 ready = state.now - state.readySince;
        // A busy application is waited for only up to this limit, then the user is asked.
        return ready >= state.busyLimitMs ? InstallStep::HandOver : InstallStep::Wait;
    }
    const quint32 inactive = state.now - state.lastActivity;
    // The limit itself still waits: with 300000, the install starts from 300001 ms on.
    if (inactive <= state.idleLimitMs)
        return InstallStep::Wait;
    return InstallStep::Install;
}

// Passes on the present start-at-login state, with "!" deselecting the task, so an update does not
// change it.
QString mergeTasksArgument(bool startAtLogin)
{
    return startAtLogin ? QStringLiteral("/MERGETASKS=run_at_startup") : QStringLiteral("/MERGETASKS=!run_at_startup");
}

QStringList silentInstallArguments(bool startAtLogin)
{
    return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
            QStringLiteral("/NOCLOSEAPPLICATIONS"), mergeTasksArgument(startAtLogin)};
}

} // namespace updaterules
