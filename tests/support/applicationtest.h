#pragma once

// Runs the application object of the process in a test: the test
// executable builds `Application` in place of a plain QApplication and the
// tests run inside `Application::run`'s event loop, after its start-up and
// before its shutdown. Only for tests that link the application library.
//
//   class TestThing : public QObject {
//       Q_OBJECT
//   public:
//       static void beforeRun(); // settings, seams; runs before Application::run
//   private slots: ...
//   };
//   VELQUOR_APPLICATION_TEST_MAIN(TestThing)

#include "apihandler.h"
#include "application.h"
#include "childprocess.h"
#include "messageboxes.h"
#include "metatypes.h"
#include "provider.h"
#include "resourcesinit.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "shortcut.h"
#include "sitehostrewriter.h"
#include "standinservice.h"
#include "testenvironment.h"
#include "trayicon.h"
#include "updatecontroller.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QtTest>

// A tray icon that records what it was asked to do; tests decide whether a
// system tray is there.
class RecordingTrayIcon : public TrayIcon
{
public:
    struct Balloon
    {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon;
        int milliseconds;
    };

    explicit RecordingTrayIcon(QObject* parent = nullptr) : TrayIcon(parent) { last() = this; }
    ~RecordingTrayIcon() override
    {
        if (last() == this)
            last() = nullptr;
    }

    // Installs the factory and the availability check; `available` can be
    // changed later through trayAvailable().
    static void install(bool available)
    {
        trayAvailable() = available;
        TrayIcon::setFactory([](QObject* parent) { return new RecordingTrayIcon(parent); });
        TrayIcon::setAvailabilityCheck([] { return trayAvailable(); });
    }
    static bool& trayAvailable()
    {
        static bool available = true;
        return available;
    }
    static RecordingTrayIcon*& last()
    {
        static RecordingTrayIcon* icon = nullptr;
        return icon;
    }

    void setContextMenu(QMenu* menu) override { m_menu = menu; }
    QMenu* contextMenu() const override { return m_menu; }
    void setIcon(const QIcon& icon) override
    {
        m_icon = icon;
        ++iconChanges;
    }
    QIcon icon() const override { return m_icon; }
    void setToolTip(const QString& tip) override { m_toolTip = tip; }
    QString toolTip() const override { return m_toolTip; }
    void setVisible(bool visible) override
    {
        m_visible = visible;
        if (onVisibility)
            onVisibility(visible);
    }
    bool isVisible() const override { return m_visible; }
    void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                     int milliseconds) override
    {
        balloons.append(Balloon{title, text, icon, milliseconds});
    }

    // A click on the icon or on the last balloon.
    void click(QSystemTrayIcon::ActivationReason reason = QSystemTrayIcon::Trigger) { emit activated(reason); }
    void clickBalloon() { emit messageClicked(); }

    QList<Balloon> balloons;
    int iconChanges = 0;
    std::function<void(bool)> onVisibility;

private:
    QMenu* m_menu = nullptr;
    QIcon m_icon;
    QString m_toolTip;
    bool m_visible = false;
};

// The updater of an application under test checks nothing by itself, starts
// no program and never quits the test's event loop; what a test has it fetch
// from the web site goes to a closed local port. Tests that exercise it
// replace these in beforeRun().
inline void setQuietUpdaterDefaults(QObject* owner)
{
    UpdateController::Options updates;
    updates.timings.firstCheckMs = -1;
    updates.network = new SiteHostRewriter(QUrl(QStringLiteral("http://127.0.0.1:1")), owner);
    updates.launcher = [](const QString&, const QStringList&) { return false; };
    updates.quit = [] {};
    UpdateController::setDefaultOptions(updates);
}

inline Application* testApplication()
{
    return static_cast<Application*>(QCoreApplication::instance());
}

inline RecordingTrayIcon* recordingTray()
{
    return static_cast<RecordingTrayIcon*>(testApplication()->trayIcon());
}

