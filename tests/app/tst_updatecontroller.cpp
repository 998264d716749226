// The updater against the stand-in's update feed: what a version file leads
// to, the roll-out number and the settings read at construction, the silent
// install on a scripted tick count, and the installers that must never be
// kept or started.
#include "testmain.h"
#include "provider.h"
#include "../api/requesttestkit.h"

#include "appinterface.h"
#include "clientreports.h"
#include "filesizelimit.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "autostart.h"
#include "repliesontheirway.h"
#include "sitehostrewriter.h"
#include "timerwait.h"
#include "updatearea.h"
#include "updatecontroller.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>

#include <memory>

using requesttestkit::LogCapture;

namespace {

// The running version every controller here is built with. The feed rows are chosen around it:
// "03.00.0161" is newer, "03.00.0159" older, and the same text is up to date.
const QString kAppVersion = QStringLiteral("03.00.0160");
const QString kVersionPath = QStringLiteral("/win_app/version.json");
// A route pattern rather than a path: {name} stands for the file name, so requests and faults for
// any installer name are found under it. The path that was really asked for is checked separately
// in feed().
const QString kInstallerPath = QStringLiteral("/win_app/installer/{name}");
// Starts with "#!" because the controller refuses content that is not a program. Tests that expect
// a download to be kept need such a first line.
const QByteArray kInstaller = "#!/bin/sh\n# a whole installer\nexit 0\n";

// Stands in for the application's windows. While idle is false a finished download stays pending
// instead of being launched, which lets a test look at the waiting state without racing the
// install.
class FakeApp : public AppInterface
{
public:
    bool idle = true;
    bool isIdle() const override { return idle; }
};

// One call of the recorded launcher. The content is read at that moment, so a test can tell that
// the file was already complete when it was started and not just some time later.
struct Launch
{
    QString program;
    QStringList arguments;
    QByteArray content; // the program file as it was when started
};

// The stand-in, the site's hosts led to it, and the seams of one
// controller: a tick count the test moves, recorded launches and quits.
struct Rig
{
    requesttestkit::Standin kit;
    // Built in start(), since it needs the service's address, which is asked for once the service
    // runs. Controllers get it as a bare pointer through options(), so the Rig has to outlive
    // them.
    std::unique_ptr<SiteHostRewriter> site;
    FakeApp app;
    // The controller's clock in milliseconds; it moves only when a test changes it. It is unsigned
    // and 32 bits wide, so adding to it wraps around, which one row of silentInstall uses.
    quint32 ticks = 5000000;
    // Not set back in init(). That does no harm, because looksAgain() compares it with a value
    // taken at the start of the same call.
    int tickReads = 0; // how often the controller looked at the clock
    QList<Launch> launches;
    // What the recorded launcher returns. The launch is added to the list either way, so a refused
    // start still shows up as one entry in launches.
    bool launchSucceeds = true;
    int quits = 0;

    bool start()
    {
        if (!kit.start())
            return false;
        site = std::make_unique<SiteHostRewriter>(kit.service.url());
        APIHandler::instance()->setFlushInterval(20);
        return true;
    }

    // Builds the options from callbacks that hold this Rig's address, so the Rig must stay where
    // it is while a controller lives. With realLauncher set, the launcher keeps its default and
    // the controller starts a real process; quitting is still just counted.
    UpdateController::Options options(bool realLauncher = false)
    {
        UpdateController::Options options;
        // No check runs by itself, so the tests that count version requests decide when one is
        // made. firstCheckAndTimer sets a real delay instead.
        options.timings.firstCheckMs = -1;
        // A waiting install looks at the clock again after 20 ms of real time. The long waits are
        // played by moving ticks, so looksAgain() comes back quickly.
        options.timings.installRetryMs = 20;
        options.tickSource = [this] {
            // Counting the reads gives looksAgain() its signal: there is no other sign that a
            // waiting install has decided to go on waiting.
            ++tickReads;
            return ticks;
        };
        if (!realLauncher) {
            options.launcher = [this](const QString& program, const QStringList& arguments) {
                // Read before returning, while the file is still what the controller means to
                // start. If it can't be opened the content is empty, and the comparison with the
                // expected bytes fails.
                QFile file(program);
                file.open(QIODevice::ReadOnly);
                launches.append(Launch{program, arguments, file.readAll()});
                return launchSucceeds;
            };
        }
        // Counted instead of carried out, so the test process goes on and can check the state
        // after the quit.
        options.quit = [this] { ++quits; };
        options.network = site.get();
        return options;
    }

