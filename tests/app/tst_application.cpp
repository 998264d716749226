// The application object running in this test process against the stand-in
// service: tray, sign-in, milestone events, the capture-to-recognition
// decisions, the upload queue, the single-instance knock.
#include "applicationtest.h"
#include "claimedpicture.h"
#include "otherxclient.h"
#include "repliesontheirway.h"
#include "timerwait.h"

#include "apihandler.h"
#include "feedbackdialog.h"
#include "settingsdialog.h"
#include "tutorialdialog.h"
#include "appicons.h"
#include "clientreports.h"
#include "latexresultdialog.h"
#include "logindialog.h"
#include "screenshooterdialog.h"
#include "messageboxes.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "startfolder.h"
#include "shortcut.h"
#include "shortcutseventfilterx11.h"
#include "singleinstance.h"
#include "standinservice.h"
#include "urlrecorder.h"
#include "usersetting.h"
#include "vuzacontrollerswitch.h"

#include <QAction>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QX11Info>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <optional>

namespace {

const QString kDemoEmail = QStringLiteral("demo@velquor.example");
const QString kDemoToken = QStringLiteral("velquor-demo-token");
const QString kRecognition = QStringLiteral("/v1/vuzas-multipart");
const QString kOtherEmail = QStringLiteral("other@velquor.example");
const QString kOtherToken = QStringLiteral("velquor-other-token");

struct Service : ApplicationTestService
{
    QString accountId;
};

Service* g_service = nullptr;

// Pages opened in the browser.
UrlRecorder* g_urls = nullptr;


// The stand-in service, the seams and short intervals; for the test process
// and for its child cases alike.
void setUpProcess()
{
    g_service = new Service;
    const standin::Account demo = g_service->state.addAccount(kDemoEmail, "velquor-demo", "Demo User");
    g_service->accountId = demo.id;
    g_service->state.addToken(kDemoToken, demo.id);
    const standin::Account other = g_service->state.addAccount(kOtherEmail, "velquor-other", "Other User");
    g_service->state.addToken(kOtherToken, other.id);
    g_service->start(ApplicationTestService::Addresses::KeepGiven);
    useOwnShortcuts(Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_6);
    APIHandler::instance()->setFlushInterval(30);
    RecordingTrayIcon::install(true);
    Application::setIntervals(shortIntervals());
    recordMessageBoxes();
    g_urls = new UrlRecorder;
    g_urls->install({QStringLiteral("https"), QStringLiteral("http")});
}

QList<standin::RecordedRequest> recognitions()
{
    return g_service->service.requests("POST", kRecognition);
}

// The events that reached "/v1/events", by name.
QList<QJsonObject> events(const QString& name)
{
    QList<QJsonObject> found;
    auto guard = g_service->state.lock();
    for (const auto& entry : g_service->state.area<standin::ClientReports>().events) {
        if (entry.object.value("name").toString() == name)
            found << entry.object;
    }
    return found;
}

// Remote log lines that reached "/v1/logs" with the given message start.
int remoteLogs(const QString& messageStart)
{
    int count = 0;
    auto guard = g_service->state.lock();
    for (const auto& entry : g_service->state.area<standin::ClientReports>().logEntries) {
        if (entry.object.value("event").toString() == "log"
            && entry.object.value("message").toString().startsWith(messageStart))
            ++count;
    }
    return count;
}

// A post of a milestone event due again by now has been made, and no post
// of one is still on its way: what the service holds is all it will get.
bool eventPostsSettled()
{
    return timerOfLengthFired(Application::intervals().eventRetryMs)
           && QTest::qWaitFor(
                  [] { return repliesOnTheirWay(VelquorAPI::Provider::instance()->networkAccessManager(), "/v1/events") == 0; },
                  10000);
}

bool invoke(const char* slot)
{
    return QMetaObject::invokeMethod(testApplication(), slot, Qt::DirectConnection);
}

bool recognize(const QPixmap& pixmap, bool autoOpen = true)
{
    bool sent = false;
    QMetaObject::invokeMethod(testApplication(), "RecognizeImage", Qt::DirectConnection, Q_RETURN_ARG(bool, sent),
                              Q_ARG(QPixmap, pixmap), Q_ARG(bool, autoOpen), Q_ARG(bool, false));
    return sent;
}

void signIn()
{
    QMetaObject::invokeMethod(testApplication(), "OnLoggedIn", Qt::DirectConnection, Q_ARG(QString, kDemoEmail),
                              Q_ARG(QString, kDemoToken));
}

QPixmap picture(int width, int height, QColor colour = Qt::darkBlue)
{
    QPixmap pixmap(width, height);
    pixmap.fill(colour);
    return pixmap;
}

// A fresh home for a child case, so its settings are its own.
QProcessEnvironment childHome(QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child runs a stand-in service of its own.
    env.remove("VELQUOR_GATEWAY_URL");
    env.remove("VELQUOR_ACCOUNTS_URL");
    const QString root = dir.path();
    for (const auto& pair : {qMakePair(QString("HOME"), QString()), qMakePair(QString("XDG_CONFIG_HOME"), QString("/.config")),
                             qMakePair(QString("XDG_DATA_HOME"), QString("/.local/share")),
                             qMakePair(QString("XDG_CACHE_HOME"), QString("/.cache")),
                             qMakePair(QString("XDG_STATE_HOME"), QString("/.local/state")),
                             qMakePair(QString("XDG_RUNTIME_DIR"), QString("/runtime"))}) {
        QDir().mkpath(root + pair.second);
        QFile::setPermissions(root + pair.second, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(pair.first, root + pair.second);
    }
    return env;
}

// Counts one kind of event of an object.
class EventCounter : public QObject
{
public:
    EventCounter(QObject* target, QEvent::Type type, int* count) : m_type(type), m_count(count)
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int* m_count;
};

// The shown top-level windows of one class.
template <class T> QList<T*> shownWindows()
{
    QList<T*> list;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<T*>(widget)) {
            if (window->isVisible())
                list << window;
        }
    }
    return list;
}

} // namespace

Q_DECLARE_METATYPE(QList<standin::Fault>)

// ---------------------------------------------------------------- child cases

VELQUOR_CHILD_CASE(authInfoAtStart)
{
    setUpProcess();
    const QStringList stored = qEnvironmentVariable("TEST_AUTH_INFO").split('|');
    if (stored != QStringList{"none"})
        settings::kAuthInfo.setValue(stored);
    testApplication()->init();
    const bool expected = qEnvironmentVariable("TEST_SIGNED_IN") == "1";
    CHILD_COMPARE(testApplication()->isSignedIn(), expected);
    CHILD_COMPARE(VelquorAPI::Provider::instance()->hasToken(), expected);
    CHILD_COMPARE(testApplication()->userEmail().isEmpty(), !expected);
    CHILD_COMPARE(testApplication()->historyStore()->user(), expected ? kDemoEmail : QString());
    CHILD_COMPARE(testApplication()->getLatexAction()->text().startsWith(expected ? "Get LaTeX" : "Login"), true);
    CHILD_COMPARE(testApplication()->logoutAction()->isVisible(), expected);
    return 0;
}