// A menu's entries as texts, "-" for a separator.
inline QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The in-process stand-in of an application test process (the test and
// its child cases alike), the program's service addresses pointed at it.
struct ApplicationTestService
{
    standin::ServiceState state;
    standin::StandinService service;

    enum class Addresses { Set, KeepGiven };

    // Starts the service; with KeepGiven, addresses the environment already
    // names (a child case's own) stay.
    void start(Addresses addresses = Addresses::Set)
    {
        standin::registerServiceRoutes(service, state);
        if (!service.start(0))
            qFatal("the stand-in service did not start");
        // The service's threads must not outlive what they use at exit.
        static ApplicationTestService* started = nullptr;
        started = this;
        qAddPostRoutine([] { started->service.stop(); });
        const QByteArray url = service.url().toString().toUtf8();
        for (const char* name : {"VELQUOR_GATEWAY_URL", "VELQUOR_ACCOUNTS_URL"})
            if (addresses == Addresses::Set || !qEnvironmentVariableIsSet(name))
                qputenv(name, url);
        setNetworkAvailabilityCheck([] { return true; });
    }
};

// The application's timers as the tests of the capture flow shorten them:
// a capture starts at once, the cover shows after 300 ms, a failed send and
// a milestone event go again after 40 ms.
inline Application::Intervals shortIntervals()
{
    Application::Intervals intervals;
    intervals.captureDelayMs = 10;
    intervals.overlayDelayMs = 300;
    intervals.retryDelayMs = 40;
    intervals.eventRetryMs = 40;
    return intervals;
}

// Hotkeys of the test's own, Ctrl+Alt+Shift with these keys: tests of other
// folders share the X display and grab the default combinations.
inline void useOwnShortcuts(Qt::Key latex, Qt::Key reload, Qt::Key markdownEdit, Qt::Key latexEdit)
{
    const int mods = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    utils::shortcuts::setLatexShortcut({mods, latex});
    utils::shortcuts::setReloadShortcut({mods, reload});
    utils::shortcuts::setMarkdownEditShortcut({mods, markdownEdit});
    utils::shortcuts::setLatexEditShortcut({mods, latexEdit});
}

// The message boxes the application asked for, recorded instead of shown.
struct RecordedBox
{
    messageboxes::Kind kind;
    QWidget* parent;
    QString title;
    QString text;
};

inline QList<RecordedBox>& recordedBoxes()
{
    static QList<RecordedBox> boxes;
    return boxes;
}

inline void recordMessageBoxes()
{
    messageboxes::setHandler([](messageboxes::Kind kind, QWidget* parent, const QString& title, const QString& text) {
        recordedBoxes().append(RecordedBox{kind, parent, title, text});
    });
}

#define VELQUOR_APPLICATION_TEST_MAIN(TestClass)                                         \
    int main(int argc, char** argv)                                                      \
    {                                                                                    \
        TestEnvironment::prepare(argv[0]);                                               \
        metatypes::registerValueTypes();                                                 \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                      \
        VelquorAPI::Provider::instance();                                                \
        Application app(argc, argv);                                                     \
        TestEnvironment::setApplicationNames();                                          \
        resources::initialize();                                                         \
        if (!ChildProcess::requestedCase().isEmpty())                                    \
            return ChildProcess::runRequestedCase();                                     \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                         \
        setQuietUpdaterDefaults(&app);                                                   \
        TestClass::beforeRun();                                                          \
        int testResult = 1;                                                              \
        bool testsRan = false;                                                           \
        QTimer::singleShot(0, &app, [&] {                                                \
            TestClass test;                                                              \
            QTEST_SET_MAIN_SOURCE_PATH                                                   \
            testResult = QTest::qExec(&test, argc, argv);                                \
            testsRan = true;                                                             \
            QCoreApplication::exit(0);                                                   \
        });                                                                              \
        const int runResult = app.run();                                                 \
        if (!testsRan) {                                                                 \
            fprintf(stderr, "the application ended (%d) before its tests ran\n", runResult); \
            return 1;                                                                    \
        }                                                                                \
        return testResult;                                                               \
    }
