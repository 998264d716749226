#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// The decisions of the updater, free of timers, files and the network: what
// the version file offers, whether this installation takes it, whether a
// downloaded installer may be kept, and when it may be installed silently.
namespace updaterules {

// What "/win_app/version.json" offers.
struct Feed
{
    bool valid = false; // the body is a non-empty JSON object
    QString version;
    int percent = 0;    // 0 when absent
    QString url;        // with the production site replaced by the current one
    QString sha256;     // lower-case hex digest of the installer; empty when the feed has none
};

// Reads the version file. Every occurrence of `productionSite` in "url" is
// replaced by `currentSite` (case-sensitive), so staging builds download
// from the staging site.
Feed parseFeed(const QByteArray& body, const QString& productionSite, const QString& currentSite);

// True when `offered` is newer than `running`: the two are compared as
// text, character by character ("3.0.160" is newer than "03.00.0160").
bool isNewer(const QString& running, const QString& offered);

// The staged roll-out: the update goes ahead for the maker's own people
// (e-mail containing "@" and `makerDomain`), for percent 100, when the
// installation's number is not above the percentage, or when the user asked.
bool rolloutAllows(const QString& email, const QString& makerDomain, int percent, int rolloutNumber,
                   bool userInitiated);

// The installation's place in staged roll-outs, 0..98, from one 32-bit
// draw of a generator seeded with the low 32 bits of the Unix time.
int drawRolloutNumber(qint64 unixSeconds);

// Why the installer may not be fetched from `installer`, or an empty text
// when it may: only from the web site's own host and port, over https, or
// over plain http when the site's own address is http (a local stand-in).
QString installerAddressProblem(const QUrl& installer, const QUrl& site);

// Whether a downloaded installer may be kept and started.
enum class InstallerCheck {
    Accepted,
    BadStatus,      // not a 200 answer (a redirect ends here too: it is not followed)
    Empty,          // a 200 without a body
    LengthMismatch, // fewer or more bytes than the Content-Length said
    NotAProgram,    // does not begin like a program this platform starts
    DigestMismatch, // the feed's "sha256" differs from the file's
};

struct DownloadFacts
{
    int status = 0;
    qint64 contentLength = -1; // -1: not sent
    qint64 size = 0;           // bytes written
    QByteArray head;           // the first bytes of the file
    QByteArray sha256Hex;      // lower-case hex digest of the whole file
};

// The checks in order: status, emptiness, length, content, digest (only
// when `expectedSha256` is not empty; compared without regard to case).
InstallerCheck checkInstaller(const DownloadFacts& facts, const QString& expectedSha256);
// The reason as a log line shows it.
QString installerCheckText(InstallerCheck check);

// "#!" (a script) or the ELF magic: what this platform starts as a program.
bool looksLikeProgram(const QByteArray& head);

// What one silent-install attempt does.
enum class InstallStep {
    HandOver, // offer "Update now" instead
    Wait,     // ask again at the next retry
    Install,  // start the installer silently and quit
};

struct InstallState
{
    bool userInitiated = false;
    bool appIdle = true;
    quint32 now = 0;          // tick count, milliseconds, wraps at 2^32
    quint32 readySince = 0;   // tick when the installer became ready
    quint32 lastActivity = 0; // tick of the user's last activity
    quint32 busyLimitMs = 3600000;
    quint32 idleLimitMs = 300000;
};

// Tick differences are unsigned 32-bit, so they stay right across the wrap.
InstallStep decideInstall(const InstallState& state);

// The installer's switches: the silent ones for an unattended install, and
// the start-at-login task that keeps the user's choice.
QString mergeTasksArgument(bool startAtLogin);
QStringList silentInstallArguments(bool startAtLogin);

} // namespace updaterules