// Started with "-set_version 9.8.7": the tooltip and the recognition
// options carry it, the About dialog and the events do not.
VELQUOR_CHILD_CASE(setVersion)
{
    setUpProcess();
    testApplication()->init();
    CHILD_COMPARE(testApplication()->applicationVersion(), QString("9.8.7"));
    CHILD_COMPARE(recordingTray()->toolTip(), QCoreApplication::applicationName() + " (9.8.7)");
    signIn();
    CHILD_VERIFY(recognize(picture(300, 40)));
    CHILD_VERIFY(QTest::qWaitFor([] { return recognitions().size() == 1; }, 10000));
    const QJsonObject options =
        QJsonDocument::fromJson(recognitions().first().part("options_json")->data).object();
    CHILD_COMPARE(options.value("metadata").toObject().value("version").toString(),
                  QString("quillon.windows@9.8.7"));
    CHILD_VERIFY(QTest::qWaitFor([] { return events("initial_login").size() == 1; }, 10000));
    CHILD_COMPARE(events("initial_login").first().value("version").toString(), QString("03.00.0160"));

    QString shownVersion;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shownVersion = dialog->findChild<QLabel*>("lb_version")->text();
        dialog->grab().save(QCoreApplication::applicationDirPath() + "/about.png");
        dialog->reject();
    });
    CHILD_VERIFY(QMetaObject::invokeMethod(testApplication(), "ShowAbout", Qt::DirectConnection));
    CHILD_COMPARE(shownVersion, QString("03.00.0160"));
    CHILD_COMPARE(testApplication()->isAboutOpen(), false);
    return 0;
}

// A restart code ends run() and starts the program again with its
// arguments.
VELQUOR_CHILD_CASE(restart)
{
    setUpProcess();
    QString program;
    QStringList arguments;
    Application::setLauncher([&](const QString& p, const QStringList& a) {
        program = p;
        arguments = a;
        return qEnvironmentVariable("TEST_RESTART_FAILS") != "1";
    });
    const QByteArray slot = qgetenv("TEST_RESTART_SLOT");
    // At shutdown the main window goes before the tray icon is hidden.
    QStringList order;
    QTimer::singleShot(0, [&] {
        QObject::connect(testApplication()->mainWindow(), &QObject::destroyed,
                         [&] { order << "main window deleted"; });
        recordingTray()->onVisibility = [&](bool visible) {
            if (!visible)
                order << "tray icon hidden";
        };
        QMetaObject::invokeMethod(testApplication(), slot.constData());
    });
    const int code = testApplication()->run();
    CHILD_COMPARE(order, QStringList({"main window deleted", "tray icon hidden"}));
    CHILD_VERIFY(!testApplication()->mainWindow());
    CHILD_COMPARE(code, slot == "Restart" ? 212 : 213);
    CHILD_COMPARE(program, QCoreApplication::applicationFilePath());
    CHILD_COMPARE(arguments.join(' '), qEnvironmentVariable("TEST_RESTART_ARGUMENTS"));
    CHILD_COMPARE(recordingTray()->isVisible(), false);
    // A start that fails is told, not left as a program that just went.
    if (qEnvironmentVariable("TEST_RESTART_FAILS") == "1") {
        CHILD_COMPARE(recordedBoxes().size(), 1);
        CHILD_COMPARE(recordedBoxes().first().kind, messageboxes::Kind::Critical);
        CHILD_COMPARE(recordedBoxes().first().text,
                      QCoreApplication::applicationName() + " could not start again. Please start it yourself.");
    } else {
        CHILD_VERIFY(recordedBoxes().isEmpty());
    }
    return 0;
}

// Without a system tray the window opens at start: the login dialog for
// nobody, the main window for a signed-in user.
VELQUOR_CHILD_CASE(startWithoutTray)
{
    setUpProcess();
    RecordingTrayIcon::trayAvailable() = false;
    const bool signedIn = qEnvironmentVariable("TEST_SIGNED_IN") == "1";
    if (signedIn)
        settings::kAuthInfo.setValue(QStringList{kDemoEmail, kDemoToken});
    testApplication()->init();
    CHILD_COMPARE(settings::kSystemTrayAvailable.value(), false);
    CHILD_COMPARE(recordingTray()->balloons.size(), 0);
    if (signedIn) {
        CHILD_VERIFY(QTest::qWaitFor([] { return testApplication()->mainWindow()->isVisible(); }, 5000));
        CHILD_VERIFY(!testApplication()->loginDialog());
    } else {
        CHILD_VERIFY(testApplication()->loginDialog());
        CHILD_VERIFY(QTest::qWaitFor([] { return testApplication()->loginDialog()->isVisible(); }, 5000));
        CHILD_VERIFY(!testApplication()->mainWindow()->isVisible());
        // Nobody to ask about: the user request goes out with a token only.
        QNetworkAccessManager* network = VelquorAPI::Provider::instance()->networkAccessManager();
        CHILD_VERIFY(QTest::qWaitFor([network] { return repliesOnTheirWay(network, "/v1/user") == 0; }, 10000));
        CHILD_COMPARE(g_service->service.requests("GET", "/v1/user").size(), 0);
        // Signing in then opens the main window, and asks with the token.
        emit testApplication()->loginDialog()->loggedIn(kDemoEmail, kDemoToken);
        CHILD_VERIFY(QTest::qWaitFor([] { return testApplication()->mainWindow()->isVisible(); }, 5000));
        CHILD_VERIFY(QTest::qWaitFor([] { return !g_service->service.requests("GET", "/v1/user").isEmpty(); }, 10000));
        for (const standin::RecordedRequest& request : g_service->service.requests("GET", "/v1/user"))
            CHILD_COMPARE(request.header("Authorization"), "Bearer " + kDemoToken.toUtf8());
    }
    return 0;
}

// Without a system tray a window hidden for a capture could not be brought
// back: once the capture's recognition is over it comes back, minimized as
// a closed window is, when its result does not pop it up (the user's choice)
// or when the service refused the picture; a result set to pop up brings
// it up.
VELQUOR_CHILD_CASE(captureWithoutTray)
{
    setUpProcess();
    RecordingTrayIcon::trayAvailable() = false;
    settings::kAuthInfo.setValue(QStringList{kDemoEmail, kDemoToken});
    const bool popUp = qEnvironmentVariable("TEST_POP_UP") == "1";
    settings::kPopupConfidenceWindow.setValue(popUp);
    settings::kHideWindowOnCaptureStarted.setValue(true);
    if (qEnvironmentVariable("TEST_REFUSED") == "1") {
        standin::Fault rate;
        rate.status = 429;
        rate.body = R"({"errors":[{"id":"too_many_requests_minute","message":"Slow down."}]})";
        rate.times = 1;
        g_service->service.setFault("POST", kRecognition, rate);
    }
    Application* app = testApplication();
    app->init();
    QWidget* window = app->mainWindow();
    CHILD_VERIFY(QTest::qWaitFor([window] { return window->isVisible(); }, 5000));

    invoke("MakeScreenshot");
    CHILD_VERIFY(!window->isVisible());
    CHILD_VERIFY(QTest::qWaitFor([app] { return !app->screenShooter()->dialogs().isEmpty(); }, 10000));
    ScreenShooterDialog* overlay = app->screenShooter()->dialogs().first();
    CHILD_VERIFY(QTest::qWaitForWindowExposed(overlay));
    QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(overlay, QPoint(300, 140));
    QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(420, 160));
    CHILD_VERIFY(QTest::qWaitFor([] { return recognitions().size() == 1; }, 10000));
    CHILD_VERIFY(QTest::qWaitFor([app] { return app->runningRecognitions() == 0; }, 10000));
    const bool minimized = !popUp || qEnvironmentVariable("TEST_REFUSED") == "1";
    CHILD_VERIFY(QTest::qWaitFor([window] { return window->isVisible(); }, 10000));
    CHILD_VERIFY(QTest::qWaitFor([window, minimized] { return window->isMinimized() == minimized; }, 10000));
    return 0;
}

