#pragma once

#include "standinservice.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

class SharedMemoryReader;

struct xcb_connection_t;

// The built program as a person meets it, for one test at a time: an X
// display of its own (Xvfb) with a window manager (openbox) and, when asked,
// a tray host (trayer); the stand-in service as the program `velquor-standin`
// (its request record and outbox read over its "/standin/" routes); the
// `velquor` executable in a home of its own (settings, data, logs, runtime
// folder), with the environment scripts/run gives it. Everything is driven
// from outside: xdotool for keys, clicks, drags and window look-ups, xclip
// for the clipboard, the accessibility bus for finding a widget by what it
// shows, ImageMagick for screenshots and pictures on the desktop.
//
// Every wait is on a condition with a bound. When the test function has
// failed, the destructor prints the program's output and log files, the
// stand-in's output and its request record, and keeps a screenshot.
//
//   EndToEnd e2e({/*tray*/ true});
//   QVERIFY(e2e.isUp());
//   e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
//   QVERIFY(e2e.start());
//   QVERIFY(e2e.waitForLog("Send event: install"));
class EndToEnd
{
public:
    static const QString kDemoEmail;
    static const QString kDemoPassword; // every account of velquor-standin has it
    static const QString kDemoToken;
    static const QString kMfaEmailAccount; // signs in with an e-mailed code
    static const QString kWindowTitle;     // the application's name: every window title starts with it
    static const QString kMainWindowTitle; // the main window's title starts with this

    struct Options
    {
        bool tray = false;
        QSize screen = QSize(1920, 1080);
        bool accessibility = true; // a session bus with the accessibility bus, for findWidget
    };

    EndToEnd();
    explicit EndToEnd(const Options& options);
    ~EndToEnd();
    EndToEnd(const EndToEnd&) = delete;
    EndToEnd& operator=(const EndToEnd&) = delete;

    // The display, the window manager (the tray host) and the stand-in are up.
    bool isUp() const;
    QString display() const { return m_display; }
    QSize screenSize() const { return m_options.screen; }

    // ---- waiting ------------------------------------------------------
    // Waits until the condition holds, at most timeoutMs; on time-out logs
    // what was awaited and saves a screenshot named after it.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs, const QString& what);

    // ---- the stand-in service ----------------------------------------------
    QUrl standinUrl() const { return m_standinUrl; }
    // Its record, oldest first; method and path (exact) narrow it when given.
    QList<standin::RecordedRequest> requests(const QString& method = QString(), const QString& path = QString());
    // Waits until at least `count` such requests are in the record; returns them.
    QList<standin::RecordedRequest> waitForRequests(const QString& method, const QString& path, int count = 1,
                                                    int timeoutMs = 30000);
    // The mails the stand-in "sent", oldest first: objects with "to", "kind",
    // "subject", "code" and "link".
    QJsonArray outbox();
    // Waits for a mail of this kind to this address; returns its code.
    QString waitForMailCode(const QString& to, const QString& kind = QStringLiteral("mfa_code"),
                            int timeoutMs = 30000);
    // A request to the stand-in's own helper routes ("/standin/..."): the
    // status, and the body into `reply`.
    int standinRequest(const QByteArray& method, const QString& path, const QByteArray& body = QByteArray(),
                       QByteArray* reply = nullptr, const QString& token = QString());
    // A fault of the stand-in's routes ("/standin/faults": "method", "path"
    // pattern, "status", "errors", "drop", "delay_ms", "times"); false when
    // it refused it. clearStandinFaults ends every fault.
    bool setStandinFault(const QJsonObject& fault);
    bool clearStandinFaults();
    // Adds a vuza to the account of the token, as the service holds it
    // ("/standin/vuzas": "latex", "text", "created_at", "rendered_color",
    // ...); the vuza as stored, empty when refused.
    QJsonObject addStandinVuza(const QJsonObject& vuza, const QString& token = kDemoToken);

    // Sends a recorded request to the stand-in once more, as the program
    // sent it (method, path, query, body and its authorization, accept and
    // content-type headers): the status, and what the stand-in serves for
    // it (the whole body; an event stream as it came) into `reply`.
    int sendAgain(const standin::RecordedRequest& request, QByteArray* reply = nullptr);

    // Signs in through the login dialog on show, as a person does: the
    // e-mail and the password typed into their fields, "Log in", and for an
    // account with an e-mailed code the code from the stand-in's outbox typed
    // digit by digit, then "Continue". Waits until the dialog has gone.
    bool signInThroughDialog(const QString& email, const QString& password);

