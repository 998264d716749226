/*
 * Drives one update from the version request to the installer's launch, as a chain of network
 * callbacks on one object. checkForUpdate fetches the version file, onVersionReplyFinished judges
 * it with updaterules and starts the download, and onDownloadFinished checks the file and passes
 * it on to the silent install. currentReply marks the request in flight and blocks a second one;
 * installerReady marks a complete setupPath and turns later checks into offers. A check that fails
 * or offers the installer ends in finish, which clears userInitiated and emits
 * CheckUpdateFinished; a silent launch quits without that signal.
 */
#include "updatecontroller.h"

#include "apihandler.h"
#include "appinterface.h"
#include "autostart.h"
#include "buildrevision.h"
#include "filemodes.h"
#include "networkerrorname.h"
#include "privatefiles.h"
#include "replybounds.h"
#include "replyhelpers.h"
#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "updaterules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// How many bytes of the file's start the content check looks at.
constexpr int kHeadBytes = 16;

// Wraps after about 49.7 days. Callers only subtract two readings as quint32, which stays right
// across one wrap.
quint32 monotonicTicks()
{
    QElapsedTimer timer;
    timer.start();
    return quint32(quint64(timer.msecsSinceReference()) & 0xffffffffu);
}

// Built at first use, so the environment is read once per process. setDefaultOptions replaces the
// whole object, timings from the environment included.
UpdateController::Options& defaultOptionsStore()
{
    static UpdateController::Options options = [] {
        UpdateController::Options fromEnvironment;
        const QString text = qEnvironmentVariable("VELQUOR_TEST_UPDATER_TIMINGS");
        if (!text.isEmpty())
            fromEnvironment.timings = UpdateController::timingsFromText(text);
        return fromEnvironment;
    }();
    return options;
}

// Wall-clock time, because the stored start of a setup is compared by a later process; monotonic
// ticks need not survive a restart.
qint64 unixSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

UpdateController::UpdateController(const QString& appVersion, QNetworkAccessManager* network, AppInterface* app,
                                   QObject* parent)
    : UpdateController(appVersion, network, app, parent, defaultOptions())
{
}

