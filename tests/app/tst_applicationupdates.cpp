// The application's side of the updater, in the running application object:
// "Check for Updates..." and its result, the update offer in both menus and
// the balloon, and which balloon clicks start the installer. The update
// feed is the in-process stand-in's.
#include "applicationtest.h"
#include "repliesontheirway.h"

#include "apihandler.h"
#include "messageboxes.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "shortcut.h"
#include "standinservice.h"
#include "updatearea.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

const QString kVersionPath = QStringLiteral("/win_app/version.json");
const QString kInstallerPath = QStringLiteral("/win_app/installer/{name}");

ApplicationTestService* g_service = nullptr;

struct Launch
{
    QString program;
    QStringList arguments;
};
QList<Launch> g_launches;
int g_quits = 0;

void setUpProcess()
{
    g_service = new ApplicationTestService;
    g_service->start();
    useOwnShortcuts(Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5);
    RecordingTrayIcon::install(true);
    recordMessageBoxes();

    UpdateController::Options updates;
    updates.timings.firstCheckMs = -1;
    updates.timings.installRetryMs = 20;
    updates.network = new SiteHostRewriter(g_service->service.url(), testApplication());
    updates.launcher = [](const QString& program, const QStringList& arguments) {
        g_launches.append(Launch{program, arguments});
        return true;
    };
    updates.quit = [] { ++g_quits; };
    UpdateController::setDefaultOptions(updates);
}

// The main window's context menu as it opens: each entry's text, with
// " [disabled]" after a disabled one.
QStringList contextMenuTexts()
{
    QStringList texts;
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                texts << (action->isSeparator() ? QStringLiteral("-")
                                                : action->text() + (action->isEnabled() ? "" : " [disabled]"));
            }
            menu->close();
        }
    });
    QMetaObject::invokeMethod(testApplication(), "ShowContextMenu", Qt::DirectConnection,
                              Q_ARG(QPoint, QPoint(100, 100)));
    return texts;
}

void offer(const QString& version)
{
    const QJsonObject feed{{"version", version},
                           {"percent", 100},
                           {"url", SiteHostRewriter::productionSite() + "/win_app/installer/setup.exe"}};
    auto guard = g_service->state.lock();
    g_service->state.area<standin::UpdateArea>().versionBody = QJsonDocument(feed).toJson(QJsonDocument::Compact);
    g_service->state.area<standin::UpdateArea>().installer = standin::fakeInstallerScript();
}

bool checkUpdates()
{
    return QMetaObject::invokeMethod(testApplication(), "CheckUpdates", Qt::DirectConnection);
}

} // namespace

class TestApplicationUpdates : public QObject
{
    Q_OBJECT
public:
    static void beforeRun() { setUpProcess(); }

private slots:
    void init()
    {
        g_service->service.clearFaults();
        g_service->service.clearRequests();
        recordedBoxes().clear();
        g_launches.clear();
        g_quits = 0;
        RecordingTrayIcon::trayAvailable() = true;
        if (recordingTray())
            recordingTray()->balloons.clear();
    }

    void updaterIsMade()
    {
        Application* app = testApplication();
        QVERIFY(app->updater());
        QCOMPARE(app->updater()->parent(), app);
        QVERIFY(app->updater()->isCheckTimerRunning());
        QVERIFY(menuTexts(app->trayMenu()).contains("Check for Updates..."));
    }

    // A check the user did not ask for says nothing when it fails.
    void backgroundFailureShowsNothing()
    {
        Application* app = testApplication();
        emit app->updater()->CheckUpdateFinished(NetworkFailure);
        emit app->updater()->CheckUpdateFinished(UpToDate);
        QVERIFY(recordingTray()->balloons.isEmpty());
        QVERIFY(recordedBoxes().isEmpty());
        QCOMPARE(app->checkUpdatesAction()->text(), QString("Check for Updates..."));
        QVERIFY(app->checkUpdatesAction()->isEnabled());
    }