    void setFeed(const QByteArray& body)
    {
        auto guard = kit.state.lock();
        kit.state.area<standin::UpdateArea>().versionBody = body;
    }
    // A version file offering `version` at `percent`, its installer on the
    // production site.
    void offer(const QString& version, int percent = 100, const QString& sha256 = QString())
    {
        QJsonObject feed{{"version", version},
                         {"percent", percent},
                         {"url", SiteHostRewriter::productionSite() + "/win_app/installer/setup.exe"}};
        // With no digest given the key is left out altogether, so the controller sees a version
        // file without a digest and not one with an empty digest.
        if (!sha256.isEmpty())
            feed.insert("sha256", sha256);
        setFeed(QJsonDocument(feed).toJson(QJsonDocument::Compact));
    }
    // Sets both values each time. Called with the bytes alone, as init() does, it also takes away
    // a redirect that an earlier row left behind.
    void setInstaller(const QByteArray& bytes, const QString& redirect = QString())
    {
        auto guard = kit.state.lock();
        kit.state.area<standin::UpdateArea>().installer = bytes;
        kit.state.area<standin::UpdateArea>().installerRedirect = redirect;
    }
    // Returns once the controller has looked at the clock again: a waiting
    // install has decided at the current `ticks`.
    bool looksAgain()
    {
        // The count is taken before waiting, so an earlier look doesn't satisfy the call. qWaitFor
        // runs the event loop on this same thread, so by the time it sees a higher count the
        // callback that read the clock has finished. Returns false after ten seconds without a
        // look.
        const int reads = tickReads;
        return QTest::qWaitFor([&] { return tickReads > reads; }, 10000);
    }
    int versionGets() const { return kit.service.requests("GET", kVersionPath).size(); }
    int installerGets() const { return kit.service.requests("GET", kInstallerPath).size(); }
};

// Shared by the test functions and brought back to a known state by init(). The child case builds
// its own Rig, as it runs outside the test class.
Rig* g_rig = nullptr;

// Where the tests expect the controller to keep its installer. init() deletes this folder whole,
// so a file found in it afterwards comes from the current test.
QString dataFolder()
{
    return QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first();
}
QString setupFile()
{
    return dataFolder() + "/setup.exe";
}
// The name a download has until it is complete and accepted. Its absence after a failure shows
// that the controller cleaned up.
QString partFile()
{
    return setupFile() + ".part";
}

// Starts a check the way the timer would, without the user asking: the roll-out percentage counts,
// and a finished download leads to a silent install. The direct connection runs it before
// returning, so the check is under way when the next line runs. The method is found by its name as
// a string, so the compiler won't notice if it is renamed.
void check(UpdateController& controller)
{
    QMetaObject::invokeMethod(&controller, "checkForUpdate", Qt::DirectConnection);
}

// Counts entries whose message equals the text exactly. Entries arrive some time after the
// controller logs them, so callers poll it, and runUpdate compares with a count taken beforehand.
int remoteLogs(Rig& rig, const QString& message)
{
    int count = 0;
    auto guard = rig.kit.state.lock();
    for (const auto& entry : rig.kit.state.area<standin::ClientReports>().logEntries) {
        if (entry.object.value("message").toString() == message)
            ++count;
    }
    return count;
}

// A disk that fills up in the middle of the download: the write fails, the
// result is SaveFailed, and nothing is left or started.
VELQUOR_CHILD_CASE(failedWrite)
{
    // Runs in a process of its own, started by the failedWrite test further down, so the file size
    // limit doesn't touch the files of the other tests.
    Rig rig;
    CHILD_VERIFY(rig.start());
    // The first line makes it pass as a program, so that the write is what fails. With 400 KiB
    // behind it, the file runs into the 128 KiB limit about a third of the way through.
    QByteArray big = "#!/bin/sh\n";
    big += QByteArray(400 * 1024, 'x');
    rig.setInstaller(big);
    rig.offer("03.00.0161");
    // Set after the Rig has started and just before the controller is built, so the limit bears on
    // the download rather than on the setting up.
    CHILD_VERIFY(limitFileSize(128 * 1024));
    UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
    QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
    // Asked as the user, so the outcome is reported through CheckUpdateFinished, and an accepted
    // file would have waited for RunUpdate().
    controller.UserCheckUpdate();
    CHILD_VERIFY(finished.wait(20000));
    CHILD_COMPARE(finished.first().first().value<CheckUpdateResult>(), SaveFailed);
    CHILD_VERIFY(LogCapture::has("Failed to write new setup file"));
    CHILD_VERIFY(rig.launches.isEmpty());
    CHILD_VERIFY(!QFile::exists(setupFile()));
    CHILD_VERIFY(!QFile::exists(partFile()));
    CHILD_VERIFY(!controller.isInstallerReady());
    return 0;
}

} // namespace