// The initialisers read options_, not options: that member is declared last and is not constructed
// yet when networkManager is set.
UpdateController::UpdateController(const QString& appVersion_, QNetworkAccessManager* network, AppInterface* app,
                                   QObject* parent, const Options& options_)
    : QObject(parent)
    , networkManager(options_.network ? options_.network : network)
    , application(app)
    , appVersion(appVersion_)
    , options(options_)
{
    // Registered by name so that the result can travel through queued connections.
    qRegisterMetaType<CheckUpdateResult>("CheckUpdateResult");
    // The empty functions are filled in here, before anything calls them; tickCount at the end of
    // this constructor already needs tickSource.
    if (!options.tickSource)
        options.tickSource = monotonicTicks;
    if (!options.launcher) {
        options.launcher = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
    if (!options.quit)
        options.quit = [] { QCoreApplication::quit(); };

    checkTimer = new QTimer(this);
    connect(checkTimer, &QTimer::timeout, this, &UpdateController::checkForUpdate);
    checkTimer->start(options.timings.checkIntervalMs);
    if (options.timings.firstCheckMs >= 0)
        QTimer::singleShot(options.timings.firstCheckMs, this, &UpdateController::checkForUpdate);

    qInfo().noquote() << "Revision: " + utils::revisionText() + ", last update version: "
                             + settings::kLastUpdateVersion.value() + ", app version: " + appVersion;

    // Once the recorded version is the one running, the update has succeeded and its count of
    // attempts is dropped. A count without a version is dropped too.
    if (!settings::kLastUpdateVersion.contains() || settings::kLastUpdateVersion.value() == appVersion) {
        settings::kLastUpdateCount.remove();
        settings::kLastUpdateVersion.remove();
    }

    // Drawn once and stored, so that this installation keeps its place in the roll-out across
    // restarts.
    if (settings::kUpdatePercent.contains()) {
        percent = settings::kUpdatePercent.value();
    } else {
        percent = updaterules::drawRolloutNumber(unixSeconds());
        settings::kUpdatePercent.setValue(percent);
    }

    // Written by tryInstallSilently just before quitting. Finding it ten minutes (600 s) or more
    // later is logged; removing it makes each silent setup judged by one start only.
    if (settings::kUpdateStarted.contains()) {
        if (unixSeconds() - settings::kUpdateStarted.value() >= 600)
            qWarning().noquote() << "update_error: too long update";
        settings::kUpdateStarted.remove();
    }

    // Pretends that some inactivity has already passed. With the defaults, 240000 of the 300000 ms
    // are credited, so an untouched application can install a little over a minute after its
    // start. The subtraction may wrap below zero, which the later unsigned difference undoes.
    lastActivity = tickCount() - options.timings.startInactivityMs;
}

UpdateController::~UpdateController()
{
    // Disconnected first, because abort() emits finished() at once and would run the download or
    // version handler, with its signals, during destruction.
    if (currentReply) {
        disconnect(currentReply, nullptr, this, nullptr);
        currentReply->abort();
        currentReply->deleteLater();
    }
    // An open file means an unfinished download, so only the partial file is deleted; an installer
    // already moved into place stays.
    if (file.isOpen()) {
        file.close();
        file.remove();
    }
}

// Affects controllers constructed afterwards; existing ones hold their own copy.
void UpdateController::setDefaultOptions(const Options& options)
{
    defaultOptionsStore() = options;
}

UpdateController::Options UpdateController::defaultOptions()
{
    return defaultOptionsStore();
}

UpdateController::Timings UpdateController::timingsFromText(const QString& text)
{
    return timingsFromText(text, Timings());
}

// Each entry stands alone: "first=200,check=abc,idle=300" changes the first check and the idle
// limit and keeps the check interval from base.
UpdateController::Timings UpdateController::timingsFromText(const QString& text, const Timings& base)
{
    Timings timings = base;
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pair = item.split(QLatin1Char('='));
        if (pair.size() != 2)
            continue;
        bool ok = false;
        const qlonglong value = pair.at(1).trimmed().toLongLong(&ok);
        // The upper bound is the largest int, so the casts below cannot overflow. The lower bound
        // lets -1 through for "first", where it means no first check; the other names refuse it in
        // the branch after.
        if (!ok || value < -1 || value > 0x7fffffff)
            continue;
        const QString name = pair.at(0).trimmed();
        if (name == QLatin1String("first"))
            timings.firstCheckMs = int(value);
        else if (value < 0)
            continue;
        else if (name == QLatin1String("check"))
            timings.checkIntervalMs = int(value);
        else if (name == QLatin1String("retry"))
            timings.installRetryMs = int(value);
        else if (name == QLatin1String("idle"))
            timings.idleLimitMs = quint32(value);
        else if (name == QLatin1String("busy"))
            timings.busyLimitMs = quint32(value);
        else if (name == QLatin1String("start"))
            timings.startInactivityMs = quint32(value);
        else if (name == QLatin1String("transfer"))
            timings.transferTimeoutMs = int(value);
    }
    return timings;
}

// versionFailure outlives its check, so it is consulted only for NetworkFailure, the result it
// belongs to.
QString UpdateController::checkResultText(CheckUpdateResult result) const
{
    if (result == NetworkFailure && versionFailure.isError())
        return versionFailure.userText();
    return resultText(result);
}

QString UpdateController::resultText(CheckUpdateResult result)
{
    switch (result) {
    case NoNetwork:
        return tr("Not connected to the network");
    case NetworkFailure:
        return tr("Network error");
    case InvalidResponse:
        return tr("Invalid response from server");
    case UpToDate:
        return tr("Already up-to-date");
    case SmallPercent:
        return tr("Small deployment percent");
    case DownloadFailed:
        return tr("Failed to download new version");
    case NoLocation:
        return tr("Failed to find new version location");
    case SaveFailed:
        return tr("Failed to save new version locally");
    // Has no text of its own and falls through to the one for unknown values; the switch has no
    // default, so a compiler can warn about a result added later.
    case UpdateReady:
        break;
    }
    return tr("Unknown error");
}

quint32 UpdateController::tickCount() const
{
    return options.tickSource();
}

QString UpdateController::partPath() const
{
    return setupPath + QStringLiteral(".part");
}

// ---------------------------------------------------------------- slots

void UpdateController::ResetActivity()
{
    lastActivity = tickCount();
}

// If a request is already running, checkForUpdate returns at once, but the flag still counts: the
// running check reads it for the roll-out and the install decision.
void UpdateController::UserCheckUpdate()
{
    userInitiated = true;
    checkForUpdate();
}

void UpdateController::RunUpdate()
{
    // Stopped before the launch, so that a pending retry cannot start the same installer a second
    // time.
    stopInstallRetry();
    // Only an installer that arrived whole and passed its checks is started.
    const bool started = installerReady && !setupPath.isEmpty()
                         && options.launcher(setupPath, {updaterules::mergeTasksArgument(utils::startupLinkExists())});
    if (started)
        options.quit();
    else
        APIHandler::sendLog(QStringLiteral("update_error: setup not start"), QStringLiteral("error"), QString());
    // Cleared whether or not the launch worked. A second call therefore launches nothing and only
    // sends the error log.
    setupPath.clear();
    installerReady = false;
}