    void userCheck_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("text");
        // What failed, in words: the site answered with an error.
        const QString failed(
            "Check for updates\nThe service ran into an error (HTTP 500). Please try again later.");
        QTest::newRow("failure, tray") << true << 500 << "03.00.0161" << failed;
        QTest::newRow("failure, no tray") << false << 500 << "03.00.0161" << failed;
        QTest::newRow("up to date") << true << 0 << "03.00.0160" << "Check for updates\nAlready up-to-date";
    }
    void userCheck()
    {
        QFETCH(bool, trayAvailable);
        QFETCH(int, faultStatus);
        QFETCH(QString, offered);
        QFETCH(QString, text);
        Application* app = testApplication();
        RecordingTrayIcon::trayAvailable() = trayAvailable;
        offer(offered);
        // Slow enough for the running state to be seen in both menus.
        standin::Fault fault;
        fault.status = faultStatus;
        fault.delayMs = 2000;
        g_service->service.setFault("GET", kVersionPath, fault);

        QVERIFY(checkUpdates());
        QVERIFY(checkUpdates()); // while one runs, nothing more
        // Said at once: the answer may be long in coming.
        const QString running("Check for updates\nChecking for updates...");
        if (trayAvailable) {
            QCOMPARE(recordingTray()->balloons.size(), 1);
            QCOMPARE(recordingTray()->balloons.first().text, running);
            QCOMPARE(recordingTray()->balloons.first().icon, QSystemTrayIcon::Information);
            QVERIFY(recordedBoxes().isEmpty());
        } else {
            QVERIFY(recordingTray()->balloons.isEmpty());
            QCOMPARE(recordedBoxes().size(), 1);
            QCOMPARE(recordedBoxes().first().kind, messageboxes::Kind::Notice);
            QCOMPARE(recordedBoxes().first().title, QCoreApplication::applicationName());
            QCOMPARE(recordedBoxes().first().text, running);
        }
        QCOMPARE(app->checkUpdatesAction()->text(), QString("Check for Updates... (Running)"));
        QVERIFY(!app->checkUpdatesAction()->isEnabled());
        QVERIFY(contextMenuTexts().contains("&Check for Updates... (Running) [disabled]"));
        QTRY_VERIFY_WITH_TIMEOUT(app->checkUpdatesAction()->isEnabled(), 15000);
        QCOMPARE(g_service->service.requests("GET", kVersionPath).size(), 1);
        QCOMPARE(app->checkUpdatesAction()->text(), QString("Check for Updates..."));
        QVERIFY(contextMenuTexts().contains("&Check for Updates..."));
        if (trayAvailable) {
            QCOMPARE(recordingTray()->balloons.size(), 2);
            QCOMPARE(recordingTray()->balloons.last().title, QCoreApplication::applicationName());
            QCOMPARE(recordingTray()->balloons.last().text, text);
            QCOMPARE(recordingTray()->balloons.last().icon, QSystemTrayIcon::Information);
            QCOMPARE(recordingTray()->balloons.last().milliseconds, 10000);
            QVERIFY(recordedBoxes().isEmpty());
        } else {
            QVERIFY(recordingTray()->balloons.isEmpty());
            QCOMPARE(recordedBoxes().size(), 2);
            QCOMPARE(recordedBoxes().last().kind, messageboxes::Kind::Information);
            QCOMPARE(recordedBoxes().last().title, QCoreApplication::applicationName());
            QCOMPARE(recordedBoxes().last().text, text);
        }
        QVERIFY(!app->updateOffered());
        QVERIFY(g_launches.isEmpty());
    }

    // A newer version found by "Check for Updates...": the offer in both
    // menus and a balloon; only a click on that balloon starts the installer.
    void updateOffered()
    {
        Application* app = testApplication();
        offer("03.00.0161");
        QVERIFY(checkUpdates());
        QTRY_VERIFY(app->updateOffered());
        QCOMPARE(g_service->service.requests("GET", kInstallerPath).size(), 1);
        QVERIFY(!app->checkUpdatesAction());
        const QStringList tray = menuTexts(app->trayMenu());
        QVERIFY(!tray.contains("Check for Updates..."));
        QCOMPARE(tray.mid(tray.size() - 2), QStringList({"-", "Update now"}));
        const QStringList context = contextMenuTexts();
        QVERIFY(!context.join('|').contains("Check for Updates"));
        QCOMPARE(context.mid(context.size() - 2), QStringList({"-", "&Update now"}));
        QCOMPARE(::recordingTray()->balloons.size(), 2); // the check runs, then its offer
        QCOMPARE(::recordingTray()->balloons.last().text,
                 QString("New version is available.\nTo Update this version, just click this notification or select "
                         "\"Update now\" from the menu."));
        QCOMPARE(::recordingTray()->balloons.last().icon, QSystemTrayIcon::Information);
        QCOMPARE(::recordingTray()->balloons.last().milliseconds, 10000);
        QVERIFY(g_launches.isEmpty());

        // A later balloon (a second start knocking) takes the offer back
        // from balloon clicks.
        app->onNewLocalConnection();
        QVERIFY(!app->updateOffered());
        ::recordingTray()->clickBalloon();
        QVERIFY(g_launches.isEmpty());
        app->showStartBalloon("started");
        ::recordingTray()->clickBalloon();
        QVERIFY(g_launches.isEmpty());

        // Offered again (results fed as the updater gives them): the menu
        // keeps one "Update now", and a click on the balloon runs the update.
        emit app->updater()->CheckUpdateFinished(UpdateReady);
        QVERIFY(app->updateOffered());
        QCOMPARE(menuTexts(app->trayMenu()).count("Update now"), 1);
        ::recordingTray()->clickBalloon();
        QCOMPARE(g_launches.size(), 1);
        QCOMPARE(g_launches.first().program,
                 QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first() + "/setup.exe");
        QCOMPARE(g_launches.first().arguments, QStringList({"/MERGETASKS=!run_at_startup"}));
        QCOMPARE(g_quits, 1);
        // "Check for Updates..." is gone for good: CheckUpdates does nothing.
        QVERIFY(checkUpdates());
        // A check would be on its way now: none is, and the site saw no more.
        QTRY_COMPARE(repliesOnTheirWay(testApplication(), kVersionPath), 0);
        QCOMPARE(g_service->service.requests("GET", kVersionPath).size(), 1);
    }

    // Without a system tray nobody sees a balloon: a box tells of the
    // offer, once, and of where "Update now" is.
    void updateOfferedWithoutTray()
    {
        Application* app = testApplication();
        RecordingTrayIcon::trayAvailable() = false;
        app->onNewLocalConnection(); // takes an earlier offer back
        QVERIFY(!app->updateOffered());
        recordedBoxes().clear();

        emit app->updater()->CheckUpdateFinished(UpdateReady);
        QVERIFY(app->updateOffered());
        QVERIFY(recordingTray()->balloons.isEmpty());
        QCOMPARE(recordedBoxes().size(), 1);
        QCOMPARE(recordedBoxes().first().kind, messageboxes::Kind::Information);
        QCOMPARE(recordedBoxes().first().title, QCoreApplication::applicationName());
        QCOMPARE(recordedBoxes().first().text,
                 QString("New version is available.\nTo update this version, select \"Update now\" from the menu."));
        QCOMPARE(contextMenuTexts().last(), QString("&Update now"));

        // The hourly check finding it again does not ask again.
        emit app->updater()->CheckUpdateFinished(UpdateReady);
        QCOMPARE(recordedBoxes().size(), 1);
    }
};

VELQUOR_APPLICATION_TEST_MAIN(TestApplicationUpdates)
#include "tst_applicationupdates.moc"