// Each test builds its own controller, after it has stored the settings it needs, because the
// controller reads them in its constructor. A setting changed later would not test what the
// constructor does. The spy is connected before the check starts, since some results are reported
// before the call returns.
class TestUpdateController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        g_rig = new Rig;
        QVERIFY(g_rig->start());
    }
    void cleanupTestCase()
    {
        delete g_rig;
        g_rig = nullptr;
    }

    void init()
    {
        // Drops the stored roll-out number and the attempt counters of the test before. A new
        // number is then drawn from 0 to 98, and the default offer at 100 percent passes whichever
        // it is.
        QSettings().clear();
        g_rig->kit.reset();
        g_rig->launches.clear();
        g_rig->launchSucceeds = true;
        g_rig->quits = 0;
        g_rig->ticks = 5000000;
        g_rig->app.idle = true;
        g_rig->setInstaller(kInstaller);
        g_rig->offer("03.00.0161");
        // feed() replaces this check with one that may say there is no network; without putting it
        // back, the tests after that row would get no request out.
        setNetworkAvailabilityCheck([] { return true; });
        // Removes a setup.exe or part file left by an earlier test, which would otherwise satisfy
        // or spoil the checks on which files exist.
        QDir(dataFolder()).removeRecursively();
    }

    // ------------------------------------------------------------ the feed

    void feed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("staging");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("user");
        QTest::addColumn<int>("result"); // -1: the installer is downloaded

        // An invalid QVariant leaves "percent" out of the object. That is how the rows tell a
        // missing percentage from one that is given.
        const auto feed = [](const QString& version, const QVariant& percent) {
            QJsonObject object{{"version", version},
                               {"url", SiteHostRewriter::productionSite() + "/win_app/installer/setup.exe"}};
            if (percent.isValid())
                object.insert("percent", percent.toInt());
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        };
        const int proceeds = -1;
        QTest::newRow("same version") << feed("03.00.0160", 100) << 0 << true << false << "" << 0 << false
                                      << int(UpToDate);
        QTest::newRow("newer") << feed("03.00.0161", 100) << 0 << true << false << "" << 0 << false << proceeds;
        QTest::newRow("older") << feed("03.00.0159", 100) << 0 << true << false << "" << 0 << false << int(UpToDate);
        // The version is not compared as numbers part by part: "3.0.160" would then equal
        // "03.00.0160" and be up to date. The row holds the controller to treating the two as
        // different and offering the update.
        QTest::newRow("unpadded counts as newer") << feed("3.0.160", 100) << 0 << true << false << "" << 0 << false
                                                  << proceeds;
        // The two sides of the limit: the update goes on when the number is not above the
        // percentage, so 50 against 50 passes and 50 against 49 gives SmallPercent.
        QTest::newRow("percent 50, number 50") << feed("03.00.0161", 50) << 0 << true << false << "" << 50 << false
                                               << proceeds;
        QTest::newRow("percent 49, number 50") << feed("03.00.0161", 49) << 0 << true << false << "" << 50 << false
                                               << int(SmallPercent);
        // A check by the user passes over the percentage. It also ends in UpdateReady instead of a
        // pending silent install, so the user decides when to start.
        QTest::newRow("percent 49, asked by the user") << feed("03.00.0161", 49) << 0 << true << false << "" << 50
                                                       << true << int(UpdateReady);
        // The signed-in address decides here: with the same 49 against 50, the maker's own domain
        // gets the update and the other domain in the next row does not.
        QTest::newRow("percent 49, the maker's people")
            << feed("03.00.0161", 49) << 0 << true << false << "someone@velquor.example" << 50 << false << proceeds;
        QTest::newRow("percent 49, another domain") << feed("03.00.0161", 49) << 0 << true << false
                                                    << "someone@other.example" << 50 << false << int(SmallPercent);
        // 98 is the highest number that can be drawn, so 100 percent reaches everyone.
        QTest::newRow("percent 100, number 98") << feed("03.00.0161", 100) << 0 << true << false << "" << 98 << false
                                                << proceeds;
        // A missing percentage counts as 0: the number 50 is above it and is held back, while the
        // number 0 in the next row is not above it and goes on.
        QTest::newRow("percent absent, number 50") << feed("03.00.0161", QVariant()) << 0 << true << false << ""
                                                   << 50 << false << int(SmallPercent);
        QTest::newRow("percent absent, number 0") << feed("03.00.0161", QVariant()) << 0 << true << false << "" << 0
                                                  << false << proceeds;
        QTest::newRow("staging site") << feed("03.00.0161", 100) << 0 << true << true << "" << 0 << false << proceeds;
        // Valid JSON, but not an object, so it is an invalid response just like text that doesn't
        // parse at all.
        QTest::newRow("array") << QByteArray("[]") << 0 << true << false << "" << 0 << false << int(InvalidResponse);
        QTest::newRow("not JSON") << QByteArray("<html></html>") << 0 << true << false << "" << 0 << true
                                  << int(InvalidResponse);
        // The body is still a good version file, so the row shows that the status alone makes the
        // check fail.
        QTest::newRow("404") << feed("03.00.0161", 100) << 404 << true << false << "" << 0 << false
                             << int(NetworkFailure);
        QTest::newRow("no network") << feed("03.00.0161", 100) << 0 << false << false << "" << 0 << true
                                    << int(NoNetwork);
    }
    void feed()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, faultStatus);
        QFETCH(bool, network);
        QFETCH(bool, staging);
        QFETCH(QString, email);
        QFETCH(int, number);
        QFETCH(bool, user);
        QFETCH(int, result);
        Rig& rig = *g_rig;
        rig.setFeed(body);
        // 0 means no fault; the version file is then answered normally.
        if (faultStatus) {
            standin::Fault fault;
            fault.status = faultStatus;
            rig.kit.service.setFault("GET", kVersionPath, fault);
        }
        setNetworkAvailabilityCheck([network] { return network; });
        settings::kSetStagingAPI.setValue(staging);
        if (!email.isEmpty())
            utils::setAuthInfo(email, "token");
        settings::kUpdatePercent.setValue(number);
        rig.app.idle = false; // a download waits for the user instead of installing

        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        // A number already in the settings is taken as it is and not drawn again, which the rows
        // on either side of the limit depend on.
        QCOMPARE(controller.rolloutNumber(), number);
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        if (user)
            controller.UserCheckUpdate();
        else
            check(controller);

        // A download that nobody asked for is silent: no result is emitted, and the installer is
        // left pending because the application is not idle.
        if (result == -1) {
            QTRY_VERIFY(controller.isInstallerReady());
            QVERIFY(finished.isEmpty());
            QVERIFY(controller.isSilentInstallPending());
            QCOMPARE(rig.installerGets(), 1);
            QCOMPARE(rig.kit.service.requests("GET", kInstallerPath).first().path,
                     QString("/win_app/installer/setup.exe"));
        } else {
            // With no network the result can come during the call itself, before the event loop
            // runs. wait() looks just for a further signal, so the count has to be tried first or
            // such a row would time out.
            QVERIFY(finished.count() == 1 || finished.wait(10000));
            QCOMPARE(finished.count(), 1);
            QCOMPARE(int(finished.first().first().value<CheckUpdateResult>()), result);
            // UpdateReady is the one reported result here that has a download behind it. In the
            // other rows the check must end before the installer is asked for.
            QCOMPARE(rig.installerGets(), result == UpdateReady ? 1 : 0);
            QCOMPARE(controller.isInstallerReady(), result == UpdateReady);
        }
        // Without a network the controller gives up before sending anything, so not even the
        // version file is requested.
        QCOMPARE(rig.versionGets(), network ? 1 : 0);
        if (staging) {
            // The production site in "url" became the staging site.
            QVERIFY(LogCapture::has("Current update version: 03.00.0161, percent: 100, url: "
                                    + SiteHostRewriter::stagingSite() + "/win_app/installer/setup.exe"));
        }
        QVERIFY(rig.launches.isEmpty());
    }

    // A check in flight is not started twice.
    void oneCheckAtATime()
    {
        Rig& rig = *g_rig;
        standin::Fault slow;
        // Keeps the first answer away long enough for the two further calls to meet a check in
        // flight. The three calls follow one another without the event loop running in between.
        slow.delayMs = 300;
        rig.kit.service.setFault("GET", kVersionPath, slow);
        rig.offer(kAppVersion);
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        check(controller);
        controller.UserCheckUpdate();
        check(controller);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().value<CheckUpdateResult>(), UpToDate);
        // One request for three calls: neither the user's check nor the second automatic one
        // started another. Being up to date leaves the timer running for the next check.
        QCOMPARE(rig.versionGets(), 1);
        QVERIFY(controller.isCheckTimerRunning());
    }

    // ------------------------------------------------------------ construction

    void rolloutNumberIsDrawnOnce()
    {
        Rig& rig = *g_rig;
        // init() has cleared the settings, so the first controller must draw a number and store
        // it.
        QVERIFY(!settings::kUpdatePercent.contains());
        int first = -1;
        {
            // The controller is destroyed at the end of this block, so the later ones can know the
            // number only from the settings.
            UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
            first = controller.rolloutNumber();
        }
        QVERIFY(first >= 0 && first <= 98);
        QVERIFY(settings::kUpdatePercent.contains());
        QCOMPARE(settings::kUpdatePercent.value(), first);
        // Three more controllers make a chance match unlikely: if each drew evenly from the 99
        // values, all three would agree with the first about once in 970,000 runs.
        for (int i = 0; i < 3; ++i) {
            UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
            QCOMPARE(controller.rolloutNumber(), first);
        }
    }

    void updateStarted_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("warned");
        QTest::newRow("700 s") << 700 << true;
        // The limit itself counts as too long. The age can only grow between storing the time and
        // reading it, so this row can't slip under 600 seconds.
        QTest::newRow("600 s") << 600 << true;
        QTest::newRow("100 s") << 100 << false;
    }
    void updateStarted()
    {
        QFETCH(int, age);
        QFETCH(bool, warned);
        // The row that expects no warning must not find the line logged by the row before it.
        LogCapture::clear();
        settings::kUpdateStarted.setValue(QDateTime::currentSecsSinceEpoch() - age);
        UpdateController controller(kAppVersion, nullptr, &g_rig->app, nullptr, g_rig->options());
        QCOMPARE(LogCapture::has("update_error: too long update"), warned);
        // The mark is used up by the constructor whether or not it warned; otherwise each later
        // start would report the same update again.
        QVERIFY(!settings::kUpdateStarted.contains());
    }

    void lastUpdateVersion_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("kept");
        // When the running version equals the one last tried, that update has arrived, and both
        // the version and its count of attempts are dropped.
        QTest::newRow("the running version arrived") << QVariant(kAppVersion) << false;
        QTest::newRow("another version") << QVariant("03.00.0161") << true;
        // A count without a version belongs to no update, so it is dropped as well.
        QTest::newRow("no version") << QVariant() << false;
    }
    void lastUpdateVersion()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, kept);
        if (stored.isValid())
            settings::kLastUpdateVersion.setValue(stored.toString());
        // Stored in each row, including the one without a version, so that the constructor has a
        // count to keep or to remove.
        settings::kLastUpdateCount.setValue(2);
        UpdateController controller(kAppVersion, nullptr, &g_rig->app, nullptr, g_rig->options());
        QCOMPARE(settings::kLastUpdateCount.contains(), kept);
        QCOMPARE(settings::kLastUpdateVersion.contains(), kept);
        if (kept)
            QCOMPARE(settings::kLastUpdateCount.value(), 2);
    }

    // The first check runs by itself after construction; the hourly timer
    // runs until an installer is ready.
    void firstCheckAndTimer()
    {
        Rig& rig = *g_rig;
        // Offers the version that is already running, so no installer gets ready and the timer
        // isn't stopped.
        rig.offer(kAppVersion);
        UpdateController::Options options = rig.options();
        options.timings.firstCheckMs = 10;
        options.timings.checkIntervalMs = 60;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, options);
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        // At most one of the results comes from the first check, so three of them show that the
        // timer goes on repeating by itself.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 3, 10000);
        QCOMPARE(finished.first().first().value<CheckUpdateResult>(), UpToDate);
    }

    // ------------------------------------------------------------ installing

    void silentInstall_data()
    {
        QTest::addColumn<bool>("startAtLogin");
        QTest::addColumn<quint32>("startTicks");
        QTest::newRow("no autostart entry") << false << 5000000u;
        QTest::newRow("autostart entry") << true << 5000000u;
        // The last minute of waiting crosses the wrap of the tick count.
        QTest::newRow("across the 32-bit wrap") << false << quint32(0xffffffffu - 30000);
    }
    void silentInstall()
    {
        QFETCH(bool, startAtLogin);
        QFETCH(quint32, startTicks);
        Rig& rig = *g_rig;
        utils::setRunAtStartup(startAtLogin);
        // Makes sure that the entry really is there or gone, since the expected /MERGETASKS switch
        // below depends on it.
        QCOMPARE(utils::startupLinkExists(), startAtLogin);
        rig.ticks = startTicks;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        check(controller);
        QTRY_VERIFY(controller.isInstallerReady());
        // With an installer ready there is nothing more to look for, so the checks stop.
        QVERIFY(!controller.isCheckTimerRunning());
        // Four minutes of quiet counted at start: not yet.
        QVERIFY(controller.isSilentInstallPending());
        QVERIFY(rig.looksAgain());
        QVERIFY(rig.launches.isEmpty());
        rig.ticks += 60000; // exactly five minutes
        QVERIFY(rig.looksAgain());
        QVERIFY(rig.launches.isEmpty());
        // The quiet time must be longer than five minutes: 240000 counted at the start and 60000
        // added make exactly 300000, which still waits, and this one millisecond more starts the
        // install.
        rig.ticks += 1;
        QTRY_COMPARE(rig.launches.size(), 1);
        QCOMPARE(rig.launches.first().program, setupFile());
        QCOMPARE(rig.launches.first().arguments,
                 QStringList({"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/NOCLOSEAPPLICATIONS",
                              startAtLogin ? "/MERGETASKS=run_at_startup" : "/MERGETASKS=!run_at_startup"}));
        QCOMPARE(rig.launches.first().content, kInstaller);
        QCOMPARE(rig.quits, 1);
        // Stored so that the next start can tell how long the update took; see updateStarted. Two
        // seconds leave room for the clock moving on during the test.
        QVERIFY(qAbs(settings::kUpdateStarted.value() - QDateTime::currentSecsSinceEpoch()) <= 2);
        QCOMPARE(settings::kLastUpdateVersion.value(), QString("03.00.0161"));
        // The first attempt at this version, as the settings held no count before.
        QCOMPARE(settings::kLastUpdateCount.value(), 1);
        QVERIFY(!controller.isSilentInstallPending());
        // A silent install that starts as it should reports nothing to the user interface.
        QVERIFY(finished.isEmpty());
        // Takes the autostart entry away again; runUpdate expects to find none when it checks for
        // the !run_at_startup switch.
        utils::setRunAtStartup(false);
    }

    // Activity puts the install off by another five minutes.
    void activityPostpones()
    {
        Rig& rig = *g_rig;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        check(controller);
        QTRY_VERIFY(controller.isInstallerReady());
        // Ten seconds short of the install, as 240000 of quiet are counted at the start. Without
        // the reset the next step would bring the total to 590000 and start it.
        rig.ticks += 50000;
        controller.ResetActivity();
        // Exactly five minutes after the activity, which is still not enough. The head start of
        // four minutes no longer counts once there has been activity.
        rig.ticks += 300000;
        QVERIFY(rig.looksAgain());
        QVERIFY(rig.launches.isEmpty());
        rig.ticks += 1;
        QTRY_COMPARE(rig.launches.size(), 1);
    }

    // With a window of the application open for an hour after the
    // download, the user is asked instead.
    void busyForAnHourHandsOver()
    {
        Rig& rig = *g_rig;
        rig.app.idle = false;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        check(controller);
        QTRY_VERIFY(controller.isInstallerReady());
        // One millisecond short of an hour. The five minutes of quiet are long past, so the
        // application not being idle is what holds the install back.
        rig.ticks += 3599999;
        QVERIFY(rig.looksAgain());
        QVERIFY(finished.isEmpty());
        // Unlike the five minutes, the hour is enough when exactly reached: 3600000 hands over.
        rig.ticks += 1;
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().value<CheckUpdateResult>(), UpdateReady);
        QVERIFY(!controller.isSilentInstallPending());
        QVERIFY(rig.launches.isEmpty());
        QCOMPARE(rig.quits, 0);
    }

    void attemptsPerVersion_data()
    {
        QTest::addColumn<int>("earlier");
        QTest::addColumn<bool>("handedOver");
        // Three silent attempts are allowed for a version. With two behind it the install is still
        // tried and the count becomes 3; with three behind it the user is asked and the count
        // stays at 3.
        QTest::newRow("third") << 2 << false;
        QTest::newRow("fourth") << 3 << true;
    }
    void attemptsPerVersion()
    {
        QFETCH(int, earlier);
        QFETCH(bool, handedOver);
        Rig& rig = *g_rig;
        // Keeps the allowed attempt waiting, so its state can be looked at before anything is
        // launched.
        rig.app.idle = false;
        // The offered version, so that the count applies to it. It also differs from the running
        // version; otherwise the constructor would drop both settings.
        settings::kLastUpdateVersion.setValue("03.00.0161");
        settings::kLastUpdateCount.setValue(earlier);
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        check(controller);
        QTRY_VERIFY(controller.isInstallerReady());
        QCOMPARE(finished.count(), handedOver ? 1 : 0);
        if (handedOver)
            QCOMPARE(finished.first().first().value<CheckUpdateResult>(), UpdateReady);
        QCOMPARE(controller.isSilentInstallPending(), !handedOver);
        // In the row for the third attempt this is 3 although nothing has been launched: the
        // attempt is counted when the install begins to wait, not when the installer starts.
        QCOMPARE(settings::kLastUpdateCount.value(), 3);
        QVERIFY(rig.launches.isEmpty());
    }

    // An installer that will not start hands over and says so in the log.
    void launcherFailureHandsOver()
    {
        Rig& rig = *g_rig;
        utils::setAuthInfo(rig.kit.account.email, rig.kit.token);
        VelquorAPI::Provider::instance()->setToken(rig.kit.token);
        rig.launchSucceeds = false;
        UpdateController::Options options = rig.options();
        options.timings.startInactivityMs = 400000; // idle long enough at once
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, options);
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        check(controller);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().value<CheckUpdateResult>(), UpdateReady);
        // The failed start is not tried again; it goes straight to the user as UpdateReady, and
        // the application doesn't quit.
        QCOMPARE(rig.launches.size(), 1);
        QCOMPARE(rig.quits, 0);
        QVERIFY(!controller.isSilentInstallPending());
        QVERIFY(LogCapture::has("Failed to start silent setup"));
        QTRY_COMPARE(remoteLogs(rig, "update_error: silent setup not started"), 1);
        // No update is running, so no start time may stay behind. If it did, a later start of the
        // application would report an update that took too long.
        QVERIFY(!settings::kUpdateStarted.contains());
    }

    void runUpdate_data()
    {
        QTest::addColumn<bool>("starts");
        QTest::newRow("started") << true;
        QTest::newRow("not started") << false;
    }
    void runUpdate()
    {
        QFETCH(bool, starts);
        Rig& rig = *g_rig;
        utils::setAuthInfo(rig.kit.account.email, rig.kit.token);
        VelquorAPI::Provider::instance()->setToken(rig.kit.token);
        rig.launchSucceeds = starts;
        // Taken before anything can fail, so the checks below count just the entries that this row
        // adds.
        const int logsBefore = remoteLogs(rig, "update_error: setup not start");
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        controller.UserCheckUpdate();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().value<CheckUpdateResult>(), UpdateReady);
        QVERIFY(rig.launches.isEmpty());
        controller.RunUpdate();
        QCOMPARE(rig.launches.size(), 1);
        QCOMPARE(rig.launches.first().program, setupFile());
        // Started by the user, the installer gets none of the silent switches and shows itself;
        // the autostart choice is still passed on.
        QCOMPARE(rig.launches.first().arguments, QStringList({"/MERGETASKS=!run_at_startup"}));
        QCOMPARE(rig.quits, starts ? 1 : 0);
        // The path is given up after a start that failed as well as after one that worked, so the
        // same file is not started twice.
        QCOMPARE(controller.installerPath(), QString());
        if (!starts)
            QTRY_COMPARE(remoteLogs(rig, "update_error: setup not start"), logsBefore + 1);
        // Nothing is left to start a second time.
        controller.RunUpdate();
        QCOMPARE(rig.launches.size(), 1);
        // The second call finds no installer and logs the same message as a failed start. That
        // makes one entry when the first call worked and two when it didn't.
        QTRY_COMPARE(remoteLogs(rig, "update_error: setup not start"), logsBefore + (starts ? 1 : 2));
    }

    // ------------------------------------------------------------ installers never kept

    void rejectedInstallers_data()
    {
        QTest::addColumn<QByteArray>("installer");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<int>("faultStatus");
        // "dropped": the connection ends; "half": half of it comes, compressed;
        // "unframed": it comes with no length and no chunks, ended by the
        // connection's end, "unframed half" after half of it
        QTest::addColumn<QString>("cut");
        QTest::addColumn<QString>("log");

        // The digest in lowercase hex, as the base for a wrong one. matchingSha256IsAccepted
        // covers the uppercase form.
        const QString good = QString::fromLatin1(QCryptographicHash::hash(kInstaller, QCryptographicHash::Sha256).toHex());
        // The redirect is not followed: an answer other than 200 is refused, wherever it points.
        QTest::newRow("302 with an HTML page") << kInstaller << "https://velquor.example/elsewhere/setup.exe" << ""
                                               << 0 << "" << "Downloaded setup rejected: the answer is not 200 OK";
        QTest::newRow("empty 200") << QByteArray() << "" << "" << 0 << ""
                                   << "Downloaded setup rejected: the answer is empty";
        QTest::newRow("HTML page") << QByteArray("<!DOCTYPE html><html><body>Moved</body></html>") << "" << "" << 0
                                   << "" << "Downloaded setup rejected: the content is not a program";
        QTest::newRow("JSON error") << QByteArray("{\"errors\":[{\"id\":\"not_found\"}]}") << "" << "" << 0 << ""
                                    << "Downloaded setup rejected: the content is not a program";
        // Replaces just the first digit, with "b" if it was "a" and with "a" otherwise. The digest
        // stays well-formed but is sure to differ.
        QTest::newRow("wrong sha256") << kInstaller << "" << QString(good).replace(0, 1, good.at(0) == 'a' ? "b" : "a")
                                      << 0 << "" << "Downloaded setup rejected: the sha256 digest";
        QTest::newRow("404") << kInstaller << "" << "" << 404 << "" << "Failed to download app update, error: ";
        QTest::newRow("cut short of its length") << kInstaller << "" << "" << 0 << "dropped"
                                                 << "Failed to download app update, error: ";
        // Large enough that half of it, compressed, is the start of a program.
        QByteArray large = kInstaller;
        // Hashes in hex don't repeat and so don't compress away. The 300 lines of 43 bytes each,
        // with the 37 bytes in front, make 12937 bytes.
        for (int line = 0; line < 300; ++line)
            large += "# " + QCryptographicHash::hash(QByteArray::number(line), QCryptographicHash::Sha1).toHex() + "\n";
        QTest::newRow("cut half-way, compressed") << large << "" << "" << 0 << "half"
                                                  << "Failed to download app update, error: ";
        // Without a length or chunks a cut can't be told from an end: with
        // no digest to hold it to, even a whole one is refused.
        QTest::newRow("no length, no chunks") << kInstaller << "" << "" << 0 << "unframed"
                                              << "Failed to download app update, error: ";
        // The digest of the whole file. The half that arrives still starts like a program, so the
        // digest is what gives it away.
        const QString largeDigest =
            QString::fromLatin1(QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex());
        QTest::newRow("no length, no chunks, cut, with its digest")
            << large << "" << largeDigest << 0 << "unframed half" << "Downloaded setup rejected: the sha256 digest";
    }
    void rejectedInstallers()
    {
        QFETCH(QByteArray, installer);
        QFETCH(QString, redirect);
        QFETCH(QString, sha256);
        QFETCH(int, faultStatus);
        QFETCH(QString, cut);
        QFETCH(QString, log);
        Rig& rig = *g_rig;
        rig.setInstaller(installer, redirect);
        rig.offer("03.00.0161", 100, sha256);
        if (faultStatus || !cut.isEmpty()) {
            standin::Fault fault;
            fault.status = faultStatus;
            // "unframed half" sets two faults at once, as it both ends with "half" and starts with
            // "unframed"; "half" and "unframed" set one each.
            fault.dropConnection = cut == "dropped";
            fault.cutHalfway = cut.endsWith("half");
            fault.unframed = cut.startsWith("unframed");
            rig.kit.service.setFault("GET", kInstallerPath, fault);
        }
        // An installer of an earlier run lies there already.
        QVERIFY(QDir().mkpath(dataFolder()));
        {
            QFile old(setupFile());
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Differs from the offered installers, and must be gone in the end too: after a
            // refused download there is to be no setup.exe that could be mistaken for the new one.
            old.write("#!/bin/sh\nexit 1\n");
        }
        UpdateController::Options options = rig.options();
        options.timings.startInactivityMs = 400000; // an accepted file would start at once
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, options);
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        check(controller);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().value<CheckUpdateResult>(), DownloadFailed);
        // On failure the captured log is printed, which shows for what other reason the installer
        // was refused.
        QVERIFY2(LogCapture::has(log), qPrintable(LogCapture::lines().join('\n')));
        // A refused installer is not fetched a second time within the same check.
        QCOMPARE(rig.installerGets(), 1);
        QVERIFY(rig.launches.isEmpty());
        QCOMPARE(rig.quits, 0);
        QVERIFY(!QFile::exists(setupFile()));
        QVERIFY(!QFile::exists(partFile()));
        QVERIFY(!controller.isInstallerReady());
        QCOMPARE(controller.installerPath(), QString());
        // Back to checking: the hourly timer goes on, and "Update now"
        // finds nothing to start.
        QVERIFY(controller.isCheckTimerRunning());
        controller.RunUpdate();
        QVERIFY(rig.launches.isEmpty());
    }

    // The installer comes only from the web site's own host, over https (the
    // site here is https): any other address is refused with its reason in
    // the log, and nothing is fetched from it.
    void installerFromElsewhereIsRefused_data()
    {
        QTest::addColumn<QString>("url"); // %1: a listener's port on this machine
        QTest::addColumn<QString>("reason");
        QTest::newRow("another host over http") << "http://127.0.0.1:%1/win_app/installer/setup.exe" << "not https";
        QTest::newRow("another host over https") << "https://127.0.0.1:%1/win_app/installer/setup.exe"
                                                 << "not the web site's host";
        // Everything before the "@" is user information; the host is what follows it. Looking for
        // the site's name anywhere in the address would let this one through.
        QTest::newRow("the site's name as a user of another host")
            << "https://velquor.example@127.0.0.1:%1/setup.exe" << "not the web site's host";
        // Has no place for the port, so arg() leaves it unchanged, with a warning from Qt.
        QTest::newRow("a local file") << "file:///bin/sh" << "not a web address";
    }
    void installerFromElsewhereIsRefused()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        Rig& rig = *g_rig;
        // A real listener, so that a request to the wrong address would show up as a waiting
        // connection instead of just failing.
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress::LocalHost));
        const QString address = url.arg(elsewhere.serverPort());
        // Written out here because offer() puts the production site into the address.
        rig.setFeed(QJsonDocument(QJsonObject{{"version", "03.00.0161"}, {"percent", 100}, {"url", address}})
                        .toJson(QJsonDocument::Compact));
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        controller.UserCheckUpdate();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().value<CheckUpdateResult>(), DownloadFailed);
        // Both values go into one arg() call, so a percent sign in the address isn't taken for a
        // place to fill.
        QVERIFY2(LogCapture::has(QStringLiteral("Installer address refused (%1), url: %2").arg(reason, address)),
                 qPrintable(LogCapture::lines().join('\n')));
        QVERIFY(!elsewhere.hasPendingConnections());
        QVERIFY(!QFile::exists(partFile()));
        QVERIFY(rig.launches.isEmpty());
        QVERIFY(controller.isCheckTimerRunning());
    }

    // A version request or a download that stalls fails as a network error
    // after the transfer timeout, and the next check runs.
    void stalledAnswersTimeOut_data()
    {
        QTest::addColumn<QString>("stalled");
        QTest::addColumn<int>("result");
        QTest::newRow("the version file") << kVersionPath << int(NetworkFailure);
        QTest::newRow("the installer") << kInstallerPath << int(DownloadFailed);
    }
    void stalledAnswersTimeOut()
    {
        QFETCH(QString, stalled);
        QFETCH(int, result);
        Rig& rig = *g_rig;
        standin::Fault stall;
        // Longer than the five seconds the test waits, so a result within that time can come only
        // from the 300 ms transfer timeout and not from the late answer.
        stall.delayMs = 8000;
        // The fault is used up by the first request, so the second check gets its answers at once.
        stall.times = 1;
        rig.kit.service.setFault("GET", stalled, stall);
        rig.app.idle = false;
        UpdateController::Options options = rig.options();
        options.timings.transferTimeoutMs = 300;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, options);
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        check(controller);
        QVERIFY(finished.wait(5000));
        QCOMPARE(int(finished.first().first().value<CheckUpdateResult>()), result);
        QVERIFY(!QFile::exists(partFile()));

        // Not busy any more: the next check goes through.
        check(controller);
        QTRY_VERIFY(controller.isInstallerReady());
        // One version request for each of the two checks, whichever of the answers stalled.
        QCOMPARE(rig.versionGets(), 2);
    }

    void matchingSha256IsAccepted()
    {
        Rig& rig = *g_rig;
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(kInstaller, QCryptographicHash::Sha256).toHex());
        // Given in uppercase to show that the case of the hex digits doesn't matter when the
        // digests are compared.
        rig.offer("03.00.0161", 100, digest.toUpper());
        rig.app.idle = false;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        check(controller);
        QTRY_VERIFY(controller.isInstallerReady());
        QFile file(setupFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kInstaller);
        // A program of the user's alone.
        const QFileDevice::Permissions permissions = QFileInfo(setupFile()).permissions();
        QVERIFY(permissions.testFlag(QFileDevice::ExeOwner));
        // No permission at all for the group or for others, so that other accounts can neither
        // read nor replace the program before it runs.
        QCOMPARE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }

    // An installer that comes with no length and no chunks is taken when
    // the digest the version file gives holds it whole.
    void unframedInstallerIsHeldToItsDigest()
    {
        Rig& rig = *g_rig;
        rig.offer("03.00.0161", 100,
                  QString::fromLatin1(QCryptographicHash::hash(kInstaller, QCryptographicHash::Sha256).toHex()));
        standin::Fault unframed;
        // The same answer that rejectedInstallers refuses without a digest; the digest in the
        // version file is what makes the difference.
        unframed.unframed = true;
        rig.kit.service.setFault("GET", kInstallerPath, unframed);
        rig.app.idle = false;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        check(controller);
        QTRY_VERIFY(controller.isInstallerReady());
        QFile setup(setupFile());
        QVERIFY(setup.open(QIODevice::ReadOnly));
        QCOMPARE(setup.readAll(), kInstaller);
    }

    // The download goes to "setup.exe.part"; "setup.exe" appears only whole.
    void downloadsBesideTheInstaller()
    {
        Rig& rig = *g_rig;
        standin::Fault slow;
        // Holds the answer back long enough to see the part file alone. It is there before the
        // first bytes of the installer have come.
        slow.delayMs = 400;
        rig.kit.service.setFault("GET", kInstallerPath, slow);
        rig.app.idle = false;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        check(controller);
        QTRY_VERIFY(QFile::exists(partFile()));
        QVERIFY(!QFile::exists(setupFile()));
        QTRY_VERIFY(controller.isInstallerReady());
        QVERIFY(QFile::exists(setupFile()));
        QVERIFY(!QFile::exists(partFile()));
    }

    void failedWrite()
    {
        // Runs the child case of the same name. Its output becomes the failure message, since its
        // checks report in the other process.
        const ChildResult result = ChildProcess::run("failedWrite");
        QVERIFY2(result.exitCode == 0, result.output.constData());
    }

    // "Check for Updates..." while a silent install waits: no second
    // download over the ready installer, and "Update now" starts it whole.
    void userCheckWhileInstallWaits()
    {
        Rig& rig = *g_rig;
        rig.app.idle = false;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, rig.options());
        QSignalSpy finished(&controller, &UpdateController::CheckUpdateFinished);
        check(controller);
        QTRY_VERIFY(controller.isInstallerReady());
        QVERIFY(controller.isSilentInstallPending());
        QCOMPARE(rig.versionGets(), 1);
        QCOMPARE(rig.installerGets(), 1);

        controller.UserCheckUpdate();
        // The answer comes during the call, as the installer is ready and nothing has to be
        // fetched.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().value<CheckUpdateResult>(), UpdateReady);
        // The user has taken over, so the silent install is called off; otherwise it could start
        // the installer while the user is still being asked.
        QVERIFY(!controller.isSilentInstallPending());
        // Nothing is fetched over the ready installer: a retry due by now
        // has run, and no request of the controller is on its way.
        QVERIFY(timerOfLengthFired(rig.options().timings.installRetryMs));
        QTRY_COMPARE(repliesOnTheirWay(rig.site.get()), 0);
        QCOMPARE(rig.versionGets(), 1);
        QCOMPARE(rig.installerGets(), 1);

        controller.RunUpdate();
        QCOMPARE(rig.launches.size(), 1);
        QCOMPARE(rig.launches.first().content, kInstaller);
        QCOMPARE(rig.quits, 1);
    }

    // Once for real: the stand-in installer, started detached with the
    // silent switches, records them beside itself.
    void realInstallerRecordsItsSwitches()
    {
        Rig& rig = *g_rig;
        // A script that writes down the switches it was given, in place of the default one that
        // does nothing.
        rig.setInstaller(standin::fakeInstallerScript());
        // Leaves the recorded launcher out, so the controller's own way of starting a program is
        // tested. rig.launches therefore stays empty, and the record file is the evidence.
        UpdateController::Options options = rig.options(true);
        options.timings.startInactivityMs = 400000;
        UpdateController controller(kAppVersion, nullptr, &rig.app, nullptr, options);
        check(controller);
        const QString record = dataFolder() + "/" + standin::fakeInstallerRecordName();
        // The installer runs detached in a process of its own, so its file is the one sign that it
        // has run, and it gets longer than the usual wait.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 15000);
        QCOMPARE(rig.quits, 1);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QString("/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/NOCLOSEAPPLICATIONS\n"
                         "/MERGETASKS=!run_at_startup\n"));
    }
};

// The generated file included below is needed because a class with Q_OBJECT is declared in this
// source file and not in a header.
VELQUOR_TEST_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