// ---------------------------------------------------------------- the check

void UpdateController::finish(CheckUpdateResult result)
{
    // Cleared before the signal: a slot that calls UserCheckUpdate from it would otherwise lose
    // the flag of its new check.
    userInitiated = false;
    emit CheckUpdateFinished(result);
}

void UpdateController::checkForUpdate()
{
    // Covers the version request and the download alike, since both are kept in currentReply.
    if (currentReply)
        return;
    // Comes before the network test, so a finished installer can be offered offline.
    if (installerReady) {
        // The installer on disk is complete: offer it instead of fetching
        // another one over it.
        handOver();
        return;
    }
    if (!isNetworkAvailable()) {
        finish(NoNetwork);
        return;
    }
    APIHandler::sendSimpleEvent(QStringLiteral("check_new_app_version"));
    const QUrl url(utils::siteUrl() + QStringLiteral("/win_app/version.json"));
    QNetworkRequest request(url);
    request.setTransferTimeout(options.timings.transferTimeoutMs);
    currentReply = networkManager->get(request);
    utils::boundReply(currentReply);
    qInfo().noquote() << "Check new app version, url: " + url.toString();
    connect(currentReply, &QNetworkReply::finished, this, &UpdateController::onVersionReplyFinished);
}

void UpdateController::onVersionReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    // A reply that is no longer the current one is only disposed of; acting on it would disturb
    // the request that replaced it.
    if (reply != currentReply)
        return;
    // Released before any result is reported, so that a slot reacting to finish can start another
    // check. deleteLater keeps the reply itself readable until this handler has returned.
    currentReply = nullptr;
    utils::restoreNetworkAccess(reply);

    versionFailure = VelquorAPI::NetError::of(reply);
    if (versionFailure.isError()) {
        qWarning().noquote() << "Failed to get app version, error: " + versionFailure.logText();
        finish(NetworkFailure);
        return;
    }

    const QByteArray body = reply->readAll();
    const updaterules::Feed feed = updaterules::parseFeed(body, utils::productionSiteUrl(), utils::siteUrl());
    if (!feed.valid) {
        qWarning().noquote() << "Received invalid json: " + QString::fromUtf8(body);
        finish(InvalidResponse);
        return;
    }
    // Kept in members because the download ends in another callback: the digest is compared there,
    // and the version is recorded when the install is scheduled.
    newVersion = feed.version;
    expectedSha256 = feed.sha256;
    qInfo().noquote() << QStringLiteral("Current update version: %1, percent: %2, url: %3")
                             .arg(feed.version)
                             .arg(feed.percent)
                             .arg(feed.url);

    if (!updaterules::isNewer(appVersion, newVersion)) {
        qInfo().noquote() << "The app is up to date, update version: " + newVersion + ", app version: " + appVersion;
        finish(UpToDate);
        return;
    }

    APIHandler::sendSimpleEvent(QStringLiteral("found_new_app_version"));

    // Runs before anything is downloaded. For example, a feed percentage of 20 lets numbers 0 to
    // 20 through, while number 57 ends here unless the user asked for the check.
    if (!updaterules::rolloutAllows(utils::authInfo().first, APIHandler::makerMailDomain(), feed.percent, percent,
                                    userInitiated)) {
        qInfo().noquote() << QStringLiteral("Too small percent in update: %1, app percent: %2")
                                 .arg(feed.percent)
                                 .arg(percent);
        finish(SmallPercent);
        return;
    }

    if (!isNetworkAvailable()) {
        finish(NoNetwork);
        return;
    }

    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    if (locations.isEmpty()) {
        APIHandler::sendLog(QStringLiteral("update_error: no temp paths"), QStringLiteral("error"), QString());
        qWarning().noquote() << "Location for new version not found";
        finish(NoLocation);
        return;
    }
    const QString folder = locations.first();
    // Set only when a download is about to start, since partPath is derived from it. Every failure
    // from here on clears it again.
    setupPath = folder + QStringLiteral("/setup.exe");
    qInfo().noquote() << "New version path: " + setupPath;
    utils::makePrivateFolder(folder);

    startDownload(feed.url);
}

// ---------------------------------------------------------------- the download