// What another program finds of the capture hotkey (Ctrl+Alt+Shift+0, one
// neither the test process nor another test holds) when the main window is
// first made.
class HotkeyAtTheWindow : public QObject
{
public:
    bool seen = false;
    bool taken = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Q_UNUSED(event);
        if (!seen && qobject_cast<LatexResultDialog*>(watched)) {
            seen = true;
            OtherXClient other;
            taken = !other.grab(XK_0, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT);
        }
        return false;
    }
};

// The capture hotkey is held before the rest of start-up: the main window
// with its web views is made with it held already, and the tray and the
// window show it once they are there.
VELQUOR_CHILD_CASE(hotkeyHeldFirst)
{
    setUpProcess();
    // Keys no other test holds: tests run side by side on one display.
    useOwnShortcuts(Qt::Key_0, Qt::Key_1, Qt::Key_X, Qt::Key_Y);
    HotkeyAtTheWindow watcher;
    qApp->installEventFilter(&watcher);
    testApplication()->init();
    qApp->removeEventFilter(&watcher);
    CHILD_VERIFY(watcher.seen);
    CHILD_VERIFY(watcher.taken);
    CHILD_COMPARE(testApplication()->getLatexAction()->text(), QString("Login   CTRL + ALT + SHIFT + 0"));
    CHILD_COMPARE(testApplication()->openAppAction()->text(), QString("Open App Window   CTRL + ALT + SHIFT + 1"));
    return 0;
}

// A later start of the same user: knocks and ends with 1.
VELQUOR_CHILD_CASE(secondInstance)
{
    CHILD_COMPARE(testApplication()->run(), 1);
    CHILD_VERIFY(!testApplication()->localServer());
    CHILD_VERIFY(!testApplication()->trayIcon());
    return 0;
}

// A recognition through a gateway that cannot be reached: while the
// attempts run the main window shows that the picture is being recognised;
// at the end the message says that the service could not be reached, with
// the network error.
VELQUOR_CHILD_CASE(outOfReachGateway)
{
    setUpProcess();
    // Long enough a wait to look at the window while it lasts.
    Application::Intervals intervals = Application::intervals();
    intervals.retryDelayMs = 2000;
    Application::setIntervals(intervals);
    testApplication()->init();
    signIn();
    CHILD_VERIFY(!testApplication()->mainWindow()->isVisible());
    CHILD_VERIFY(recognize(picture(300, 40)));
    CHILD_VERIFY(QTest::qWaitFor([] { return testApplication()->waitingRepeats() == 1; }, 30000));
    // Once the answer's own updates have run, the wait still shows.
    CHILD_VERIFY(timerOfLengthFired(100));
    CHILD_COMPARE(testApplication()->waitingRepeats(), 1);
    CHILD_VERIFY(testApplication()->mainWindow()->isVisible());
    QWidget* cover = testApplication()->mainWindow()->findChild<QWidget*>("recognitionOverlay");
    CHILD_VERIFY(cover && cover->isVisible());
    CHILD_VERIFY(QTest::qWaitFor([] { return !recordingTray()->balloons.isEmpty() && recordingTray()->balloons.last().icon == QSystemTrayIcon::Warning; }, 30000));
    // In words alone: no code or text of Qt's for the error.
    CHILD_COMPARE(recordingTray()->balloons.last().text,
                  QString("Could not access server. Please check your network connection and try again."));
    CHILD_COMPARE(testApplication()->runningRecognitions(), 0);
    CHILD_COMPARE(testApplication()->waitingRepeats(), 0);
    CHILD_VERIFY(QTest::qWaitFor([cover] { return cover->isHidden(); }, 5000));
    return 0;
}

// ---------------------------------------------------------------- tests

class TestApplication : public QObject
{
    Q_OBJECT
public:
    static void beforeRun() { setUpProcess(); }

private slots:
    void init()
    {
        g_service->service.clearFaults();
        recordedBoxes().clear();
        const QString function = QTest::currentTestFunction();
        if (function != "startsSignedOutInTheTray" && function != "signInDeliversTheInstallEventOnce"
            && !testApplication()->isSignedIn())
            signIn();
    }

    void startsSignedOutInTheTray()
    {
        Application* app = testApplication();
        QVERIFY(app->localServer());
        QVERIFY(app->localServer()->isListening());
        QCOMPARE(app->localServer()->fullServerName(), singleinstance::serverPath());
        QVERIFY(recordingTray());
        QVERIFY(recordingTray()->isVisible());
        QCOMPARE(recordingTray()->contextMenu(), app->trayMenu());
        QCOMPARE(recordingTray()->toolTip(), QCoreApplication::applicationName() + " (03.00.0160)");
        QCOMPARE(menuTexts(app->trayMenu()),
                 QStringList({"Login   CTRL + ALT + SHIFT + 7", "-", "Open App Window   CTRL + ALT + SHIFT + 8", "&User Guide",
                              "&My Account", "Tutorial", "Settings", "Send feedback", "-", "About",
                              "Check for Updates...", "&Restart", "Log out", "Quit"}));
        QVERIFY(!app->openAppAction()->isEnabled());
        QVERIFY(!app->logoutAction()->isVisible());
        QVERIFY(!app->isSignedIn());
        QCOMPARE(recordingTray()->balloons.size(), 1);
        QCOMPARE(recordingTray()->balloons.first().title, QCoreApplication::applicationName());
        QCOMPARE(recordingTray()->balloons.first().text, QString("The application was started.\n"));
        QCOMPARE(recordingTray()->balloons.first().milliseconds, 10000);
        QVERIFY(!QSettings().value("ClientID").toString().isEmpty());
        // With a tray and nobody signed in, the login dialog opens.
        QVERIFY(app->loginDialog());
        QTRY_VERIFY(app->loginDialog()->isVisible());
        QCOMPARE(settings::kSystemTrayAvailable.value(), true);
        QVERIFY(settings::kEventInstall.contains());
        QVERIFY(!app->quitOnLastWindowClosed());
    }