    // ---- the program ---------------------------------------------------
    QString home() const { return m_home.path(); }
    QString settingsFile() const;
    // Writes a setting of the program (before it starts, or while it is down).
    void setSetting(const QString& key, const QVariant& value);
    QVariant setting(const QString& key) const;
    // Starts the program signed in as this user ("AuthInfo": e-mail, token).
    void signIn(const QString& email, const QString& token);
    // Waits until the program has saved a sign-in of this user; its token,
    // or an empty string when none came in time.
    QString waitForSignIn(const QString& email, int timeoutMs = 20000);
    // The environment the program runs with (scripts/run's, on this display).
    QProcessEnvironment programEnvironment() const { return m_programEnv; }
    void setProgramEnvironment(const QString& name, const QString& value);

    // The desktop's opener (what QDesktopServices hands files, folders and
    // web addresses to): a fake `xdg-open` first in the program's PATH that
    // opens nothing and writes each address it is given as a line into a
    // file. Call before start().
    bool fakeDesktopOpener();
    // The addresses handed to the fake opener so far, oldest first.
    QStringList openedAddresses() const;
    // Waits until at least `count` addresses were handed over; returns them.
    QStringList waitForOpenedAddresses(int count = 1, int timeoutMs = 30000);

    // The executable started: the one built here, or the one
    // VELQUOR_E2E_PROGRAM names.
    static QString programPath();
    // Starts the program and waits until its start-up is over (it listens
    // as the one instance, its tray icon, hotkeys and hidden window are up).
    bool start(const QStringList& arguments = QStringList());
    // Another start in the same home while the first runs: its exit code
    // (-1 when it crashed or did not end within the bound).
    int startAgain(const QStringList& arguments = QStringList(), int timeoutMs = 60000);
    bool isRunning() const;
    qint64 programPid() const;
    // The web engine's renderer processes of the program (its descendants
    // started as "--type=renderer").
    QList<qint64> rendererPids() const;
    // Waits for the program to end; its exit code, -1 when it crashed or
    // hung (0 for an instance followed after a restart: not a child here).
    int waitForExit(int timeoutMs = 30000);
    // Asks the program to quit through its hidden window (as the
    // installer does) and waits for it to end; false if it had to be killed.
    bool quit(int timeoutMs = 30000);
    // The program restarted itself: waits until the old process has ended
    // and a new instance is up, and drives that one from then on.
    bool followRestart(int timeoutMs = 60000);
    // An instance started by something else than start() (scripts/run, in
    // this home and on this display): waits until it is up (its hidden
    // window shows) and drives that one from then on.
    bool adoptRunningInstance(int timeoutMs = 60000);
    // How many instances of the program run on this display (each has
    // one hidden window).
    int instanceCount() const;
    // Captures a region of the screen as a person does: the hotkey, the
    // selection overlay, a drag from the region's top left corner to its
    // bottom right one. The picture upload the stand-in got next (a request
    // without a method when none came).
    standin::RecordedRequest captureByHotkey(const QRect& region, const QString& keys = QStringLiteral("ctrl+alt+m"));

    // Everything in the program's log files so far (every file of every run).
    QByteArray log() const;
    // Waits for a text in the log files, found after the position `from`
    // (the size of log() earlier: to wait for a new line).
    bool waitForLog(const QByteArray& text, int timeoutMs = 40000, int from = 0);
    // The program's standard output and error so far (of every start).
    QByteArray programOutput() const;