void UpdateController::startDownload(const QString& url)
{
    // Checked before the file is opened, so a refused address creates no partial file and sends no
    // request. A feed without a url is refused here as well.
    const QString refusal = updaterules::installerAddressProblem(QUrl(url), QUrl(utils::siteUrl()));
    if (!refusal.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Installer address refused (%1), url: %2").arg(refusal, url);
        setupPath.clear();
        finish(DownloadFailed);
        return;
    }
    file.setFileName(partPath());
    // Truncate discards what an interrupted run may have left under the same name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        APIHandler::sendLog(QStringLiteral("update_error: temp file not open"), QStringLiteral("error"), QString());
        qWarning().noquote() << "Failed to open new setup file, path: " + file.fileName();
        setupPath.clear();
        finish(SaveFailed);
        return;
    }
    // The installer is private data, and a program: 0700.
    file.setPermissions(utils::fileMode(utils::FileUse::Private) | QFileDevice::ExeOwner);
    // These describe the bytes of one download and must start empty with it; leftovers would spoil
    // the digest, the size and the head in checkInstaller.
    digest.reset();
    head.clear();
    written = 0;
    writeFailed = false;

    // Braces, because with parentheses this line would declare a function taking a QUrl.
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(options.timings.transferTimeoutMs);
    // Where the version file gives the installer's digest, that tells a
    // whole installer; else only its length or chunks can.
    utils::askForWholeAnswer(request, utils::AnswerKind::File,
                             expectedSha256.trimmed().isEmpty() ? utils::EndCheck::Framing : utils::EndCheck::Digest);
    currentReply = networkManager->get(request);
    utils::boundReply(currentReply);
    connect(currentReply, &QNetworkReply::readyRead, this, &UpdateController::onDownloadReadyRead);
    connect(currentReply, &QNetworkReply::finished, this, &UpdateController::onDownloadFinished);
}

// The digest, head and count take in a block only after the file accepted all of it, so they
// describe what was written. The head fills across blocks: after a first block of 10 bytes, the
// next gives it 6 more.
bool UpdateController::writeToFile(const QByteArray& data)
{
    if (data.isEmpty())
        return true;
    if (file.write(data) != data.size())
        return false;
    digest.addData(data);
    if (head.size() < kHeadBytes)
        head += data.left(kHeadBytes - head.size());
    written += data.size();
    return true;
}

void UpdateController::onDownloadReadyRead()
{
    if (!currentReply || !file.isOpen() || writeFailed)
        return;
    if (!writeToFile(currentReply->readAll())) {
        // Set before abort(), which emits finished() at once: onDownloadFinished then reports
        // SaveFailed and not the cancelled request's network error.
        writeFailed = true;
        // Nothing more is wanted: the download ends as a failure.
        currentReply->abort();
    }
}

void UpdateController::onDownloadFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply != currentReply)
        return;
    currentReply = nullptr;
    utils::restoreNetworkAccess(reply);

    const QNetworkReply::NetworkError error = utils::replyError(reply);
    // Takes the bytes that came in after the last readyRead. After a network error they are left
    // alone, as the file is thrown away anyway.
    if (!writeFailed && error == QNetworkReply::NoError && file.isOpen() && !writeToFile(reply->readAll()))
        writeFailed = true;
    if (!writeFailed && file.isOpen()) {
        // Buffered data and then the kernel's copy are forced to disk before the rename, so that
        // the final name does not get ahead of the content after a crash.
        writeFailed = !file.flush() || ::fsync(file.handle()) != 0;
    }
    // Tested before the network error, because a failed write aborts the reply and so causes one.
    if (writeFailed) {
        qWarning().noquote() << "Failed to write new setup file, path: " + file.fileName() + ", error: "
                                    + file.errorString();
        failDownload(SaveFailed);
        return;
    }
    if (error != QNetworkReply::NoError) {
        qWarning().noquote() << "Failed to download app update, error: " + networkErrorName(error) + " "
                                    + utils::replyErrorString(reply);
        failDownload(DownloadFailed);
        return;
    }

    updaterules::DownloadFacts facts;
    facts.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // -1 stands for a length the server did not announce; checkInstaller then skips the
    // comparison.
    facts.contentLength = length.isValid() ? length.toLongLong() : -1;
    facts.size = written;
    facts.head = head;
    facts.sha256Hex = digest.result().toHex();
    const updaterules::InstallerCheck check = updaterules::checkInstaller(facts, expectedSha256);
    if (check != updaterules::InstallerCheck::Accepted) {
        qWarning().noquote() << QStringLiteral("Downloaded setup rejected: %1 (status %2, %3 bytes), url: %4")
                                    .arg(updaterules::installerCheckText(check))
                                    .arg(facts.status)
                                    .arg(facts.size)
                                    .arg(reply->url().toString());
        failDownload(DownloadFailed);
        return;
    }

    file.close();
    // rename() replaces an earlier installer in one step.
    if (std::rename(QFile::encodeName(partPath()).constData(), QFile::encodeName(setupPath).constData()) != 0) {
        qWarning().noquote() << "Failed to move new setup file into place, path: " + setupPath;
        failDownload(SaveFailed);
        return;
    }
    // Must be set before scheduling, which may emit UpdateReady at once; RunUpdate called from
    // that signal refuses to launch without it.
    installerReady = true;
    APIHandler::sendEvent(QStringLiteral("install_new_app_version"),
                          QJsonObject{{QStringLiteral("new_app_version"), newVersion}});
    scheduleSilentInstall();
}

