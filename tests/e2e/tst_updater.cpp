// The updater of the running program: the web site's feed announces a newer
// version, the installer (a script that records its arguments) is
// downloaded, and once the user has left the program alone for the idle
// time it runs once, silently, with the installer's switches, and the
// program ends so it can be replaced.
#include "endtoend.h"
#include "sitehostrewriter.h"
#include "testmain.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Each run of the installer adds a line: when it ran (milliseconds since the
// epoch) and its arguments.
const QByteArray kInstaller = "#!/bin/sh\n"
                              "printf '%s %s\\n' \"$(date +%s%3N)\" \"$*\" >> \"$(dirname \"$0\")/setup-runs.txt\"\n";

// The inactivity a silent install waits for, shortened for the test.
constexpr int kIdleMs = 5000;

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private:
    // The installer's record, wherever the program keeps its installer.
    static QString runsFile(const EndToEnd& e2e)
    {
        QDirIterator it(e2e.home(), {QStringLiteral("setup-runs.txt")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

private slots:
    void silentInstallAfterTheIdleTime()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        // The program asks the web site (the stand-in) every second and
        // installs after kIdleMs without activity, trying every 200 ms.
        e2e.setProgramEnvironment(QStringLiteral("VELQUOR_TEST_UPDATER_TIMINGS"),
                                  QStringLiteral("first=-1,check=1000,retry=200,idle=%1,start=0").arg(kIdleMs));
        QVERIFY(e2e.start());

        // The user is busy in the settings dialog while the new version
        // arrives: nothing is installed meanwhile.
        QVERIFY(e2e.chooseTrayMenuEntry({"Down", "Down", "Down", "Down", "Down", "Down"}));
        QVERIFY(e2e.waitForWindow(QStringLiteral("Settings$")));
        QVERIFY(e2e.waitForRequests(QStringLiteral("GET"), QStringLiteral("/win_app/version.json")).size() >= 1);

        // The feed names the installer on the production site as built; the
        // program fetches it from the web site it was pointed at.
        const QJsonObject feed{{"version", "03.00.0161"},
                               {"percent", 100},
                               {"url", SiteHostRewriter::productionSite() + "/win_app/installer/setup.exe"}};
        QCOMPARE(e2e.standinRequest("PUT", QStringLiteral("/standin/win_app/installer"), kInstaller), 204);
        QCOMPARE(e2e.standinRequest("PUT", QStringLiteral("/standin/win_app/version.json"),
                                    QJsonDocument(feed).toJson()),
                 204);
        QVERIFY(!e2e.waitForRequests(QStringLiteral("GET"), QStringLiteral("/win_app/installer/setup.exe")).isEmpty());
        QVERIFY(e2e.waitForLog("Check new app version, url: " + e2e.standinUrl().toString().toUtf8()));
        QVERIFY(e2e.waitForLog("New version path: "));
        e2e.screenshot(QStringLiteral("downloaded"));
        QVERIFY(e2e.isRunning());
        QVERIFY(runsFile(e2e).isEmpty());

        // The user closes the dialog (activity) and leaves the program alone.
        const qint64 lastActivity = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(e2e.clickWidget(QStringLiteral("push button"), QStringLiteral("^Cancel$")));
        QVERIFY(e2e.waitForNoWindow(QStringLiteral("Settings$")));

        // The installer runs and the program ends for it.
        QCOMPARE(e2e.waitForExit(60000), 0);
        QString runs;
        QVERIFY(e2e.waitFor([&] { return !(runs = runsFile(e2e)).isEmpty(); }, 30000,
                            QStringLiteral("the installer's record")));
        QFile record(runs);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = record.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 1); // once
        const QList<QByteArray> run = lines.first().split(' ');
        QCOMPARE(run.mid(1), QList<QByteArray>({"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                "/NOCLOSEAPPLICATIONS", "/MERGETASKS=!run_at_startup"}));
        // Not before the idle time had passed since the last activity.
        QVERIFY2(run.first().toLongLong() - lastActivity >= kIdleMs, lines.first().constData());
        QVERIFY(QFile::exists(QFileInfo(runs).dir().filePath(QStringLiteral("setup.exe"))));
        QCOMPARE(e2e.requests(QStringLiteral("GET"), QStringLiteral("/win_app/installer/setup.exe")).size(), 1);
        QVERIFY(e2e.setting(QStringLiteral("UpdateStarted")).toLongLong() > 0);
        QCOMPARE(e2e.setting(QStringLiteral("LastUpdateVersion")).toString(), QStringLiteral("03.00.0161"));
    }
};

VELQUOR_TEST_MAIN(TestUpdater)
#include "tst_updater.moc"