    // ---- X: windows, keys and the pointer -------------------------------------
    // Runs a program on this display; its exit code (-1: crashed or hung),
    // standard output (and error) into `output`.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
            int timeoutMs = 30000) const;
    bool xdotool(const QStringList& arguments) const;
    // Visible windows whose title matches the regular expression, of the program's
    // class ("velquor") or of every class when `anyClass`.
    QList<qulonglong> windows(const QString& titlePattern, bool anyClass = false) const;
    // Waits for one such window; 0 on time-out.
    qulonglong waitForWindow(const QString& titlePattern, int timeoutMs = 30000);
    bool waitForNoWindow(const QString& titlePattern, int timeoutMs = 30000);
    // Waits for the capture's selection overlay: a window of the program
    // covering the whole screen.
    bool waitForSelectionOverlay(int timeoutMs = 30000);
    QString windowTitle(qulonglong window) const;
    QRect windowGeometry(qulonglong window) const; // frame excluded, screen coordinates
    qulonglong activeWindow() const;
    QString activeWindowTitle() const;
    bool waitForActiveWindow(const QString& titlePattern, int timeoutMs = 30000);
    bool activate(qulonglong window);
    // Keys as xdotool names them ("ctrl+alt+m", "Return", "Escape").
    bool key(const QString& keys);
    // Types the text one key at a time into the focused widget.
    bool type(const QString& text);
    bool click(const QPoint& screenPoint, int button = 1);
    bool doubleClick(const QPoint& screenPoint);
    // Turns the mouse wheel over a point: `clicks` steps down, or up when
    // negative.
    bool wheel(const QPoint& at, int clicks);
    // Presses at `from`, moves through `via`, releases at `to`.
    bool drag(const QPoint& from, const QPoint& to, const QList<QPoint>& via = QList<QPoint>());
    // Whether some program holds this key combination ("ctrl+alt+m") as a
    // global hotkey: another client's grab of it on this display is refused.
    bool isHotkeyTaken(const QString& keys) const;

    // ---- widgets, found as a screen reader finds them -----------------------
    // One accessible object of the program's windows: its role name as the
    // accessibility bus gives it ("push button", "text", "label", ...), its
    // name (the text a button or label shows), its description (tooltip),
    // its text (what a field holds), and where it is on the screen.
    struct Widget
    {
        QString role;
        QString name;
        QString description;
        QString text;
        double value = 0;   // a scroll bar's or slider's value
        double maximum = 0; // and its largest
        QRect rect;
        QRect visibleRect; // the part its window and scroll areas leave on show
        bool showing = false;
        bool enabled = false;
        bool focused = false;
        int window = -1; // widgets() index of its top-level window (its own for a window)
        // The middle of what is on show of it (of all of it when nothing is).
        QPoint center() const { return visibleRect.isEmpty() ? rect.center() : visibleRect.center(); }
        // Some of it is on show, not scrolled away.
        bool onScreen() const { return !visibleRect.isEmpty(); }
        bool isNull() const { return rect.isNull(); }
    };
    // Every showing widget of the program's windows, in tree order.
    QList<Widget> widgets();
    // The same as lines of text, for a person reading a test's output.
    QString describeWidgets();
    // Waits for a showing widget with this role whose name, description or
    // text matches the pattern; a null widget on time-out.
    Widget waitForWidget(const QString& role, const QString& namePattern, int timeoutMs = 30000);
    // Clicks the centre of such a widget when it appears.
    bool clickWidget(const QString& role, const QString& namePattern, int timeoutMs = 30000);
    // Clicks such a widget where it is now until a window with this title
    // shows, at most three times: a window that still takes its size may
    // move the widget away from under the first click.
    bool clickWidgetUntilWindow(const QString& role, const QString& namePattern, const QString& titlePattern);
    // Waits until such a widget shows at the same place in two reads in a
    // row (a page that is still laying itself out moves its widgets), and
    // returns it; a null widget on time-out.
    Widget waitForSettledWidget(const QString& role, const QString& namePattern, int timeoutMs = 30000);
    // Clicks the centre of such a widget once it has settled.
    bool clickSettledWidget(const QString& role, const QString& namePattern, int timeoutMs = 30000);
    // Clicks such a widget (once settled) until what the click leads to
    // holds: a click that a busy program lost is made again, at most
    // `attempts` times, each awaited for `effectMs`.
    bool clickWidgetUntil(const QString& role, const QString& namePattern, const std::function<bool()>& effect,
                          const QString& what, int attempts = 3, int effectMs = 20000);
    // A copyable row of the vuza view: its one-line field (what it shows)
    // and the copy button beside it.
    struct CopyRow
    {
        Widget field;
        Widget copyButton;
    };
    // The rows on show, top to bottom: each one-line field with a push
    // button right of it on the same line (the first of them is the copy
    // button). Rows scrolled out of their area are there too, not onScreen().
    QList<CopyRow> copyRows();
    // Waits until the rows have stopped moving (a result's page fills in
    // after it shows: two reads in a row alike), and one of them shows
    // `shown` when given (the rows of the result just come, not of the one
    // before), and returns them.
    QList<CopyRow> waitForSettledRows(int minimum = 1, int timeoutMs = 30000, const QString& shown = QString());
    // The rows show before an equation's result is drawn; its window takes
    // the drawing's size once the result's other formats (Copy MS Word) have
    // come, and the rows move with it. Waits until it has.
    bool waitForEquationWindowSettled(int timeoutMs = 60000);
    // Opens the tray icon's menu (a right click on the tray host's one
    // icon) and waits until it shows.
    bool openTrayMenu();
    // Opens the tray menu and chooses an entry with the keyboard, as a
    // person who knows the menu does: the keys ("Up" from the top goes
    // round to the last entry, "Quit"), then Return. The menu's popup is
    // out of the accessibility tree's reach, so its texts are not read here.
    bool chooseTrayMenuEntry(const QStringList& keys);
    // Where the tray host shows the program's icon.
    QPoint trayIconPosition() const;
    // Waits for a showing widget with this role whose name, description or
    // text matches the pattern, on the line of another one (the first
    // matching anchorRole and anchorPattern): its middle within the
    // anchor's height, right of the anchor's left edge. A null widget on
    // time-out.
    Widget waitForWidgetBeside(const QString& anchorRole, const QString& anchorPattern, const QString& role,
                               const QString& namePattern, int timeoutMs = 30000);

    // ---- the clipboard, as another program reads it --------------------------
    QStringList clipboardTargets() const;
    QByteArray clipboard(const QString& target = QStringLiteral("UTF8_STRING")) const;
    // Puts a text of the test on the clipboard (held by xclip), so the
    // program's next copy shows as a change.
    bool setClipboard(const QByteArray& text);
    // Waits until the clipboard's content for the target differs from `before`.
    QByteArray waitForClipboardChange(const QByteArray& before,
                                      const QString& target = QStringLiteral("UTF8_STRING"), int timeoutMs = 15000);
    // Clicks a copy button at `button` and returns what the program then
    // put on the clipboard for the target (empty when nothing came). A text
    // of the test's own goes on the clipboard first, so a copy that does
    // nothing is never taken for one that worked. The bound is generous: on
    // a busy machine the program may answer its accessibility calls first.
    QByteArray copyWith(const QPoint& button, const QString& target = QStringLiteral("UTF8_STRING"),
                        int timeoutMs = 60000);

    // ---- what a person sees ---------------------------------------------------
    // Saves the whole screen as <build>/tests/e2e/screenshots/<test>-<name>.png.
    QString screenshot(const QString& name) const;
    // The screen, or a part of it, as it is now (read from the X server).
    QImage grabScreen(const QRect& area = QRect()) const;
    // Shows the picture on the desktop (the root window's background) with
    // its top left corner at `at`; the rest stays white.
    bool showOnDesktop(const QImage& picture, const QPoint& at = QPoint(0, 0));

    // The folder of screenshots and other files a person may look at.
    static QString outputFolder();