// Needs setupPath still filled for both removals, as partPath is built from it, and so clears it
// afterwards. The state is reset before finish tells the listeners.
void UpdateController::failDownload(CheckUpdateResult result)
{
    if (file.isOpen())
        file.close();
    QFile::remove(partPath());
    QFile::remove(setupPath);
    setupPath.clear();
    installerReady = false;
    finish(result);
}

// ---------------------------------------------------------------- installing

void UpdateController::scheduleSilentInstall()
{
    // With an installer at hand there is nothing left to poll for. No code starts this timer
    // again; later checks come from UserCheckUpdate.
    if (checkTimer) {
        checkTimer->stop();
        checkTimer->deleteLater();
        checkTimer = nullptr;
    }
    // With three attempts already counted for this version, the silent way is given up and the
    // user is asked instead.
    if (settings::kLastUpdateVersion.value() == newVersion && settings::kLastUpdateCount.value() >= 3) {
        finish(UpdateReady);
        return;
    }
    // Recorded before the attempt, because a successful launch quits the application. If the new
    // version then never runs, the count is still there at the next start.
    settings::kLastUpdateVersion.setValue(newVersion);
    settings::kLastUpdateCount.setValue(settings::kLastUpdateCount.value(0) + 1);
    readySince = tickCount();

    // The first try comes at once: a check started by the user is handed over here, without
    // waiting for the retry interval.
    if (tryInstallSilently())
        return;
    installRetryTimer = new QTimer(this);
    connect(installRetryTimer, &QTimer::timeout, this, [this] {
        if (tryInstallSilently())
            stopInstallRetry();
    });
    installRetryTimer->start(options.timings.installRetryMs);
}

// Returns true when the matter is settled, by launch or by handing over, and false when the retry
// timer should ask again. A failed launch counts as settled.
bool UpdateController::tryInstallSilently()
{
    updaterules::InstallState state;
    state.userInitiated = userInitiated;
    // Without an application object it counts as idle. For a user's check isIdle is not asked,
    // since decideInstall hands over whatever the answer.
    state.appIdle = userInitiated || !application || application->isIdle();
    state.now = tickCount();
    state.readySince = readySince;
    state.lastActivity = lastActivity;
    state.busyLimitMs = options.timings.busyLimitMs;
    state.idleLimitMs = options.timings.idleLimitMs;

    switch (updaterules::decideInstall(state)) {
    case updaterules::InstallStep::Wait:
        return false;
    case updaterules::InstallStep::HandOver:
        handOver();
        return true;
    case updaterules::InstallStep::Install:
        break;
    }

    const QStringList arguments = updaterules::silentInstallArguments(utils::startupLinkExists());
    if (options.launcher(setupPath, arguments)) {
        qInfo().noquote() << "Silent setup started: " + setupPath + " " + arguments.join(QLatin1Char(' '));
        // Read by the constructor at the next start, to notice a setup that took too long.
        settings::kUpdateStarted.setValue(unixSeconds());
        options.quit();
        return true;
    }
    qWarning().noquote() << "Failed to start silent setup, path: " + setupPath;
    // The installer stays ready, so the user can still start it through RunUpdate.
    handOver();
    APIHandler::sendLog(QStringLiteral("update_error: silent setup not started"), QStringLiteral("error"), QString());
    return true;
}

void UpdateController::stopInstallRetry()
{
    // Deleted later: its own timeout may be what called.
    if (installRetryTimer) {
        installRetryTimer->stop();
        installRetryTimer->deleteLater();
        installRetryTimer = nullptr;
    }
}

// Ends the retries before the offer, so that a silent setup does not start while the user is
// deciding. Called from the retry timer itself, it leaves a null pointer, and the timer's own
// stopInstallRetry then does nothing.
void UpdateController::handOver()
{
    stopInstallRetry();
    finish(UpdateReady);
}