    // Signed out, "install" cannot be delivered; it is posted again until a
    // user signs in, then delivered once.
    void signInDeliversTheInstallEventOnce()
    {
        // Several retry periods while signed out: each re-post due has come.
        for (int i = 0; i < 3; ++i)
            QVERIFY(timerOfLengthFired(Application::intervals().eventRetryMs));
        QCOMPARE(events("install").size(), 0);

        // The login dialog's one signal signs in.
        Application* app = testApplication();
        QVERIFY(app->loginDialog());
        emit app->loginDialog()->loggedIn(kDemoEmail, kDemoToken);
        app->loginDialog()->close();
        QTRY_VERIFY(!app->loginDialog());
        QVERIFY(app->isSignedIn());
        QCOMPARE(utils::authInfo(), qMakePair(kDemoEmail, kDemoToken));
        QCOMPARE(app->historyStore()->user(), kDemoEmail);
        QCOMPARE(app->searchStore()->user(), kDemoEmail);
        QCOMPARE(app->getLatexAction()->text(), QString("Get LaTeX   CTRL + ALT + SHIFT + 7"));
        QVERIFY(app->logoutAction()->isVisible());
        QCOMPARE(app->logoutAction()->text(), "Logout of " + kDemoEmail);
        QVERIFY(app->openAppAction()->isEnabled());

        QTRY_COMPARE(events("install").size(), 1);
        QTRY_COMPARE(events("initial_login").size(), 1);
        QVERIFY(!events("install").first().contains("metadata"));
        QCOMPARE(events("initial_login").first().value("metadata").toObject(),
                 QJsonObject({{"user_email", kDemoEmail}}));
        QCOMPARE(events("initial_login").first().value("platform").toString(), QString("windows"));
        QVERIFY(eventPostsSettled()); // neither is sent a second time
        QCOMPARE(events("install").size(), 1);
        QCOMPARE(events("initial_login").size(), 1);

        // A second sign-in sends no second "initial_login".
        signIn();
        QVERIFY(eventPostsSettled()); // nothing of it reaches the service
        QCOMPARE(events("initial_login").size(), 1);
        QVERIFY(settings::kEventLogin.value());
    }