private:
    bool startDisplay();
    // Waits for the first line a started helper prints; false when it ended
    // before or printed none in time.
    bool readFirstLine(QProcess& process, const QString& what, QByteArray* line);
    // Starts a helper of the desktop until it is `ready`: one that ends or
    // is not ready within a minute is said so and started again, three
    // times at most.
    bool startUntilReady(QProcess& process, const QString& program, const QStringList& arguments,
                         const std::function<bool()>& ready);
    bool startAccessibility();
    bool startStandin();
    void stopProcess(QProcess& process, int timeoutMs = 3000);
    void printDiagnostics();
    QString testName() const;
    QString outputFile() const;
    // Says how the program ended when it did before it was up; false.
    bool reportEnded(const QString& when);
    QList<qulonglong> hiddenWindows() const;
    // Waits for an instance whose pid is not `other` to show its hidden
    // window, and drives it from then on.
    bool adoptInstanceOtherThan(qint64 other, int timeoutMs);
    QString openedAddressesFile() const;

    Options m_options;
    QString m_display;
    QProcessEnvironment m_displayEnv;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QProcess m_tray;
    QProcess m_dbus;
    QProcess m_busLauncher;
    QString m_a11yAddress;
    QProcess m_standin;
    QByteArray m_standinOutput;
    QUrl m_standinUrl;
    QTemporaryDir m_home;
    QTemporaryDir m_fakePrograms{QStringLiteral("/tmp/velquor-e2e-programs-XXXXXX")};
    QProcessEnvironment m_programEnv;
    QProcess m_program;
    qint64 m_adoptedPid = 0; // an instance the program started itself
    mutable xcb_connection_t* m_xcb = nullptr; // for reading the screen
    mutable std::unique_ptr<SharedMemoryReader> m_screenMemory; // the same, without copying over it
    bool m_up = false;
};
