// One program per user, with a tray host and without one: a click on the
// tray icon opens the main window, a capture by the hotkey reaches the
// service, a second start ends with 1 and brings the first one forward, and
// "Restart" comes back as one instance; a termination signal ends it as
// "Quit" does.
#include "endtoend.h"
#include "testmain.h"

#include <csignal>

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondStart_data()
    {
        QTest::addColumn<bool>("withTray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false;
    }

    void secondStart()
    {
        QFETCH(bool, withTray);
        EndToEnd e2e({withTray});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(e2e.start());
        e2e.screenshot(QStringLiteral("started"));

        const QString mainWindow = QStringLiteral("^") + EndToEnd::kMainWindowTitle;
        if (withTray) {
            // The tray host's right end holds the one icon.
            QVERIFY(e2e.click(QPoint(e2e.screenSize().width() - 13, 15)));
            QVERIFY(e2e.waitForActiveWindow(mainWindow, 15000));
            e2e.screenshot(QStringLiteral("tray-click"));
        }

        QVERIFY(e2e.key(QStringLiteral("ctrl+alt+m")));
        QVERIFY(e2e.waitForSelectionOverlay());
        QVERIFY(e2e.drag(QPoint(200, 300), QPoint(499, 339)));
        const QList<standin::RecordedRequest> sent =
            e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas-multipart"));
        QVERIFY(!sent.isEmpty());
        const standin::RecordedPart* file = sent.first().part(QStringLiteral("file"));
        QVERIFY(file);
        QCOMPARE(file->fileName, QStringLiteral("image.jpg"));
        QCOMPARE(file->contentType, QByteArray("image/jpeg"));
        QCOMPARE(QImage::fromData(file->data, "JPEG").size(), QSize(300, 40)); // both corners inside
        QVERIFY(sent.first().part(QStringLiteral("options_json")));

        // The result shows in the main window; put it out of the way.
        QVERIFY(e2e.waitForActiveWindow(mainWindow, 20000));
        e2e.screenshot(QStringLiteral("result"));
        QVERIFY(e2e.xdotool({"getactivewindow", "windowminimize"}));
        QVERIFY(e2e.waitFor([&] { return !e2e.activeWindowTitle().startsWith(EndToEnd::kMainWindowTitle); }, 15000,
                            QStringLiteral("the main window to go")));

        QCOMPARE(e2e.startAgain(), 1);
        e2e.screenshot(QStringLiteral("second-start"));
        // With a tray the running one says so in a balloon; without one its
        // window comes forward.
        if (!withTray)
            QVERIFY(e2e.waitForActiveWindow(mainWindow, 15000));
        QVERIFY(e2e.isRunning());
        QCOMPARE(e2e.instanceCount(), 1);

        // "Restart" from the tray menu: the program ends and comes back as
        // one instance, still signed in, still the only one.
        if (withTray) {
            // From the bottom of the menu: Quit, Log out, Restart.
            QVERIFY(e2e.chooseTrayMenuEntry({"Up", "Up", "Up"}));
            QVERIFY(e2e.followRestart());
            QCOMPARE(e2e.instanceCount(), 1);
            QCOMPARE(e2e.startAgain(), 1);
            QCOMPARE(e2e.instanceCount(), 1);
            QCOMPARE(e2e.setting(QStringLiteral("AuthInfo")).toStringList(),
                     QStringList({EndToEnd::kDemoEmail, EndToEnd::kDemoToken}));
            e2e.screenshot(QStringLiteral("restarted"));
        }
    }

    // A program killed outright leaves its socket behind: the next start
    // listens all the same, and a start after it still finds it.
    void startAfterAKill()
    {
        EndToEnd e2e({false});
        QVERIFY(e2e.isUp());
        QVERIFY(e2e.start());
        const qint64 pid = e2e.programPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(e2e.waitFor([&] { return !e2e.isRunning(); }, 15000, QStringLiteral("the killed program to end")));
        QVERIFY(e2e.start());
        QCOMPARE(e2e.startAgain(), 1);
        QCOMPARE(e2e.instanceCount(), 1);
    }

    // Asked by the system to end (shutdown or logout, Ctrl+C in the terminal
    // that started it, that terminal closed), the program ends as "Quit"
    // ends it: with 0, its socket removed, and the next start is the one
    // instance again.
    void terminationSignalEndsAsQuitDoes_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void terminationSignalEndsAsQuitDoes()
    {
        QFETCH(int, signalNumber);
        EndToEnd e2e({false});
        QVERIFY(e2e.isUp());
        QVERIFY(e2e.start());
        const qint64 pid = e2e.programPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), signalNumber), 0);
        QCOMPARE(e2e.waitForExit(), 0);
        QVERIFY(e2e.log().contains("asks the program to end"));
        QVERIFY(e2e.start());
        QCOMPARE(e2e.startAgain(), 1);
        QCOMPARE(e2e.instanceCount(), 1);
    }
};

VELQUOR_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