    void hotkeyTexts()
    {
        Application* app = testApplication();
        settings::kEnableShortcutLatex.setValue(false);
        invoke("UpdateShortcutsGetLatexAndLogOut");
        QCOMPARE(app->getLatexAction()->text(), QString("Get LaTeX"));

        settings::kEnableShortcutLatex.setValue(true);
        app->shortcutsFilter()->unregisterAll();
        {
            OtherXClient other;
            QVERIFY(other.grab(XK_7, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("held by another program"));
            invoke("UpdateShortcutsGetLatexAndLogOut");
            QCOMPARE(app->getLatexAction()->text(), QString("Get LaTeX"));
        }
        invoke("UpdateShortcutsGetLatexAndLogOut");
        QCOMPARE(app->getLatexAction()->text(), QString("Get LaTeX   CTRL + ALT + SHIFT + 7"));

        settings::kEnableShortcutOpen.setValue(false);
        invoke("UpdateShortcutReload");
        QCOMPARE(app->openAppAction()->text(), QString("Open App Window"));
        settings::kEnableShortcutOpen.setValue(true);
        invoke("UpdateShortcutReload");
        QCOMPARE(app->openAppAction()->text(), QString("Open App Window   CTRL + ALT + SHIFT + 8"));

        // Hotkeys lost on a changed keyboard, and back on the next one.
        ShortcutsEventFilterX11* filter = app->shortcutsFilter();
        filter->unregisterHotkey(ShortcutsEventFilterX11::LatexId);
        filter->unregisterHotkey(ShortcutsEventFilterX11::ReloadId);
        emit filter->hotkeysRegrabbed();
        QCOMPARE(app->getLatexAction()->text(), QString("Get LaTeX"));
        QCOMPARE(app->openAppAction()->text(), QString("Open App Window"));
        QVERIFY(filter->registerHotkey(ShortcutsEventFilterX11::LatexId, 1 | 2 | 4, '7'));
        QVERIFY(filter->registerHotkey(ShortcutsEventFilterX11::ReloadId, 1 | 2 | 4, '8'));
        emit filter->hotkeysRegrabbed();
        QCOMPARE(app->getLatexAction()->text(), QString("Get LaTeX   CTRL + ALT + SHIFT + 7"));
        QCOMPARE(app->openAppAction()->text(), QString("Open App Window   CTRL + ALT + SHIFT + 8"));
    }

    void badge()
    {
        const QImage plain = utils::appIcon().pixmap(32).toImage();
        emit testApplication()->historyStore()->vuzasAdded();
        QVERIFY(recordingTray()->icon().pixmap(32).toImage() != plain);
        invoke("SetAppIconDefault");
        QCOMPARE(recordingTray()->icon().pixmap(32).toImage(), plain);
    }

    // The tray icon's single click opens the main window; other clicks do
    // not. A capture hides it; a cancelled one brings it back.
    void mainWindow()
    {
        Application* app = testApplication();
        QWidget* window = app->mainWindow();
        QVERIFY(window);
        window->hide();
        recordingTray()->click(QSystemTrayIcon::DoubleClick);
        recordingTray()->click(QSystemTrayIcon::Context);
        QVERIFY(!window->isVisible());
        recordingTray()->click();
        QTRY_VERIFY(window->isVisible());

        settings::kHideWindowOnCaptureStarted.setValue(true);
        invoke("MakeScreenshot");
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(!app->screenShooter()->dialogs().isEmpty());
        QTest::keyClick(app->screenShooter()->dialogs().first(), Qt::Key_Escape);
        QTRY_VERIFY(window->isVisible());
        // Gone, so that the next capture's overlay is not mistaken for it.
        QTRY_VERIFY(app->screenShooter()->dialogs().isEmpty());

        settings::kHideWindowOnCaptureStarted.setValue(false);
        invoke("MakeScreenshot");
        QVERIFY(window->isVisible());
        QTRY_VERIFY(!app->screenShooter()->dialogs().isEmpty());
        QTest::keyClick(app->screenShooter()->dialogs().first(), Qt::Key_Escape);
        QTRY_VERIFY(app->screenShooter()->dialogs().isEmpty());
        QVERIFY(window->isVisible());
        settings::kHideWindowOnCaptureStarted.setValue(true);
        window->hide();
    }

    // The cover over the main window shows only for a send of the picture
    // whose result the window will show, still open after its delay. The two delays lie far apart, so that a busy machine
    // does not change which one ends first.
    void recognitionCover_data()
    {
        QTest::addColumn<int>("overlayDelayMs");
        QTest::addColumn<int>("replyDelayMs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("slow") << 50 << 2000 << true;
        QTest::newRow("fast") << 1900 << 0 << false;
    }

    void recognitionCover()
    {
        QFETCH(int, overlayDelayMs);
        QFETCH(int, replyDelayMs);
        QFETCH(bool, shown);
        const Application::Intervals saved = Application::intervals();
        const auto restore = qScopeGuard([saved] { Application::setIntervals(saved); });
        Application::Intervals intervals = saved;
        intervals.overlayDelayMs = overlayDelayMs;
        Application::setIntervals(intervals);
        Application* app = testApplication();
        app->mainWindow()->show();
        standin::Fault slow;
        slow.delayMs = replyDelayMs;
        slow.times = 1;
        g_service->service.setFault("POST", kRecognition, slow);
        // Made on first use; every showing after that is counted.
        app->mainWindow()->setRecognitionOverlayVisible(false);
        QWidget* cover = app->mainWindow()->findChild<QWidget*>("recognitionOverlay");
        QVERIFY(cover);
        int showings = 0;
        EventCounter counter(cover, QEvent::ShowToParent, &showings);

        QVERIFY(recognize(picture(320, 40), true));
        // The cover's delay is over once this later timer has fired.
        QVERIFY(timerOfLengthFired(overlayDelayMs));
        QTRY_COMPARE_WITH_TIMEOUT(app->runningRecognitions(), 0, 10000);
        QCOMPARE(showings > 0, shown);
        QTRY_VERIFY(cover->isHidden());
        app->mainWindow()->hide();
    }

    void browserPages()
    {
        g_urls->opened.clear();
        invoke("ShowUserGuide");
        invoke("ShowMyAccount");
        QCOMPARE(g_urls->opened.size(), 2);
        QCOMPARE(g_urls->opened.at(0), QUrl("https://velquor.example/docs/quillon/windows-overview"));
        QCOMPARE(g_urls->opened.at(1),
                 QUrl::fromUserInput(g_service->service.url().toString() + "?expected_email=demo%40velquor.example"));
    }

    void contextMenu()
    {
        QStringList texts;
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                texts = menuTexts(menu);
                menu->close();
            }
        });
        QMetaObject::invokeMethod(testApplication(), "ShowContextMenu", Qt::DirectConnection,
                                  Q_ARG(QPoint, QPoint(100, 100)));
        QCOMPARE(texts, QStringList({"&Settings", "&Send Feedback", "&User Guide", "&My Account", "&Tutorial", "-",
                                     "&About", "&Check for Updates...", "&Restart", "&Logout of " + kDemoEmail,
                                     "&Quit"}));
    }

    // Scripted answers of the recognition route: what is sent, repeated,
    // logged, shown and stored.
    void recognitionDecisions_data()
    {
        QTest::addColumn<QList<standin::Fault>>("faults");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("failureLogs");
        QTest::addColumn<QString>("balloon");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("stored");

        standin::Fault drop;
        drop.dropConnection = true;
        drop.times = 2;
        QTest::newRow("two drops, then 200") << QList<standin::Fault>{drop} << 3 << 2 << QString() << QString()
                                             << true;
        drop.times = 4;
        // The last failure in words, with the service's own message when it
        // sent one.
        QTest::newRow("four drops")
            << QList<standin::Fault>{drop} << 4 << 4
            << "The connection was cut before the service's whole answer arrived. Please try again."
            << QString() << false;
        standin::Fault serverError;
        serverError.status = 500;
        serverError.errorIds = QStringList{"recognition_paused"};
        serverError.times = 4;
        QTest::newRow("four 500s with a message")
            << QList<standin::Fault>{serverError} << 4 << 4 << "Recognition paused." << QString() << false;
        standin::Fault rate;
        rate.status = 429;
        rate.body = R"({"errors":[{"id":"too_many_requests_minute","message":"Slow down."}]})";
        rate.times = 1;
        QTest::newRow("429") << QList<standin::Fault>{rate} << 1 << 0 << QString() << QString() << false;
        standin::Fault quota;
        quota.status = 403;
        quota.errorIds = QStringList{"vuza_max_limit"};
        quota.times = 1;
        QTest::newRow("403 vuza_max_limit") << QList<standin::Fault>{quota} << 1 << 0 << QString() << QString()
                                            << false;
        standin::Fault delinquent;
        delinquent.status = 403;
        delinquent.body = R"({"errors":[{"id":"delinquent_user","message":"Please pay your bill."}]})";
        delinquent.times = 1;
        QTest::newRow("delinquent") << QList<standin::Fault>{delinquent} << 1 << 0 << QString()
                                    << "Please pay your bill." << false;
        standin::Fault errorsWithVuza;
        errorsWithVuza.status = 200;
        errorsWithVuza.exactBody = true;
        errorsWithVuza.times = 1;
        errorsWithVuza.body = R"({"id":"errvuza1","latex":"x","status":"completed","created_at":"2026-01-01T10:00:00Z",)"
                              R"("modified_at":"2026-01-01T10:00:00Z","errors":[{"id":"a","message":"First."},)"
                              R"({"id":"b","message":"Second."}]})";
        QTest::newRow("200, two errors, a vuza") << QList<standin::Fault>{errorsWithVuza} << 1 << 0
                                                  << "First.\nSecond.\n" << QString() << true;
        standin::Fault errorsOnly = errorsWithVuza;
        errorsOnly.body = R"({"errors":[{"id":"a","message":"First."},{"id":"b","message":"Second."}]})";
        QTest::newRow("200, two errors, no vuza") << QList<standin::Fault>{errorsOnly} << 1 << 0
                                                   << "First.\nSecond.\n" << QString() << false;
    }

    void recognitionDecisions()
    {
        QFETCH(QList<standin::Fault>, faults);
        QFETCH(int, sends);
        QFETCH(int, failureLogs);
        QFETCH(QString, balloon);
        QFETCH(QString, box);
        QFETCH(bool, stored);

        Application* app = testApplication();
        QVERIFY(app->isSignedIn());
        for (const standin::Fault& fault : faults)
            g_service->service.setFault("POST", kRecognition, fault);
        g_service->service.clearRequests();
        const int logsBefore = remoteLogs("Recognition failed, net error: ");
        const int balloonsBefore = recordingTray()->balloons.size();
        const int countBefore = settings::kCountTakenScreenshots.value();
        const int vuzasBefore = app->historyStore()->vuzasCount();

        QVERIFY(recognize(picture(320, 40)));
        QTRY_COMPARE_WITH_TIMEOUT(recognitions().size(), sends, 10000);
        QTRY_COMPARE(app->runningRecognitions(), 0);
        // A repeat, scheduled its delay ahead, would have started by now.
        QVERIFY(timerOfLengthFired(Application::intervals().retryDelayMs));
        QCOMPARE(app->runningRecognitions(), 0);
        QCOMPARE(recognitions().size(), sends);

        const QList<standin::RecordedRequest> sent = recognitions();
        for (const standin::RecordedRequest& request : sent) {
            QVERIFY2(request.part("file") && request.part("options_json") && sent.first().part("file")
                         && sent.first().part("options_json"),
                     request.body.left(200).constData());
            QCOMPARE(request.part("file")->fileName, QString("image.jpg"));
            QCOMPARE(request.part("file")->data, sent.first().part("file")->data);
            QCOMPARE(request.part("options_json")->data, sent.first().part("options_json")->data);
        }
        QCOMPARE(settings::kCountTakenScreenshots.value(), countBefore + 1);
        QTRY_COMPARE(remoteLogs("Recognition failed, net error: "), logsBefore + failureLogs);

        if (balloon.isEmpty()) {
            QCOMPARE(recordingTray()->balloons.size(), balloonsBefore);
        } else {
            QTRY_COMPARE(recordingTray()->balloons.size(), balloonsBefore + 1);
            QCOMPARE(recordingTray()->balloons.last().text, balloon);
            QCOMPARE(recordingTray()->balloons.last().icon, QSystemTrayIcon::Warning);
            QCOMPARE(recordingTray()->balloons.last().milliseconds, 10000);
        }
        if (box.isEmpty()) {
            QVERIFY(recordedBoxes().isEmpty());
        } else {
            QCOMPARE(recordedBoxes().size(), 1);
            QCOMPARE(recordedBoxes().first().kind, messageboxes::Kind::Warning);
            QCOMPARE(recordedBoxes().first().text, box);
        }
        QCOMPARE(app->historyStore()->vuzasCount(), vuzasBefore + (stored ? 1 : 0));
    }

    void remainingVuzasAreKept()
    {
        g_service->service.clearRequests();
        QVERIFY(recognize(picture(320, 40)));
        QTRY_COMPARE(recognitions().size(), 1);
        QTRY_COMPARE(testApplication()->runningRecognitions(), 0);
        QCOMPARE(utils::userSetting().limited, quint8(1));
        QVERIFY(utils::userSetting().remainingVuzas >= 0);

        standin::Fault noCount;
        noCount.status = 200;
        noCount.exactBody = true;
        noCount.times = 1;
        noCount.body = R"({"id":"nocount1","latex":"y","status":"completed","created_at":"2026-01-01T10:00:01Z",)"
                       R"("modified_at":"2026-01-01T10:00:01Z"})";
        g_service->service.setFault("POST", kRecognition, noCount);
        // Read the setting as the vuza is stored: a sync answered later (every
        // ten seconds while the window shows) brings the list's own count.
        // The watch ends with the test, also when a check fails.
        std::optional<utils::UserSetting> whenStored;
        VuzasController* store = testApplication()->historyStore();
        QObject watch;
        connect(store, &VuzasController::vuzasCountChanged, &watch, [&] {
            if (store->findVuza("nocount1"))
                whenStored = utils::userSetting();
        });
        QVERIFY(recognize(picture(320, 40)));
        QTRY_VERIFY(whenStored.has_value());
        QCOMPARE(*whenStored, (utils::UserSetting{0, 0}));
    }

    void cancelledCaptureSendsNothing()
    {
        g_service->service.clearRequests();
        QVERIFY(!recognize(QPixmap()));
        QCOMPARE(testApplication()->runningRecognitions(), 0); // a send counts at once
        QCOMPARE(recognitions().size(), 0);
    }

    // Four files, the middle ones unreadable or claiming 40000 x 40000
    // pixels: two sends, one after the other's answer, in the order chosen,
    // and a box for each file that was not sent, saying why.
    void uploadQueue()
    {
        QTemporaryDir folder;
        const QString first = folder.filePath("first.png");
        const QString broken = folder.filePath("broken.png");
        const QString huge = folder.filePath("huge.png");
        const QString third = folder.filePath("third.jpg");
        QVERIFY(picture(400, 40).save(first));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        QVERIFY(claimedpicture::writePng(huge, 40000));
        QVERIFY(picture(400, 400, Qt::darkRed).save(third));

        QString caption, startFolder, filter;
        Application::setFileChooser([&](const QString& c, const QString& f, const QString& fi) {
            caption = c;
            startFolder = f;
            filter = fi;
            return QStringList{first, broken, huge, third};
        });
        settings::kLastOpenedFolder.setValue("/somewhere");
        standin::Fault slow;
        slow.delayMs = 2000;
        slow.status = 0;
        slow.times = 1;
        g_service->service.setFault("POST", kRecognition, slow);
        g_service->service.clearRequests();

        testApplication()->vuzaSwitch()->setSearchMode(true);
        QVERIFY(invoke("UploadVuza"));
        QVERIFY(!testApplication()->vuzaSwitch()->isSearchMode());
        QCOMPARE(caption, QString("Upload Dize"));
        // "/somewhere" does not exist: the dialog starts in Downloads or home.
        QCOMPARE(startFolder, utils::startFolder());
        QCOMPARE(filter, QString("Image files (*.jpg *.jpeg *.png)"));
        QCOMPARE(settings::kLastOpenedFolder.value(), folder.path());
        QTRY_COMPARE(recognitions().size(), 1);
        // The rest waits for the first answer, two seconds away.
        QCOMPARE(testApplication()->uploadQueue(), QStringList({broken, huge, third}));
        QCOMPARE(recognitions().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(recognitions().size(), 2, 20000);
        QVERIFY(testApplication()->uploadQueue().isEmpty());
        QCOMPARE(recordedBoxes().size(), 2);
        QCOMPARE(recordedBoxes().at(0).kind, messageboxes::Kind::Warning);
        QVERIFY2(recordedBoxes().at(0).text.startsWith(broken + " cannot be read as a picture"),
                 qPrintable(recordedBoxes().at(0).text));
        QCOMPARE(recordedBoxes().at(1).text, huge + " is refused: it is 40000 x 40000 pixels, more than the "
                                                    "50 million pixels a picture may have.");

        const QList<standin::RecordedRequest> sent = recognitions();
        QCOMPARE(QImage::fromData(sent.at(0).part("file")->data).size(), QSize(400, 40));
        QCOMPARE(QImage::fromData(sent.at(1).part("file")->data).size(), QSize(400, 400));
        Application::setFileChooser({});
    }

    // Another start of the same user knocks: a balloon with a tray, the
    // window brought forward without one.
    void knocks()
    {
        const int before = recordingTray()->balloons.size();
        for (int i = 0; i < 2; ++i) {
            const ChildResult second = ChildProcess::run("secondInstance");
            QVERIFY2(second.exitCode == 0, second.output.right(900).constData());
        }
        QTRY_COMPARE(recordingTray()->balloons.size(), before + 2);
        QCOMPARE(recordingTray()->balloons.last().text, QCoreApplication::applicationName() + " is running");
        QCOMPARE(recordingTray()->balloons.last().icon, QSystemTrayIcon::Information);
        QCOMPARE(recordingTray()->balloons.last().milliseconds, 10000);

        QLocalSocket socket;
        socket.connectToServer(singleinstance::serverPath());
        QVERIFY(socket.waitForConnected(1000));
        socket.write("0");
        QVERIFY(socket.waitForBytesWritten(1000));
        QTRY_COMPARE(recordingTray()->balloons.size(), before + 3);
        QVERIFY(!testApplication()->updateOffered());

        // Nobody would see a balloon without a tray: the window comes
        // forward instead.
        RecordingTrayIcon::trayAvailable() = false;
        testApplication()->mainWindow()->hide();
        const ChildResult third = ChildProcess::run("secondInstance");
        QVERIFY2(third.exitCode == 0, third.output.right(900).constData());
        QTRY_VERIFY(testApplication()->mainWindow()->isVisible());
        QCOMPARE(recordingTray()->balloons.size(), before + 3);
        RecordingTrayIcon::trayAvailable() = true;
        testApplication()->mainWindow()->hide();
    }

    void hotkeyHeldFirst()
    {
        QTemporaryDir home;
        const ChildResult result = ChildProcess::run("hotkeyHeldFirst", childHome(home));
        QVERIFY2(result.exitCode == 0, result.output.right(900).constData());
    }

    void startWithoutTray_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    void startWithoutTray()
    {
        QFETCH(bool, signedIn);
        QTemporaryDir home;
        QProcessEnvironment env = childHome(home);
        env.insert("TEST_SIGNED_IN", signedIn ? "1" : "0");
        const ChildResult result = ChildProcess::run("startWithoutTray", env);
        QVERIFY2(result.exitCode == 0, result.output.right(900).constData());
    }

    void captureWithoutTray_data()
    {
        QTest::addColumn<bool>("popUp");
        QTest::addColumn<bool>("refused");
        QTest::newRow("result, set not to pop up") << false << false;
        QTest::newRow("result, set to pop up") << true << false;
        QTest::newRow("refused, too many requests") << true << true;
    }

    void captureWithoutTray()
    {
        QFETCH(bool, popUp);
        QFETCH(bool, refused);
        QTemporaryDir home;
        QProcessEnvironment env = childHome(home);
        env.insert("TEST_POP_UP", popUp ? "1" : "0");
        env.insert("TEST_REFUSED", refused ? "1" : "0");
        const ChildResult result = ChildProcess::run("captureWithoutTray", env);
        QVERIFY2(result.exitCode == 0, result.output.right(900).constData());
    }

    void authInfoAtStart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("both") << kDemoEmail + "|" + kDemoToken << true;
        QTest::newRow("empty token") << kDemoEmail + "|" << false;
    }

    void authInfoAtStart()
    {
        QFETCH(QString, stored);
        QFETCH(bool, signedIn);
        QTemporaryDir home;
        QProcessEnvironment env = childHome(home);
        env.insert("TEST_AUTH_INFO", stored);
        env.insert("TEST_SIGNED_IN", signedIn ? "1" : "0");
        const ChildResult result = ChildProcess::run("authInfoAtStart", env);
        QVERIFY2(result.exitCode == 0, result.output.right(900).constData());
    }

    void setVersion()
    {
        QTemporaryDir home;
        const ChildResult result =
            ChildProcess::run("setVersion", childHome(home), 60000, QStringList{"-set_version", "9.8.7"});
        QVERIFY2(result.exitCode == 0, result.output.right(900).constData());
    }

    void restart_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("restartedWith");
        QTest::addColumn<bool>("startFails");
        // The arguments of every exit code are the restart table's; this is
        // the whole way through run().
        QTest::newRow("silent restart") << "SilentRestart" << QStringList{"-startup"}
                                        << "-startup --hide-start-balloon" << false;
        QTest::newRow("restart, the new start fails") << "Restart" << QStringList{} << "" << true;
    }

    void restart()
    {
        QFETCH(QString, slot);
        QFETCH(QStringList, arguments);
        QFETCH(QString, restartedWith);
        QFETCH(bool, startFails);
        QTemporaryDir home;
        QProcessEnvironment env = childHome(home);
        env.insert("TEST_RESTART_SLOT", slot);
        env.insert("TEST_RESTART_ARGUMENTS", restartedWith);
        env.insert("TEST_RESTART_FAILS", startFails ? "1" : "0");
        const ChildResult result = ChildProcess::run("restart", env, 60000, arguments);
        QVERIFY2(result.exitCode == 0, result.output.right(900).constData());
        QCOMPARE(result.output.contains("[Application] Could not start"), startFails);
    }

    void outOfReachGateway_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::newRow("host not found") << "http://velquor-gateway.invalid";
        // Port 9 (discard) listens nowhere here.
        QTest::newRow("connection refused") << "http://127.0.0.1:9";
    }

    void outOfReachGateway()
    {
        QFETCH(QString, gateway);
        QTemporaryDir home;
        QProcessEnvironment env = childHome(home);
        env.insert("VELQUOR_GATEWAY_URL", gateway);
        const ChildResult result = ChildProcess::run("outOfReachGateway", env);
        QVERIFY2(result.exitCode == 0, result.output.right(900).constData());
    }

    // A sign-out, or a sign-in of another account, while a picture is with
    // the service or waits to be sent again: its answer lands nowhere and
    // it is never sent with the next account's token.
    void signOutDuringRecognition_data()
    {
        QTest::addColumn<bool>("waitingToRepeat");
        QTest::addColumn<bool>("otherSignsIn");
        QTest::newRow("with the service, sign-out") << false << false;
        QTest::newRow("with the service, another account") << false << true;
        QTest::newRow("waiting to repeat, sign-out") << true << false;
        QTest::newRow("waiting to repeat, another account") << true << true;
    }

    void signOutDuringRecognition()
    {
        QFETCH(bool, waitingToRepeat);
        QFETCH(bool, otherSignsIn);
        Application* app = testApplication();
        QVERIFY(app->isSignedIn());
        app->mainWindow()->hide();
        const Application::Intervals saved = Application::intervals();
        const auto restore = qScopeGuard([saved] {
            Application::setIntervals(saved);
            g_service->service.clearFaults();
            testApplication()->mainWindow()->hide();
            signIn();
        });
        Application::Intervals intervals = saved;
        intervals.retryDelayMs = 1500;
        Application::setIntervals(intervals);
        standin::Fault fault;
        fault.times = 1;
        fault.dropConnection = waitingToRepeat;
        fault.delayMs = waitingToRepeat ? 0 : 1500;
        g_service->service.setFault("POST", kRecognition, fault);
        g_service->service.clearRequests();
        const int balloonsBefore = recordingTray()->balloons.size();
        // Answers of the recognition route that reached the application.
        int answers = 0;
        QObject context;
        connect(VelquorAPI::Provider::instance()->networkAccessManager(), &QNetworkAccessManager::finished, &context,
                [&answers](QNetworkReply* reply) { answers += reply->url().path() == kRecognition ? 1 : 0; });

        QVERIFY(recognize(picture(320, 40)));
        QTRY_COMPARE(recognitions().size(), 1);
        if (waitingToRepeat)
            QTRY_COMPARE(app->waitingRepeats(), 1);
        invoke("LogOut");
        if (otherSignsIn)
            QVERIFY(QMetaObject::invokeMethod(app, "OnLoggedIn", Qt::DirectConnection, Q_ARG(QString, kOtherEmail),
                                              Q_ARG(QString, kOtherToken)));
        QCOMPARE(app->runningRecognitions(), 0);
        QCOMPARE(app->waitingRepeats(), 0);

        if (waitingToRepeat) {
            // The repeat's time has come: a repeat would be on its way now.
            QVERIFY(timerOfLengthFired(Application::intervals().retryDelayMs));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 10000);
        }
        QCOMPARE(app->runningRecognitions(), 0);
        QCOMPARE(app->waitingRepeats(), 0);
        QCOMPARE(recognitions().size(), 1);
        QCOMPARE(recognitions().first().header("Authorization"), "Bearer " + kDemoToken.toUtf8());
        QCOMPARE(app->historyStore()->user(), otherSignsIn ? kOtherEmail : QString());
        QCOMPARE(app->historyStore()->vuzasCount(), 0);
        QVERIFY(!app->mainWindow()->isVisible());
        QCOMPARE(recordingTray()->balloons.size(), balloonsBefore);
        QVERIFY(recordedBoxes().isEmpty());
    }

    // Signing out: the "logout" event goes with the old token, the tray
    // reads "Login", and a second log-out changes nothing.
    void logOut()
    {
        Application* app = testApplication();
        QVERIFY(app->isSignedIn());
        invoke("LogOut");
        QVERIFY(!app->isSignedIn());
        QCOMPARE(utils::authInfo(), qMakePair(QString(), QString()));
        QCOMPARE(app->historyStore()->user(), QString());
        QCOMPARE(app->searchStore()->user(), QString());
        QCOMPARE(app->getLatexAction()->text(), QString("Login   CTRL + ALT + SHIFT + 7"));
        QVERIFY(!app->logoutAction()->isVisible());
        QVERIFY(!app->openAppAction()->isEnabled());
        QVERIFY(app->loginDialog());
        QPointer<LoginDialog> first = app->loginDialog();
        invoke("LogOut");
        QVERIFY(!app->isSignedIn());
        QCOMPARE(app->loginDialog(), first.data());
        int shown = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            shown += qobject_cast<LoginDialog*>(widget) && widget->isVisible() ? 1 : 0;
        QCOMPARE(shown, 1);
        QVERIFY(!app->mainWindow()->isVisible());

        // Feedback needs a user: the box stands above the login dialog.
        invoke("SendFeedbackClicked");
        QCOMPARE(recordedBoxes().size(), 1);
        QCOMPARE(recordedBoxes().first().kind, messageboxes::Kind::Information);
        QCOMPARE(recordedBoxes().first().parent, static_cast<QWidget*>(first.data()));
        QVERIFY(recordedBoxes().first().text.startsWith("Please log in to send us feedback.\r\n"));

        // The capture entry asks for a sign-in.
        first->close();
        QTRY_VERIFY(!app->loginDialog());
        app->getLatexAction()->trigger();
        QVERIFY(app->loginDialog());
        QTRY_VERIFY(app->loginDialog()->isVisible());

        QTRY_VERIFY([] {
            for (const standin::RecordedRequest& request : g_service->service.requests("POST", "/v1/logs")) {
                for (const QJsonValue& entry : request.json().value("logs").toArray()) {
                    if (entry.toObject().value("event").toString() == "logout")
                        return request.header("Authorization") == "Bearer " + kDemoToken.toUtf8();
                }
            }
            return false;
        }());

        // Capture while signed out sends nothing.
        g_service->service.clearRequests();
        invoke("MakeScreenshot");
        // A capture asked for would have started by now.
        QVERIFY(timerOfLengthFired(Application::intervals().captureDelayMs));
        QVERIFY(app->screenShooter()->dialogs().isEmpty());
        QCOMPARE(recognitions().size(), 0);
    }

    // A sign-out asks the service nothing that needs a token (the PDF list,
    // the account): what it sent went with the token signed in until then.
    // The next sign-in's PDF list, sent after it, marks the end.
    void signOutAsksNothingWithoutAToken()
    {
        QVERIFY(testApplication()->isSignedIn());
        g_service->service.clearRequests();
        invoke("LogOut");
        g_service->service.clearFaults();
        signIn();
        QTRY_VERIFY(!g_service->service.requests("GET", "/v1/pdfs").isEmpty());
        for (const standin::RecordedRequest& request : g_service->service.requests()) {
            if (request.path.startsWith("/v1/") || request.path.startsWith("/v4/"))
                QVERIFY2(request.header("Authorization") == "Bearer " + kDemoToken.toUtf8(),
                         qPrintable(request.method + " " + request.path + " with \""
                                    + QString::fromUtf8(request.header("Authorization")) + "\""));
        }
    }

    // The service refusing the token while the vuza list syncs signs out.
    void forbiddenSignsOut()
    {
        standin::Fault refused;
        refused.status = 401;
        refused.errorIds = QStringList{"unauthorized"};
        g_service->service.setFault("GET", "/v1/vuzas", refused);
        signIn();
        QVERIFY(testApplication()->isSignedIn());
        QTRY_VERIFY_WITH_TIMEOUT(!testApplication()->isSignedIn(), 15000);
        QCOMPARE(utils::authInfo().second, QString());
        QVERIFY(testApplication()->loginDialog());
        g_service->service.clearFaults();
    }
    // The settings dialog: one at a time, the hotkeys released while it is
    // open and registered again by its closing signals.
    void settingsDialog()
    {
        Application* app = testApplication();
        QVERIFY(app->shortcutsFilter()->isRegistered(ShortcutsEventFilterX11::LatexId));
        QVERIFY(QMetaObject::invokeMethod(app, "ShowSettings", Qt::DirectConnection, Q_ARG(int, 2)));
        QCOMPARE(shownWindows<SettingsDialog>().count(), 1);
        QPointer<SettingsDialog> dialog = shownWindows<SettingsDialog>().first();
        QCOMPARE(dialog->findChild<QTabWidget*>("image_tab")->currentIndex(), 2);
        for (int id : {ShortcutsEventFilterX11::LatexId, ShortcutsEventFilterX11::ReloadId,
                       ShortcutsEventFilterX11::MarkdownEditId, ShortcutsEventFilterX11::LatexEditId})
            QVERIFY(!app->shortcutsFilter()->isRegistered(id));
        QVERIFY(!app->isIdle());

        QVERIFY(QMetaObject::invokeMethod(app, "ShowSettings", Qt::DirectConnection, Q_ARG(int, 0)));
        QCOMPARE(shownWindows<SettingsDialog>(), QList<SettingsDialog*>{dialog.data()});

        dialog->cancelSettings();
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(app->shortcutsFilter()->isRegistered(ShortcutsEventFilterX11::LatexId));
        QVERIFY(app->shortcutsFilter()->isRegistered(ShortcutsEventFilterX11::ReloadId));
    }

    void tutorialAndFeedbackDialogs()
    {
        invoke("ShowTutorial");
        invoke("ShowTutorial");
        QCOMPARE(shownWindows<TutorialDialog>().count(), 1);
        QVERIFY(!testApplication()->isIdle());
        delete shownWindows<TutorialDialog>().first();

        invoke("SendFeedbackClicked");
        invoke("SendFeedbackClicked");
        QCOMPARE(shownWindows<FeedbackDialog>().count(), 1);
        QVERIFY(!testApplication()->isIdle());
        delete shownWindows<FeedbackDialog>().first();
        QVERIFY(recordedBoxes().isEmpty());
    }
};

VELQUOR_APPLICATION_TEST_MAIN(TestApplication)
#include "tst_application.moc"
