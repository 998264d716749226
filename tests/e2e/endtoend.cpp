#include "endtoend.h"
#include "trayhostwatch.h"

#include "processtree.h"
#include "requestrecord.h"
#include "sharedmemoryreader.h"
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <unistd.h>

const QString EndToEnd::kDemoEmail = QStringLiteral("demo@velquor.example");
const QString EndToEnd::kDemoPassword = QStringLiteral("velquor-demo");
const QString EndToEnd::kDemoToken = QStringLiteral("velquor-demo-token");
const QString EndToEnd::kMfaEmailAccount = QStringLiteral("mfa-email@velquor.example");
// The dialog's title is a prefix of the main window's, which goes on after the dash. Searches
// treat titles as patterns, so the dialog has to be looked for as ^title$; without the end anchor
// the main window would match too.
const QString EndToEnd::kWindowTitle = QStringLiteral("Velquor Quarvint Tool");
const QString EndToEnd::kMainWindowTitle = QStringLiteral("Velquor Quarvint Tool - ");

namespace {

// The hidden window's fixed title: a close request to it quits the program.
const char kHiddenWindowTitle[] = "Velquor-Quarvint-Tool-5BE6B8B4F000780ABDCFEB21BD652D1E";

// Qt keeps D-Bus connections under process-wide names, and asking for a name already in use hands
// back the old connection. The counter outlives a single EndToEnd, so a second desktop in the same
// test process gets new names. The first desktop uses 1 for its session bus and 2 for its
// accessibility bus.
int s_a11yConnections = 0;

// How long rows must stay as they are to count as settled.
constexpr qint64 kSettledMs = 2000;

} // namespace


EndToEnd::EndToEnd() : EndToEnd(Options()) {}

EndToEnd::EndToEnd(const Options& options) : m_options(options)
{
    // The order matters and && stops at the first failure. startDisplay() creates m_displayEnv,
    // startAccessibility() adds the session bus address to it, and the program's environment is
    // copied from it only afterwards. A failure does not throw: the object stays usable enough to
    // be destroyed, and isUp() tells the test.
    m_up = startDisplay() && (!m_options.accessibility || startAccessibility()) && startStandin();
    if (!m_up)
        qWarning("end to end: the desktop or the stand-in did not come up");

    // The environment scripts/run gives the program: a home of its own and
    // the stand-in's address, on this display.
    m_programEnv = m_displayEnv;
    // The desktop's environment began as a copy of this test process's own, so a variable meant
    // for the test process would be handed on to the program if it were not taken out here.
    m_programEnv.remove(QStringLiteral("VELQUOR_CHILD_CASE"));
    const QString root = m_home.path();
    const QList<QPair<QString, QString>> folders{{"HOME", ""},
                                                 {"XDG_CONFIG_HOME", "/.config"},
                                                 {"XDG_DATA_HOME", "/.local/share"},
                                                 {"XDG_CACHE_HOME", "/.cache"},
                                                 {"XDG_STATE_HOME", "/.local/state"},
                                                 {"XDG_RUNTIME_DIR", "/runtime"}};
    // HOME has an empty suffix and so is the temporary folder itself; the rest lie below it. The
    // folders must exist before the program starts, and they are closed to other users because a
    // runtime folder is expected to belong to its user alone. settingsFile() and the socket path
    // in start() repeat these suffixes, so a change here must be made there too.
    for (const auto& folder : folders) {
        QDir().mkpath(root + folder.second);
        QFile::setPermissions(root + folder.second,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_programEnv.insert(folder.first, root + folder.second);
    }
    // The three services share one server, so a test tells their requests apart by method and
    // path, not by host.
    m_programEnv.insert(QStringLiteral("VELQUOR_GATEWAY_URL"), m_standinUrl.toString());
    m_programEnv.insert(QStringLiteral("VELQUOR_ACCOUNTS_URL"), m_standinUrl.toString());
    m_programEnv.insert(QStringLiteral("VELQUOR_WEBSITE_URL"), m_standinUrl.toString());
    m_programEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The updater asks the web site (the stand-in) only when a test wants it.
    m_programEnv.insert(QStringLiteral("VELQUOR_TEST_UPDATER_TIMINGS"), QStringLiteral("first=-1"));
    // As the test script runs everything (as root, without a GPU).
    if (!m_programEnv.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        m_programEnv.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // As with the sandbox setting before it, a value already present in the caller's environment
    // wins, so a run on another machine can choose its own flags without a change here.
    if (!m_programEnv.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        m_programEnv.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    // Qt builds its accessible tree on demand; this variable makes it do so from the start, which
    // widgets() depends on. Without a bus the variable is removed, so one inherited from the
    // caller does not switch it on.
    if (!m_a11yAddress.isEmpty())
        m_programEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    else
        m_programEnv.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
}

EndToEnd::~EndToEnd()
{
    if (QTest::currentTestFailed()) {
        screenshot(QStringLiteral("failed"));
        printDiagnostics();
    }
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
    // An adopted instance is not a child of this process, so QProcess cannot end it. Signal 0
    // sends nothing and merely asks whether the process exists; the real signal follows if it
    // does.
    if (m_adoptedPid > 0 && ::kill(pid_t(m_adoptedPid), 0) == 0)
        ::kill(pid_t(m_adoptedPid), SIGKILL);
    if (!m_a11yAddress.isEmpty())
        QDBusConnection::disconnectFromBus(m_a11yAddress);
    // The reader was built on m_xcb, so it goes before the connection is closed, and the
    // connection goes before the X server at the end of the list below.
    m_screenMemory.reset();
    if (m_xcb)
        xcb_disconnect(m_xcb);
    // Xvfb comes last because the tray host and the window manager are its clients and would
    // otherwise lose their display while running. Processes that were not started, such as the
    // tray host when the option is off, cost nothing: stopProcess() returns at once for them.
    for (QProcess* process : {&m_standin, &m_tray, &m_windowManager, &m_busLauncher, &m_dbus, &m_xvfb})
        stopProcess(*process);
}

// Asks politely first, then kills. The time limit applies to both waits, so a process that ignores
// the request can hold the caller for up to twice timeoutMs.
void EndToEnd::stopProcess(QProcess& process, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
    }
}

bool EndToEnd::isUp() const
{
    return m_up && m_xvfb.state() == QProcess::Running && m_standin.state() == QProcess::Running;
}

// ---- start-up -----------------------------------------------------------

bool EndToEnd::startDisplay()
{
    // Xvfb picks a free display number itself and writes it to the given
    // descriptor, so tests started together never race for one.
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("%1x%2x24").arg(m_options.screen.width()).arg(m_options.screen.height()),
                  // At 96 dots per inch the program's scale factor is 1, so
                  // the places its widgets report are the screen's pixels.
                  QStringLiteral("-dpi"), QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  // No key repeats: a key that a busy server holds down long
                  // would type its letter again.
                  QStringLiteral("-r")});
    // Descriptor 1 is the server's standard output, so its display number arrives as the first
    // line there. The channels are kept separate so that messages on standard error cannot mix
    // with the number.
    QByteArray number;
    if (!readFirstLine(m_xvfb, QStringLiteral("Xvfb"), &number))
        return false;
    // A line "99" becomes the display ":99". From here on waitFor() may take screenshots, as it
    // checks that m_display is filled.
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    // Starts from the caller's environment so that PATH and the like carry over, then cuts the
    // ties to the caller's own desktop: its X credentials and its session and accessibility buses.
    // Without the removals the program or a tool could talk to the desktop of whoever runs the
    // tests.
    m_displayEnv = QProcessEnvironment::systemEnvironment();
    m_displayEnv.insert(QStringLiteral("DISPLAY"), m_display);
    m_displayEnv.remove(QStringLiteral("XAUTHORITY"));
    m_displayEnv.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_displayEnv.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    m_windowManager.setProcessEnvironment(m_displayEnv);
    m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
    // A window manager that runs names itself on the root window.
    if (!startUntilReady(m_windowManager, QStringLiteral("openbox"), QStringList(), [this] {
            // xprop prints "window id" only when the property is set. Its exit code is not asked,
            // since the text alone tells the two cases apart, and run() puts error messages into
            // the same output.
            QByteArray out;
            run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}, &out);
            return out.contains("window id");
        }))
        return false;

    if (m_options.tray) {
        m_tray.setProcessEnvironment(m_displayEnv);
        m_tray.setProcessChannelMode(QProcess::MergedChannels);
        // Ready once it holds the tray: the announcement it sends to the
        // root window (or its ownership of the tray, found as the watch
        // begins), not its panel window asked of xdotool again and again.
        std::unique_ptr<TrayHostWatch> watch;
        // Remembers which start of the tray host the current watch belongs to. startUntilReady()
        // may start the host up to three times, and a watch begun for an earlier process could
        // report a host that is gone, so a changed process id replaces the watch.
        qint64 watchedPid = 0;
        if (!startUntilReady(m_tray, QStringLiteral("trayer"),
                             {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                              "--height", "32", "--SetDockType", "true", "--transparent", "false"},
                             [&] {
                                 // Each start of the host is watched afresh.
                                 if (m_tray.processId() != watchedPid) {
                                     watchedPid = m_tray.processId();
                                     watch = std::make_unique<TrayHostWatch>(m_display);
                                 }
                                 return watch->hasHost();
                             }))
            return false;
    }
    return true;
}

// Starts a helper and polls ready() for up to 60 seconds, giving it three attempts. A helper that
// dies ends the wait early instead of using up the time. On failure the process has been stopped,
// so the caller has nothing to clean up.
bool EndToEnd::startUntilReady(QProcess& process, const QString& program, const QStringList& arguments,
                               const std::function<bool()>& ready)
{
    for (int attempt = 1;; ++attempt) {
        process.start(program, arguments);
        const bool done =
            waitFor([&] { return ready() || process.state() == QProcess::NotRunning; }, 60000, program);
        // The wait also succeeds when the process ended, and ready() may have been true just
        // before it did. The state is therefore asked once more: readiness counts only for a
        // process that still runs.
        if (done && process.state() == QProcess::Running)
            return true;
        qWarning("end to end: %s %s (exit code %d): %s", qPrintable(program),
                 process.state() == QProcess::Running ? "was not ready" : "ended", process.exitCode(),
                 process.readAll().constData());
        // Stopped before the attempt count is checked, so the last failed attempt leaves no
        // process behind, and the next start() finds the QProcess idle as it must.
        stopProcess(process);
        if (attempt == 3)
            return false;
    }
}

bool EndToEnd::startAccessibility()
{
    // A session bus of this desktop; asking it for the accessibility bus
    // starts that one (at-spi-bus-launcher), which the program then joins.
    m_dbus.setProcessEnvironment(m_displayEnv);
    // --nofork keeps the daemon as the direct child, so that the QProcess state and stopProcess()
    // apply to the daemon itself. The address goes to standard output, where readFirstLine() picks
    // it up.
    m_dbus.start(QStringLiteral("dbus-daemon"),
                 {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QByteArray address;
    if (!readFirstLine(m_dbus, QStringLiteral("dbus-daemon"), &address))
        return false;
    const QString sessionAddress = QString::fromUtf8(address.trimmed());
    // The window manager and the tray host are already running without this address. Tools started
    // by run() from now on get it, and so does the program, because the constructor copies
    // m_displayEnv after this method.
    m_displayEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);

    const QString sessionName = QStringLiteral("e2e-session-%1").arg(++s_a11yConnections);
    QString a11y;
    {
        // The connection object lives in a block of its own so that it is gone before
        // disconnectFromBus() drops the name; a connection still referenced would be kept open.
        QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, sessionName);
        waitFor(
            [&] {
                // The call is repeated until a non-empty address arrives, because the first
                // attempts can fail while the bus is still starting the service that answers.
                const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
                    QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                    QStringLiteral("GetAddress")), QDBus::Block, 10000);
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    a11y = reply.arguments().first().toString();
                return !a11y.isEmpty();
            },
            60000, QStringLiteral("the accessibility bus"));
    }
    QDBusConnection::disconnectFromBus(sessionName);
    if (a11y.isEmpty())
        return false;
    // Despite its name the field holds the name of the Qt connection, not the bus address.
    // widgets() and the destructor look the connection up by it, and an empty value means
    // accessibility is off, which is why a failed connection clears it again.
    m_a11yAddress = QStringLiteral("e2e-a11y-%1").arg(++s_a11yConnections);
    QDBusConnection bus = QDBusConnection::connectToBus(a11y, m_a11yAddress);
    if (!bus.isConnected()) {
        m_a11yAddress.clear();
        return false;
    }
    return true;
}

bool EndToEnd::startStandin()
{
    m_standin.setProcessChannelMode(QProcess::SeparateChannels);
    m_standin.start(QStringLiteral(VELQUOR_STANDIN_EXECUTABLE), QStringList());
    QByteArray line;
    if (!readFirstLine(m_standin, QStringLiteral("velquor-standin"), &line))
        return false;
    m_standinUrl = QUrl(QString::fromUtf8(line).trimmed());
    return m_standinUrl.isValid();
}

// Collects output across polls until a newline shows up, since a line may arrive in pieces.
// Nothing is cut off at the newline: the callers trim and use the whole text, so the process must
// not print more right after its first line.
bool EndToEnd::readFirstLine(QProcess& process, const QString& what, QByteArray* line)
{
    const bool read = waitFor(
        [&] {
            *line += process.readAllStandardOutput();
            return line->contains('\n') || process.state() == QProcess::NotRunning;
        },
        60000, what);
    // A process that printed its line and then ended counts as a failure, because the callers need
    // it to go on running.
    return read && process.state() == QProcess::Running;
}

// ---- waiting ------------------------------------------------------------

bool EndToEnd::waitFor(const std::function<bool()>& condition, int timeoutMs, const QString& what)
{
    // QTest::qWaitFor() keeps the event loop going between checks, and QProcess states and network
    // replies depend on that. The condition is run again and again, so it must bear repetition;
    // several callers use it to fill a variable they captured, which then keeps its last value
    // after a timeout.
    QElapsedTimer timer;
    timer.start();
    if (QTest::qWaitFor(condition, timeoutMs)) {
        // A wait that succeeds slowly is noted as well, so a machine near its limits shows in the
        // output before tests begin to fail.
        if (timer.elapsed() > 5000)
            qInfo("end to end: waited %lld ms for %s", timer.elapsed(), qPrintable(what));
        return true;
    }
    qWarning("end to end: gave up waiting for %s after %d ms", qPrintable(what), timeoutMs);
    if (!m_display.isEmpty()) {
        // The description becomes part of a file name: "the program to listen" gives
        // "timeout-the-program-to-listen". Runs of other characters shrink to one dash and the
        // length is capped at 40, since some descriptions contain whole patterns.
        QString name = what;
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        screenshot(QStringLiteral("timeout-") + name.left(40));
    }
    return false;
}

// ---- the stand-in ---------------------------------------------------------

int EndToEnd::standinRequest(const QByteArray& method, const QString& path, const QByteArray& body, QByteArray* reply,
                             const QString& token)
{
    // The manager is declared before the reply so that the reply is destroyed first. A fresh
    // manager per request means no connection is carried over from one request to the next.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_standinUrl.toString() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QScopedPointer<QNetworkReply> answer(network.sendCustomRequest(request, method, body));
    QSignalSpy finished(answer.data(), &QNetworkReply::finished);
    // The reply may have finished already, in which case waiting for the signal would use up the
    // full 15 seconds. A result of 0 stands for no answer: it comes from the time limit here, and
    // also from a failed connection, where the status attribute is missing and converts to 0.
    if (!answer->isFinished() && !finished.wait(15000))
        return 0;
    if (reply)
        *reply = answer->readAll();
    return answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool EndToEnd::setStandinFault(const QJsonObject& fault)
{
    return standinRequest("POST", QStringLiteral("/standin/faults"), QJsonDocument(fault).toJson()) == 200;
}

bool EndToEnd::clearStandinFaults()
{
    return standinRequest("DELETE", QStringLiteral("/standin/faults")) == 200;
}

QJsonObject EndToEnd::addStandinVuza(const QJsonObject& vuza, const QString& token)
{
    QByteArray reply;
    if (standinRequest("POST", QStringLiteral("/standin/vuzas"), QJsonDocument(vuza).toJson(), &reply, token) != 200)
        return {};
    return QJsonDocument::fromJson(reply).object();
}

// Repeats a recorded request as closely as matters to the server: same method, path, query and
// body bytes, and the three headers listed below where they were present. Other recorded headers
// are left out; Qt writes its own, such as Host and Content-Length. The return value follows
// standinRequest(), with 0 for no answer.
int EndToEnd::sendAgain(const standin::RecordedRequest& recorded, QByteArray* reply)
{
    QNetworkAccessManager network;
    QUrl url(m_standinUrl.toString() + recorded.path);
    // Strict mode takes the query as already encoded, so the percent escapes are sent the way they
    // were recorded instead of being corrected or encoded anew.
    if (!recorded.rawQuery.isEmpty())
        url.setQuery(recorded.rawQuery, QUrl::StrictMode);
    QNetworkRequest request(url);
    for (const QByteArray& name : {QByteArray("authorization"), QByteArray("accept"), QByteArray("content-type")})
        if (recorded.hasHeader(name))
            request.setRawHeader(name, recorded.header(name));
    QScopedPointer<QNetworkReply> answer(network.sendCustomRequest(request, recorded.method.toUtf8(), recorded.body));
    QSignalSpy finished(answer.data(), &QNetworkReply::finished);
    if (!answer->isFinished() && !finished.wait(15000))
        return 0;
    if (reply)
        *reply = answer->readAll();
    return answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QList<standin::RecordedRequest> EndToEnd::requests(const QString& method, const QString& path)
{
    QByteArray body;
    if (standinRequest("GET", QStringLiteral("/standin/requests"), QByteArray(), &body) != 200)
        return {};
    QList<standin::RecordedRequest> found;
    for (const standin::RecordedRequest& request :
         standin::requestsFromJson(QJsonDocument::fromJson(body).array())) {
        if ((method.isEmpty() || request.method == method) && (path.isEmpty() || request.path == path))
            found << request;
    }
    return found;
}

// Counts from the beginning of the record, not from the time of the call. To wait for one new
// request, take the current number first and ask for that plus one. On a timeout the shorter list
// comes back, so callers must check its size.
QList<standin::RecordedRequest> EndToEnd::waitForRequests(const QString& method, const QString& path, int count,
                                                          int timeoutMs)
{
    QList<standin::RecordedRequest> found;
    waitFor([&] { return (found = requests(method, path)).size() >= count; }, timeoutMs,
            QStringLiteral("%1 %2 x%3").arg(method, path).arg(count));
    return found;
}

QJsonArray EndToEnd::outbox()
{
    QByteArray body;
    if (standinRequest("GET", QStringLiteral("/standin/outbox"), QByteArray(), &body) != 200)
        return {};
    return QJsonDocument::fromJson(body).array();
}

// Searches from the end so that the latest mail of this kind to this address wins over earlier
// ones. A mail that was already in the outbox satisfies the wait at once; signInThroughDialog()
// needs a new one and therefore counts the mails first.
QString EndToEnd::waitForMailCode(const QString& to, const QString& kind, int timeoutMs)
{
    QString code;
    waitFor(
        [&] {
            const QJsonArray mails = outbox();
            for (auto it = mails.end(); it != mails.begin();) {
                const QJsonObject mail = (--it)->toObject();
                if (mail.value(QStringLiteral("to")).toString() == to
                    && mail.value(QStringLiteral("kind")).toString() == kind) {
                    code = mail.value(QStringLiteral("code")).toString();
                    return true;
                }
            }
            return false;
        },
        timeoutMs, QStringLiteral("a mail ") + kind);
    return code;
}

// Goes through the login as a user would and returns true once the dialog has closed. The path
// depends on what shows up: a sign-up page first or the fields at once, and after the login a code
// page or none. It needs the accessibility bus, because the fields and buttons are found through
// widgets().
bool EndToEnd::signInThroughDialog(const QString& email, const QString& password)
{
    const QString dialog = QStringLiteral("^%1$").arg(kWindowTitle);
    if (!waitForWindow(dialog))
        return false;
    // A first start opens on the sign-up page: its "Log in" leads to the fields.
    Widget emailField;
    Widget logIn;
    waitFor(
        [&] {
            for (const Widget& widget : widgets()) {
                if (widget.role == QLatin1String("text") && widget.description == QLatin1String("Enter your email address"))
                    emailField = widget;
                if (widget.role == QLatin1String("push button") && widget.name == QLatin1String("Log in"))
                    logIn = widget;
            }
            // Either sight ends the wait: the email field means the login page is already open,
            // the link alone means the sign-up page still has to be left. The loop below runs only
            // in the second case.
            return !emailField.isNull() || !logIn.isNull();
        },
        30000, QStringLiteral("the login dialog's first page"));
    // The page may still be settling when the link is first seen: click it
    // again (where it now is) until the fields show.
    for (int attempt = 0; emailField.isNull() && attempt < 3; ++attempt) {
        // logIn is refreshed on each read of the widgets, so a second or third attempt clicks the
        // link's latest known place, not the one where it was first seen.
        if (logIn.isNull() || !click(logIn.center()))
            return false;
        waitFor(
            [&] {
                for (const Widget& widget : widgets()) {
                    if (widget.role == QLatin1String("text") && widget.description == QLatin1String("Enter your email address"))
                        emailField = widget;
                    if (widget.role == QLatin1String("push button") && widget.name == QLatin1String("Log in"))
                        logIn = widget;
                }
                return !emailField.isNull();
            },
            10000, QStringLiteral("the login page"));
    }
    // The field may already hold an address. Selecting its contents makes the typed text replace
    // them instead of being added to them.
    if (!clickWidget(QStringLiteral("text"), QStringLiteral("^Enter your email address$")) || !key("ctrl+a")
        || !type(email))
        return false;
    if (!clickWidget(QStringLiteral("text"), QStringLiteral("^Enter your password$")) || !type(password))
        return false;
    screenshot(QStringLiteral("login-typed"));
    // Taken before the click, as the code mail may arrive at any time after it. If there were 2
    // mails before and there are 3 now, only the one at index 2 is looked at, so a code from an
    // earlier login cannot be used by mistake.
    const int mails = outbox().size();
    if (!clickWidget(QStringLiteral("push button"), QStringLiteral("^Log in$")))
        return false;
    // Either the dialog goes, or the code page asks for the mailed code.
    Widget next;
    // Two outcomes end this wait, and next tells them apart: it stays null when the dialog has
    // gone, and holds the Continue button when the code page is up.
    if (!waitFor(
            [&] {
                if (windows(dialog).isEmpty())
                    return true;
                for (const Widget& widget : widgets())
                    if (widget.role == QLatin1String("push button") && widget.name == QLatin1String("Continue"))
                        return !(next = widget).isNull();
                return false;
            },
            30000, QStringLiteral("the login to go on")))
        return false;
    if (next.isNull())
        return true;
    QString code;
    waitFor(
        [&] {
            const QJsonArray mails_ = outbox();
            for (int i = mails_.size() - 1; i >= mails; --i) {
                const QJsonObject mail = mails_.at(i).toObject();
                if (mail.value(QStringLiteral("to")).toString() == email)
                    code = mail.value(QStringLiteral("code")).toString();
            }
            return !code.isEmpty();
        },
        30000, QStringLiteral("the code mail"));
    if (code.isEmpty())
        return false;
    screenshot(QStringLiteral("code-page"));
    // Sent as single key presses, since a digit is its own key name for xdotool. Nothing is
    // clicked first, so the code page must have the keyboard focus in its first field.
    for (const QChar digit : code)
        if (!key(QString(digit)))
            return false;
    screenshot(QStringLiteral("code-typed"));
    return clickWidget(QStringLiteral("push button"), QStringLiteral("^Continue$")) && waitForNoWindow(dialog);
}

// ---- the program ------------------------------------------------------------

QString EndToEnd::settingsFile() const
{
    // Mirrors XDG_CONFIG_HOME from the constructor and the folder and file name under which the
    // program keeps its settings. If either side changes, setSetting() writes to a file the
    // program does not read.
    return m_home.path() + QStringLiteral("/.config/Velquor/Velquor Quarvint Tool.conf");
}

void EndToEnd::setSetting(const QString& key, const QVariant& value)
{
    // The local object writes its change to the file when it is destroyed at the end of the
    // method, so the value is on disk by the time the caller goes on to start the program.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
}

QVariant EndToEnd::setting(const QString& key) const
{
    // A new object per call looks at the file again, so a value that the program has written out
    // in the meantime is found.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    return settings.value(key);
}

void EndToEnd::signIn(const QString& email, const QString& token)
{
    setSetting(QStringLiteral("AuthInfo"), QStringList{email, token});
}

QString EndToEnd::waitForSignIn(const QString& email, int timeoutMs)
{
    QString token;
    waitFor(
        [&] {
            // value() gives an empty string for a missing entry, so a short or absent list simply
            // keeps the wait going. The email is compared first, so the token of another account
            // is not taken for this one.
            const QStringList auth = setting(QStringLiteral("AuthInfo")).toStringList();
            if (auth.value(0) == email)
                token = auth.value(1);
            return !token.isEmpty();
        },
        timeoutMs, QStringLiteral("AuthInfo of ") + email);
    return token;
}

// Takes effect with the next start() or startAgain(), which hand over the whole environment; a
// program that is already running does not notice.
void EndToEnd::setProgramEnvironment(const QString& name, const QString& value)
{
    m_programEnv.insert(name, value);
}

QString EndToEnd::openedAddressesFile() const
{
    return m_home.path() + QStringLiteral("/opened-addresses.txt");
}

// Puts a script named xdg-open in front of the real one. It appends its first argument as a line
// to a file instead of opening a browser, and openedAddresses() reads that file. Call it before
// start(), because the changed PATH reaches the program only when it is launched.
bool EndToEnd::fakeDesktopOpener()
{
    // Qt splits the opener's command line at blanks, so its folder has
    // none (the home's name may).
    if (!m_fakePrograms.isValid() || m_fakePrograms.path().contains(QLatin1Char(' ')))
        return false;
    const QString folder = m_fakePrograms.path();
    QFile script(folder + QStringLiteral("/xdg-open"));
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The target's path stands in single quotes, so blanks in the home's name do no harm here.
    // Appending keeps the addresses in the order in which they were handed over.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedAddressesFile().toUtf8() + "'\n");
    script.close();
    if (!script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    const QString path = m_programEnv.value(QStringLiteral("PATH"));
    // In front, because the first match in PATH is used. The old entries stay behind it, as the
    // program may need other tools from them.
    m_programEnv.insert(QStringLiteral("PATH"), path.isEmpty() ? folder : folder + QLatin1Char(':') + path);
    return true;
}

QStringList EndToEnd::openedAddresses() const
{
    QFile file(openedAddressesFile());
    // The script creates the file on its first call, so a missing file means that nothing has been
    // opened yet and is no error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList addresses;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            addresses << QString::fromUtf8(line);
    return addresses;
}

QStringList EndToEnd::waitForOpenedAddresses(int count, int timeoutMs)
{
    QStringList addresses;
    waitFor([&] { return (addresses = openedAddresses()).size() >= count; }, timeoutMs,
            QStringLiteral("%1 address(es) handed to the desktop's opener").arg(count));
    return addresses;
}

QString EndToEnd::programPath()
{
    // Another build of the program (a benchmark's figures before a change).
    const QString other = qEnvironmentVariable("VELQUOR_E2E_PROGRAM");
    return other.isEmpty() ? QStringLiteral(VELQUOR_EXECUTABLE) : other;
}

// Launches the program and returns once it is fully up, which takes two signs in turn: its socket
// exists, then its hidden window does. Either wait ends early if the process dies, and
// reportEnded() then says how. It refuses to start while an instance is being followed, adopted
// ones included.
bool EndToEnd::start(const QStringList& arguments)
{
    if (isRunning())
        return false;
    // Must be reset before the launch: while it is set, isRunning() and programPid() answer for
    // the adopted process and would ignore the new one.
    m_adoptedPid = 0;
    m_program.setProcessEnvironment(m_programEnv);
    // Into a file, not a pipe: an instance the program starts itself
    // (a restart) inherits it and outlives this process object.
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier runs in the same test, so the diagnostics show a
    // restart from both sides.
    m_program.setStandardOutputFile(outputFile(), QIODevice::Append);
    // A socket left by a run that ended uncleanly tells nothing of this
    // start (the program replaces it): only the new one is waited for.
    const QString socket = m_home.path() + QStringLiteral("/runtime/") + singleinstance::kServerName;
    QFile::remove(socket);
    m_program.start(programPath(), arguments);
    if (!waitFor([&] { return QFile::exists(socket) || m_program.state() == QProcess::NotRunning; }, 60000,
                 QStringLiteral("the program to listen"))
        || m_program.state() != QProcess::Running)
        return reportEnded(QStringLiteral("before it listened"));
    // Its hidden window comes last in its start-up: tray, hotkeys and
    // windows are there by then.
    const QString pid = QString::number(m_program.processId());
    return waitFor(
        [&] {
            // The hidden title is the same for each instance, so the owner's process id decides.
            // Without that check, the window of another instance on this display could pass for
            // the start-up of this one.
            for (qulonglong window : hiddenWindows()) {
                QByteArray owner;
                if (run(QStringLiteral("xdotool"), {"getwindowpid", QString::number(window)}, &owner) == 0
                    && QString::fromLatin1(owner) == pid)
                    return true;
            }
            return m_program.state() == QProcess::NotRunning;
        },
        60000, QStringLiteral("the program's start-up"))
           && (m_program.state() == QProcess::Running || reportEnded(QStringLiteral("during its start-up")));
}

// Returns false in both cases so that start() can use it directly as its failed result. It prints
// only if the process has ended; for one that is still running but slow, waitFor() has already
// reported the timeout.
bool EndToEnd::reportEnded(const QString& when)
{
    if (m_program.state() == QProcess::NotRunning) {
        m_program.waitForFinished(0);
        qWarning().noquote() << QStringLiteral("end to end: the program ended %1: %2 %3 (%4)")
                                    .arg(when,
                                         m_program.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed, signal")
                                                                                       : QStringLiteral("exit code"))
                                    .arg(m_program.exitCode())
                                    .arg(m_program.errorString());
    }
    return false;
}

QString EndToEnd::outputFile() const
{
    return m_home.path() + QStringLiteral("/program-output.txt");
}

// Starts the program a second time beside the first and returns its exit code, or -1 if it
// crashed, could not start or had to be killed. m_program is left alone, so the first instance
// remains the one being followed. The output is added to the common file under a heading of its
// own.
int EndToEnd::startAgain(const QStringList& arguments, int timeoutMs)
{
    QProcess again;
    again.setProcessEnvironment(m_programEnv);
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(programPath(), arguments);
    const bool ended = again.waitForFinished(timeoutMs);
    QFile output(outputFile());
    if (output.open(QIODevice::Append))
        output.write("---- another start:\n" + again.readAll());
    if (!ended) {
        again.kill();
        again.waitForFinished();
        return -1;
    }
    return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
}

bool EndToEnd::isRunning() const
{
    // For an adopted process there is no QProcess state to ask, so signal 0 tests whether the
    // process still exists.
    if (m_adoptedPid > 0)
        return ::kill(pid_t(m_adoptedPid), 0) == 0;
    return m_program.state() == QProcess::Running;
}

// Gives 0 when the child is not running, but an adopted id is returned even after that process has
// ended. Check isRunning() where the difference matters, as windows() and quit() do.
qint64 EndToEnd::programPid() const
{
    if (m_adoptedPid > 0)
        return m_adoptedPid;
    return m_program.state() == QProcess::Running ? m_program.processId() : 0;
}

QList<qint64> EndToEnd::rendererPids() const
{
    const qint64 program = programPid();
    QList<qint64> renderers;
    if (program <= 0)
        return renderers;
    // The tree contains the program itself as well, which is left out. The process ids are a
    // snapshot: a renderer may end or be replaced right after the call.
    for (qint64 pid : processtree::processTree(program))
        if (pid != program && processtree::processKind(pid) == QLatin1String("renderer"))
            renderers << pid;
    return renderers;
}

// -1 covers both a timeout and a crash, and other values are the exit code. An adopted process
// gives 0 as soon as it is gone, so for it the result says that it ended, not that it ended well.
int EndToEnd::waitForExit(int timeoutMs)
{
    if (!waitFor([this] { return !isRunning(); }, timeoutMs, QStringLiteral("the program to end")))
        return -1;
    if (m_adoptedPid > 0)
        return 0; // not a child of this process: its exit code is not known here
    return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
}

// The search has no visibility filter, as this window is not shown, and no process filter, so it
// finds the windows of each instance on the display. Callers that mean one instance compare the
// owner's process id themselves.
QList<qulonglong> EndToEnd::hiddenWindows() const
{
    QByteArray out;
    run(QStringLiteral("xdotool"),
        {"search", "--name", QStringLiteral("^%1$").arg(QLatin1String(kHiddenWindowTitle))}, &out);
    QList<qulonglong> ids;
    for (const QByteArray& line : out.split('\n')) {
        bool ok = false;
        // Error text can be mixed into the output, because run() merges both channels. Lines that
        // are not a number are dropped.
        const qulonglong id = line.trimmed().toULongLong(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

int EndToEnd::instanceCount() const
{
    // xdotool's search walks every window and gives up when one goes away
    // under it (the program's web views come and go), so one reading may
    // miss windows: the count is the one two readings in a row agree on.
    const auto read = [this] {
        // A set, so an instance that appears with more than one matching window is counted once.
        QSet<qint64> pids;
        for (qulonglong window : hiddenWindows()) {
            QByteArray pid;
            if (run(QStringLiteral("xdotool"), {"getwindowpid", QString::number(window)}, &pid) == 0)
                pids.insert(pid.toLongLong());
        }
        return pids.size();
    };
    int count = read();
    // With readings of 1, 2 and 2, the first comparison differs and count becomes 2; the second
    // agrees and 2 is returned. If no two in a row agree, the last of the six readings is the
    // answer.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int again = read();
        if (again == count)
            break;
        count = again;
    }
    return count;
}

bool EndToEnd::followRestart(int timeoutMs)
{
    const qint64 old = programPid();
    // If the child has already ended before this call, programPid() gave 0 and the second half of
    // the condition is true at once. For an adopted process only the signal test applies, since
    // m_program then describes an earlier instance.
    if (!waitFor([&] { return ::kill(pid_t(old), 0) != 0 || (m_adoptedPid == 0 && m_program.state() == QProcess::NotRunning); },
                 timeoutMs, QStringLiteral("the old instance to end")))
        return false;
    return adoptInstanceOtherThan(old, timeoutMs);
}

bool EndToEnd::adoptRunningInstance(int timeoutMs)
{
    return adoptInstanceOtherThan(0, timeoutMs);
}

// Finds an instance by its hidden window and follows it from now on: isRunning(), programPid(),
// windows() and quit() then refer to it. The id passed as other is skipped, so a restart is not
// answered with the old process; 0 skips none, as process ids are above 0. On failure the previous
// state is kept.
bool EndToEnd::adoptInstanceOtherThan(qint64 other, int timeoutMs)
{
    qint64 found = 0;
    const bool up = waitFor(
        [&] {
            for (qulonglong window : hiddenWindows()) {
                QByteArray pid;
                if (run(QStringLiteral("xdotool"), {"getwindowpid", QString::number(window)}, &pid) == 0
                    && pid.toLongLong() != other && pid.toLongLong() > 0) {
                    found = pid.toLongLong();
                    return true;
                }
            }
            return false;
        },
        timeoutMs, other ? QStringLiteral("the restarted instance") : QStringLiteral("an instance of the program"));
    if (up)
        m_adoptedPid = found;
    return up;
}

// Presses the hotkey, drags over the region and returns the upload that follows, or an empty
// record if a step fails. QRect's bottom right corner is its last pixel, so a region at 100,100 of
// 200 by 50 is dragged to 299,149.
standin::RecordedRequest EndToEnd::captureByHotkey(const QRect& region, const QString& keys)
{
    const QString path = QStringLiteral("/v1/vuzas-multipart");
    const int before = requests(QStringLiteral("POST"), path).size();
    if (!key(keys) || !waitForSelectionOverlay() || !drag(region.topLeft(), region.bottomRight()))
        return {};
    const QList<standin::RecordedRequest> sent = waitForRequests(QStringLiteral("POST"), path, before + 1);
    // The record may already hold uploads. With 2 before, the wait is for 3 and index 2 is the
    // first new one.
    return sent.size() > before ? sent.at(before) : standin::RecordedRequest();
}

// Ends the program by closing its hidden window, and kills it if that does not work. True means
// that it ended by itself without a crash, or that it was not running to begin with.
bool EndToEnd::quit(int timeoutMs)
{
    if (!isRunning())
        return true;
    const QString pid = QString::number(programPid());
    // xdotool's search may miss the hidden window (see instanceCount), so
    // the close is asked for again while the program runs on.
    QElapsedTimer sinceClose;
    const bool ended = waitFor(
        [&] {
            if (!isRunning())
                return true;
            // The timer is invalid until it is first started, so the first pass sends the close at
            // once; later passes repeat it when more than 3 seconds have gone by. The owner is
            // compared so that another instance on the display is left running.
            if (!sinceClose.isValid() || sinceClose.elapsed() > 3000) {
                for (qulonglong window : hiddenWindows()) {
                    QByteArray owner;
                    run(QStringLiteral("xdotool"), {"getwindowpid", QString::number(window)}, &owner);
                    if (QString::fromLatin1(owner) == pid)
                        xdotool({"windowclose", QString::number(window)});
                }
                sinceClose.start();
            }
            return false;
        },
        timeoutMs, QStringLiteral("the program to end"));
    // waitForExit() gives -1 for a crash, so a program that crashes while closing does not count
    // as a proper end and falls through to the failure below.
    if (ended && waitForExit(timeoutMs) >= 0)
        return true;
    if (m_adoptedPid > 0)
        ::kill(pid_t(m_adoptedPid), SIGKILL);
    m_program.kill();
    m_program.waitForFinished(5000);
    return false;
}

QByteArray EndToEnd::log() const
{
    QStringList files;
    // Hidden entries must be included, since the program's folders in the home, such as .local,
    // begin with a dot.
    QDirIterator it(m_home.path(), {QStringLiteral("velquor-*.log")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The directory walk has no fixed order. Sorting by path makes the joined text come out alike
    // on repeated calls, which the offset in waitForLog() needs.
    files.sort();
    QByteArray all;
    for (const QString& name : files) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

// The offset counts bytes in the joined log. Pass the size of log() taken before an action to skip
// lines that were there already; with 0 an old line satisfies the wait at once.
bool EndToEnd::waitForLog(const QByteArray& text, int timeoutMs, int from)
{
    return waitFor([&] { return log().indexOf(text, from) >= 0; }, timeoutMs,
                   QStringLiteral("the log line ") + QString::fromUtf8(text));
}

QByteArray EndToEnd::programOutput() const
{
    QFile file(outputFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- X ------------------------------------------------------------------------

int EndToEnd::run(const QString& program, const QStringList& arguments, QByteArray* output, int timeoutMs) const
{
    // Runs a tool on the test's display and blocks until it ends. -1 means that it could not
    // start, took too long or crashed; otherwise it is the tool's exit code. The output is trimmed
    // and includes error messages, so it suits text and numbers but not exact bytes, for which
    // clipboard() has its own process.
    QProcess process;
    process.setProcessEnvironment(m_displayEnv);
    process.setProcessChannelMode(output ? QProcess::MergedChannels : QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAll().trimmed();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool EndToEnd::xdotool(const QStringList& arguments) const
{
    return run(QStringLiteral("xdotool"), arguments) == 0;
}

QList<qulonglong> EndToEnd::windows(const QString& titlePattern, bool anyClass) const
{
    // --all makes a window meet each of the conditions; by default xdotool accepts a window that
    // meets one of them, and the process filter would then let in windows of any title.
    QStringList arguments{"search", "--all", "--onlyvisible"};
    if (!anyClass) {
        // Without a running program there is no process id to filter by. With anyClass the check
        // is skipped, and windows of other processes are found as well.
        if (!isRunning())
            return {};
        arguments << "--pid" << QString::number(programPid());
    }
    arguments << "--name" << titlePattern;
    QByteArray out;
    run(QStringLiteral("xdotool"), arguments, &out);
    QList<qulonglong> ids;
    for (const QByteArray& line : out.split('\n')) {
        bool ok = false;
        const qulonglong id = line.trimmed().toULongLong(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

qulonglong EndToEnd::waitForWindow(const QString& titlePattern, int timeoutMs)
{
    qulonglong found = 0;
    waitFor(
        [&] {
            const QList<qulonglong> ids = windows(titlePattern);
            // When several windows match, the last one that xdotool lists is taken. 0 stands for
            // none and is also what a timeout returns.
            found = ids.isEmpty() ? 0 : ids.last();
            return found != 0;
        },
        timeoutMs, QStringLiteral("a window ") + titlePattern);
    return found;
}

bool EndToEnd::waitForNoWindow(const QString& titlePattern, int timeoutMs)
{
    return waitFor([&] { return windows(titlePattern).isEmpty(); }, timeoutMs,
                   QStringLiteral("no window ") + titlePattern);
}

bool EndToEnd::waitForSelectionOverlay(int timeoutMs)
{
    return waitFor(
        [&] {
            // The overlay is recognised by its shape, not its title: a visible window of the
            // program that covers the screen exactly from 0,0. Another window of the same size
            // would count as well.
            for (qulonglong window : windows(QStringLiteral(".*")))
                if (windowGeometry(window) == QRect(QPoint(0, 0), m_options.screen))
                    return true;
            return false;
        },
        timeoutMs, QStringLiteral("the selection overlay"));
}

QString EndToEnd::windowTitle(qulonglong window) const
{
    QByteArray name;
    run(QStringLiteral("xdotool"), {"getwindowname", QString::number(window)}, &name);
    return QString::fromUtf8(name);
}

QRect EndToEnd::windowGeometry(qulonglong window) const
{
    // xwininfo gives where the window's own area is on the screen, also for
    // a window inside the window manager's frame.
    QByteArray out;
    if (run(QStringLiteral("xwininfo"), {"-id", QString::number(window)}, &out) != 0)
        return {};
    // Takes the number that follows a label: from "Width: 640" it returns 640. The comparison
    // minds capitals, so "Border width:" is not mistaken for it. A missing label gives 0, which
    // leads to an empty rectangle.
    auto value = [&](const QByteArray& name) {
        const int at = out.indexOf(name);
        return at < 0 ? 0 : out.mid(at + name.size()).trimmed().split('\n').first().trimmed().toInt();
    };
    return QRect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"));
}

qulonglong EndToEnd::activeWindow() const
{
    QByteArray out;
    if (run(QStringLiteral("xdotool"), {"getactivewindow"}, &out) != 0)
        return 0;
    return out.toULongLong();
}

QString EndToEnd::activeWindowTitle() const
{
    QByteArray name;
    // Both steps run in one xdotool call, the second using the window found by the first, so the
    // title belongs to the window that was active at that moment.
    if (run(QStringLiteral("xdotool"), {"getactivewindow", "getwindowname"}, &name) != 0)
        return QString();
    return QString::fromUtf8(name);
}

bool EndToEnd::waitForActiveWindow(const QString& titlePattern, int timeoutMs)
{
    const QRegularExpression pattern(titlePattern);
    return waitFor([&] { return pattern.match(activeWindowTitle()).hasMatch(); }, timeoutMs,
                   QStringLiteral("the active window ") + titlePattern);
}

bool EndToEnd::activate(qulonglong window)
{
    // The command's own result is ignored, because the window manager acts on the request in its
    // own time. Whether the window really became active is what the wait checks.
    xdotool({"windowactivate", QString::number(window)});
    return waitFor([&] { return activeWindow() == window; }, 10000, QStringLiteral("a window to become active"));
}

// Takes xdotool's key names and combinations, such as "ctrl+a" or "Return", and sends them to
// whatever has the focus. Use type() for text, where a plus sign is a character and not a
// combination.
bool EndToEnd::key(const QString& keys)
{
    return xdotool({"key", "--delay", "40", keys});
}

bool EndToEnd::type(const QString& text)
{
    return xdotool({"type", "--delay", "40", text});
}

// Moves and clicks in one command, at screen coordinates, so no other tool call can move the
// pointer in between. Success means that the events were sent, not that the program has reacted.
bool EndToEnd::click(const QPoint& at, int button)
{
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                    QString::number(button)});
}

bool EndToEnd::doubleClick(const QPoint& at)
{
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
                    "2", "--delay", "80", "1"});
}

// X reports wheel steps as clicks of buttons 4 and 5. A count of 3 sends button 5 three times and
// scrolls down; -2 sends button 4 twice and scrolls up.
bool EndToEnd::wheel(const QPoint& at, int clicks)
{
    if (clicks == 0)
        return true;
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
                    QString::number(qAbs(clicks)), "--delay", "30", clicks > 0 ? "5" : "4"});
}

bool EndToEnd::drag(const QPoint& from, const QPoint& to, const QList<QPoint>& via)
{
    // The whole drag is one chain of xdotool commands, so the button is not left pressed between
    // separate processes and the timing does not depend on how fast they start.
    QStringList arguments{"mousemove", QString::number(from.x()), QString::number(from.y()),
                          "mousedown", "1"};
    // Without points on the way the middle is added, so the program sees a movement with the
    // button down before the final one. From 100,100 to 300,200 the pointer passes 200,150. The
    // short sleeps give it time to handle each step as a separate movement.
    QList<QPoint> points = via;
    if (points.isEmpty())
        points << (from + to) / 2;
    points << to;
    for (const QPoint& point : points)
        arguments << "sleep" << "0.03" << "mousemove" << QString::number(point.x())
                  << QString::number(point.y());
    arguments << "sleep" << "0.05" << "mouseup" << "1";
    return xdotool(arguments);
}

// Tests a hotkey by trying to grab it: the X server refuses a grab that another client already
// holds for the same key and modifiers. False also comes back, with a warning, when the server
// cannot be reached or no key gives the symbol, so a warning in the output matters when false was
// expected.
bool EndToEnd::isHotkeyTaken(const QString& keys) const
{
    // "ctrl+alt+m": the modifiers, then the key's name as X knows it.
    QStringList names = keys.split(QLatin1Char('+'));
    // takeLast() removes the key from the list, so the loop below sees the modifiers alone. X key
    // names mind capitals: "m" and "M" are different symbols.
    const KeySym keysym = XStringToKeysym(names.takeLast().toLatin1().constData());
    uint16_t modifiers = 0;
    for (const QString& name : names) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("ctrl") || lower == QLatin1String("control"))
            modifiers |= XCB_MOD_MASK_CONTROL;
        else if (lower == QLatin1String("alt"))
            modifiers |= XCB_MOD_MASK_1;
        else if (lower == QLatin1String("shift"))
            modifiers |= XCB_MOD_MASK_SHIFT;
        else if (lower == QLatin1String("super"))
            modifiers |= XCB_MOD_MASK_4;
        else
            qWarning("end to end: unknown modifier %s", qPrintable(name));
    }
    xcb_connection_t* connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
    // xcb_connect() returns an object even on failure, so the error has to be asked for, and the
    // object has to be given back with xcb_disconnect() in that case too.
    if (keysym == NoSymbol || xcb_connection_has_error(connection)) {
        qWarning("end to end: cannot look at the hotkey %s", qPrintable(keys));
        xcb_disconnect(connection);
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // The first key whose plain form is the keysym, in the server's key map.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_keycode_t keycode = 0;
    if (xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr)) {
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map);
        // The map is a flat table with a fixed number of symbols per key, the first being the one
        // without modifiers. With 7 per key, row 50 begins at index 350 and, if the lowest key
        // code is 8, belongs to key code 58. The loop stops at the first hit because keycode is
        // then no longer 0.
        for (int key = 0; key < count && !keycode; ++key)
            if (keysyms[key * map->keysyms_per_keycode] == keysym)
                keycode = xcb_keycode_t(setup->min_keycode + key);
        std::free(map);
    }
    bool taken = false;
    if (keycode) {
        // The checked form waits for the server's verdict, so the answer is known before the next
        // line. A plain request would report the refusal later, as an event.
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC));
        // Only an access error means that another client holds the grab. Other errors do not say
        // so and leave the result false.
        taken = error && error->error_code == XCB_ACCESS;
        // The trial grab succeeded, so it is given back at once; otherwise this test would itself
        // be holding the hotkey.
        if (!error)
            xcb_request_check(connection, xcb_ungrab_key_checked(connection, keycode, root, modifiers));
        std::free(error);
    } else {
        qWarning("end to end: no key gives %s", qPrintable(keys));
    }
    xcb_disconnect(connection);
    return taken;
}

// ---- widgets through the accessibility bus --------------------------------------

namespace {

const QString kAtspiAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// AT-SPI state bits.
constexpr int kStateEnabled = 8;
// These are bit positions in the state set, which arrives as a list of 32-bit words; collect()
// splits a position into word and bit.
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;

// One accessible object met on the walk.
struct Node
{
    // An object is addressed by the bus connection it lives on together with its path, since a
    // child may belong to another connection than its parent.
    QString service;
    QString path;
    int depth = 0;
    std::optional<QRect> clip; // what its window and ancestors leave on show (none above the windows)
    EndToEnd::Widget widget;
    // Set once the object's state was read and it turned out to be showing. An object without it
    // is left out of the result together with what is below it.
    bool kept = false;
    // Positions in the walk's own node list. They remain valid while that list grows, which
    // pointers or references would not.
    QList<int> children;
};

QDBusMessage atspiMessage(const QString& service, const QString& path, const QString& interface,
                          const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage propertyMessage(const Node& node, const QString& name,
                             const QString& interface = kAtspiAccessible)
{
    return atspiMessage(node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("Get"), {interface, name});
}

// Sends every message at once and waits for all the replies: the program
// answers a batch in one go, where one call after another would wait for
// its busy main thread each time.
QList<QDBusMessage> callAll(const QDBusConnection& bus, const QList<QDBusMessage>& messages)
{
    // The replies come back in the order of the messages, with one for each, so callers can pair
    // them by index. A call that fails or exceeds 5 seconds leaves an entry that is not of type
    // ReplyMessage; it does not shorten the list.
    QList<QDBusPendingCall> calls;
    for (const QDBusMessage& message : messages)
        calls << bus.asyncCall(message, 5000);
    QList<QDBusMessage> replies;
    for (QDBusPendingCall& call : calls) {
        call.waitForFinished();
        replies << call.reply();
    }
    return replies;
}

// The value comes wrapped in a D-Bus variant, which is opened here. A failed call gives an invalid
// QVariant, and that converts to an empty string or to 0, so objects that lack a property need no
// special case.
QVariant propertyValue(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The program's accessible tree below `root`, a level at a time, in tree
// order: each showing object (hidden pages are left out with all they
// hold), and for each the index of its top-level window.
void collect(const QDBusConnection& bus, const QString& service, const QString& root, QList<EndToEnd::Widget>* out,
             QList<int>* windowOf)
{
    // Nodes are only ever appended, and level holds the positions of those to be read next. Each
    // level costs two batches: the states first, then the details of the objects that show, so
    // that nothing is spent on hidden pages.
    QList<Node> nodes;
    Node top;
    top.service = service;
    top.path = root;
    nodes.append(top);
    QList<int> level{0};
    while (!level.isEmpty()) {
        QList<QDBusMessage> messages;
        for (int index : level)
            messages << atspiMessage(nodes[index].service, nodes[index].path, kAtspiAccessible,
                                     QStringLiteral("GetState"));
        const QList<QDBusMessage> states = callAll(bus, messages);
        QList<int> showing;
        for (int i = 0; i < level.size(); ++i) {
            Node& node = nodes[level[i]];
            // An object can vanish between being listed and being asked. It is then not kept and
            // not descended into, and the walk goes on with the others.
            if (states[i].type() != QDBusMessage::ReplyMessage || states[i].arguments().isEmpty())
                continue;
            QList<uint> bits;
            states[i].arguments().first().value<QDBusArgument>() >> bits;
            // Bit 25 is in word 0 under the mask 1 << 25; bit 40 would be bit 8 of word 1. The
            // size check makes a missing word count as not set.
            auto has = [&](int bit) { return bits.size() > bit / 32 && (bits.at(bit / 32) & (1u << (bit % 32))); };
            node.widget.showing = has(kStateShowing);
            node.widget.enabled = has(kStateEnabled);
            node.widget.focused = has(kStateFocused);
            // The object at depth 0 is the application as a whole and not a window, so it is
            // followed even if it does not report itself as showing.
            if (!node.widget.showing && node.depth > 0)
                continue; // a hidden page: nothing of it is on the screen
            node.kept = true;
            showing << level[i];
        }

        // Role, name, description, text, extents, children and a scroll
        // bar's or slider's value, all at once.
        const int perNode = 8;
        messages.clear();
        // The order of these messages is a contract with the code below, which reads them as
        // reply[0] to reply[7]. Adding one means changing perNode as well: the third object's
        // replies are those from 16 to 23, and a wrong count would give objects each other's
        // values.
        for (int index : showing) {
            const Node& node = nodes[index];
            messages << atspiMessage(node.service, node.path, kAtspiAccessible, QStringLiteral("GetRoleName"))
                     << propertyMessage(node, QStringLiteral("Name"))
                     << propertyMessage(node, QStringLiteral("Description"))
                     << atspiMessage(node.service, node.path, QStringLiteral("org.a11y.atspi.Text"),
                                     QStringLiteral("GetText"), {0, -1})
                     << atspiMessage(node.service, node.path, QStringLiteral("org.a11y.atspi.Component"),
                                     QStringLiteral("GetExtents"), {0u})
                     << atspiMessage(node.service, node.path, kAtspiAccessible, QStringLiteral("GetChildren"))
                     << propertyMessage(node, QStringLiteral("CurrentValue"), QStringLiteral("org.a11y.atspi.Value"))
                     << propertyMessage(node, QStringLiteral("MaximumValue"), QStringLiteral("org.a11y.atspi.Value"));
        }
        const QList<QDBusMessage> replies = callAll(bus, messages);
        QList<int> next;
        for (int i = 0; i < showing.size(); ++i) {
            const int index = showing[i];
            const QList<QDBusMessage> reply = replies.mid(i * perNode, perNode);
            EndToEnd::Widget& widget = nodes[index].widget;
            if (nodes[index].depth > 0) {
                widget.role = reply[0].arguments().value(0).toString();
                widget.name = propertyValue(reply[1]).toString();
                widget.description = propertyValue(reply[2]).toString();
                // Objects without text answer with an error, and an error carries its message as
                // the first argument. Without the type check that message would become the
                // widget's text.
                if (reply[3].type() == QDBusMessage::ReplyMessage)
                    widget.text = reply[3].arguments().value(0).toString();
                if (reply[4].type() == QDBusMessage::ReplyMessage && !reply[4].arguments().isEmpty()) {
                    const QDBusArgument rect = reply[4].arguments().first().value<QDBusArgument>();
                    int x = 0, y = 0, w = 0, h = 0;
                    rect.beginStructure();
                    rect >> x >> y >> w >> h;
                    rect.endStructure();
                    widget.rect = QRect(x, y, w, h);
                }
                // A widget scrolled out of its scroll area is still "showing".
                const std::optional<QRect>& clip = nodes[index].clip;
                // A widget at 0,500 of size 200 by 40 inside an area of 300 by 520 from 0,0 keeps
                // its full rect, but its visibleRect is just 200 by 20. The clip has already been
                // narrowed by the ancestors, so one intersection is enough.
                widget.visibleRect = clip ? widget.rect.intersected(*clip) : widget.rect;
                // A scroll bar's or slider's value and its largest.
                if (reply[6].type() == QDBusMessage::ReplyMessage)
                    widget.value = propertyValue(reply[6]).toDouble();
                if (reply[7].type() == QDBusMessage::ReplyMessage)
                    widget.maximum = propertyValue(reply[7]).toDouble();
            }
            // Web pages have their own tree, walked only where a test needs it.
            if (widget.role == QLatin1String("document web") || nodes[index].depth >= 60)
                continue;
            // An object whose children could not be read stays in the result as a leaf.
            if (reply[5].type() != QDBusMessage::ReplyMessage || reply[5].arguments().isEmpty())
                continue;
            // Children can show no more than their parent does. The application has no area, and a
            // grouping object may report an empty one; both pass on the clip they got, as an empty
            // one would hide whatever they contain. It is a copy because the appends below may
            // move the nodes, after which the references taken above must not be used.
            const std::optional<QRect> childClip = nodes[index].depth == 0 || widget.rect.isEmpty()
                                                       ? nodes[index].clip
                                                       : std::optional<QRect>(widget.visibleRect);
            const QDBusArgument list = reply[5].arguments().first().value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString childService;
                QDBusObjectPath childPath;
                list.beginStructure();
                list >> childService >> childPath;
                list.endStructure();
                Node child;
                child.service = childService.isEmpty() ? nodes[index].service : childService;
                child.path = childPath.path();
                child.depth = nodes[index].depth + 1;
                child.clip = childClip;
                // The size of the list is the position the child is about to get, so both lines
                // must stay ahead of the append.
                nodes[index].children << nodes.size();
                next << nodes.size();
                nodes.append(child);
            }
            list.endArray();
        }
        level = next;
    }

    // Tree order: each object before its children, the windows' widgets
    // after their window.
    std::function<void(int, int)> visit = [&](int index, int window) {
        // The walk went level by level, so a second pass over the stored children is needed to put
        // the result in tree order. Searches that take the first match depend on that order.
        const Node& node = nodes[index];
        if (!node.kept)
            return;
        if (node.depth > 0) {
            // Read before the append, so a window's entry names its own position. One window with
            // two widgets followed by another window gives 0, 0, 0, 3, and widgets() recognises
            // the windows by an entry being equal to its index.
            if (node.depth == 1)
                window = out->size(); // a top-level window: its widgets follow it
            out->append(node.widget);
            windowOf->append(window);
        }
        for (int child : node.children)
            visit(child, window);
    };
    visit(0, -1);
}

} // namespace

// Reads the program's current widgets, with places in screen pixels. It is a snapshot taken over
// several round trips, so something that moves meanwhile may be caught halfway; the methods for
// settled widgets read more than once for that reason. Without accessibility or a running program
// the list is empty.
QList<EndToEnd::Widget> EndToEnd::widgets()
{
    QList<Widget> found;
    QList<int> windowOf; // for each widget, the index of its top-level window
    if (m_a11yAddress.isEmpty() || !isRunning())
        return found;
    const QDBusConnection bus(m_a11yAddress);
    const uint pid = uint(programPid());
    const QStringList names = bus.interface()->registeredServiceNames().value();
    for (const QString& name : names) {
        // Names with a colon are the connections themselves, others are aliases for them, so
        // skipping the aliases avoids reading a connection twice. The process id picks out the
        // program among the clients of the bus.
        if (!name.startsWith(QLatin1Char(':')) || bus.interface()->servicePid(name).value() != pid)
            continue;
        collect(bus, name, QStringLiteral("/org/a11y/atspi/accessible/root"), &found, &windowOf);
    }
    // The program may not know where the window manager really put its
    // windows: each window's widgets move by the distance between where the
    // program places the window and where the X server has it.
    QList<QPair<QRect, QString>> xWindows;
    for (qulonglong id : windows(QStringLiteral(".*")))
        xWindows << qMakePair(windowGeometry(id), windowTitle(id));
    QMap<int, QPoint> shift;
    for (int i = 0; i < found.size(); ++i) {
        if (windowOf.at(i) != i)
            continue;
        for (const auto& x : xWindows) {
            // The two views share no window id, so title and size serve to match them. A window
            // the program believes at 0,0 and X has at 5,28 gets the shift 5,28.
            if (x.second == found.at(i).name && x.first.size() == found.at(i).rect.size()) {
                shift.insert(i, x.first.topLeft() - found.at(i).rect.topLeft());
                break;
            }
        }
    }
    for (int i = 0; i < found.size(); ++i) {
        // A window without a match has no entry in the map, and value() then gives 0,0, so its
        // widgets stay where the program reported them. Both rectangles move together, which keeps
        // the visible part inside the full one.
        found[i].rect.translate(shift.value(windowOf.at(i)));
        found[i].window = windowOf.at(i);
        found[i].visibleRect.translate(shift.value(windowOf.at(i)));
    }
    return found;
}

QString EndToEnd::describeWidgets()
{
    QString text;
    for (const Widget& widget : widgets()) {
        // One line per widget for the failure output. The text is cut to 80 characters, and the
        // end of the line tells whether the widget is disabled, scrolled away or partly on show,
        // which are common reasons why a search or click did not work.
        text += QStringLiteral("%1 \"%2\" (%3) [%4] at %5,%6 %7x%8%9%10\n")
                    .arg(widget.role, widget.name, widget.description, widget.text.left(80))
                    .arg(widget.rect.x())
                    .arg(widget.rect.y())
                    .arg(widget.rect.width())
                    .arg(widget.rect.height())
                    .arg(widget.enabled ? QString() : QStringLiteral(" disabled"))
                    .arg(widget.visibleRect == widget.rect ? QString()
                         : !widget.onScreen()              ? QStringLiteral(" (scrolled away)")
                                                           : QStringLiteral(" (on show %1,%2 %3x%4)")
                                                     .arg(widget.visibleRect.x())
                                                     .arg(widget.visibleRect.y())
                                                     .arg(widget.visibleRect.width())
                                                     .arg(widget.visibleRect.height()));
    }
    return text;
}

namespace {

// A widget on the screen with this role whose name, description or text
// matches the pattern.
bool matches(const EndToEnd::Widget& widget, const QString& role, const QRegularExpression& pattern)
{
    // The role must be equal, while the pattern may match a part, so "Copy" also finds "Copy MS
    // Word" unless it is anchored. Empty descriptions and texts are passed over, so a pattern that
    // accepts nothing cannot match through them; the name is tried even when it is empty.
    return widget.role == role && widget.onScreen()
           && (pattern.match(widget.name).hasMatch()
               || (!widget.description.isEmpty() && pattern.match(widget.description).hasMatch())
               || (!widget.text.isEmpty() && pattern.match(widget.text).hasMatch()));
}

} // namespace

// Returns the first match in tree order as soon as it is on the screen, though it may still be
// moving; use waitForSettledWidget() before clicking in a page that is being laid out. After a
// timeout the widget is null and the widgets on show are printed.
EndToEnd::Widget EndToEnd::waitForWidget(const QString& role, const QString& namePattern, int timeoutMs)
{
    const QRegularExpression pattern(namePattern);
    Widget found;
    waitFor(
        [&] {
            for (const Widget& widget : widgets()) {
                if (matches(widget, role, pattern)) {
                    found = widget;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, QStringLiteral("a %1 %2").arg(role, namePattern));
    if (found.isNull())
        qWarning().noquote() << "end to end: the widgets on show:\n" + describeWidgets();
    return found;
}

// Waits until the rows have kept their places and texts for kSettledMs. When shown is given, one
// field must also hold exactly that text, so that rows left from an earlier result are not
// accepted. On a timeout the last reading is returned, settled or not.
QList<EndToEnd::CopyRow> EndToEnd::waitForSettledRows(int minimum, int timeoutMs, const QString& shown)
{
    QList<CopyRow> previous;
    QList<CopyRow> now;
    auto same = [](const QList<CopyRow>& a, const QList<CopyRow>& b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (a[i].field.rect != b[i].field.rect || a[i].field.text != b[i].field.text
                || a[i].copyButton.rect != b[i].copyButton.rect)
                return false;
        return true;
    };
    // Unchanged for a while, not just between two reads: a read can be
    // quick, and the rows still move when the page's rendered result
    // arrives and the window takes its size.
    QElapsedTimer unchanged;
    unchanged.start();
    waitFor(
        [&] {
            previous = now;
            now = copyRows();
            // A change at second 1 restarts the clock, so the earliest success is at second 3. Two
            // empty readings are also the same, which is why the condition below asks for a
            // previous reading with rows in it; even a minimum of 0 therefore waits for a row.
            if (!same(previous, now))
                unchanged.restart();
            const bool showing = shown.isNull() || std::any_of(now.begin(), now.end(), [&](const CopyRow& row) {
                                     return row.field.text == shown;
                                 });
            return now.size() >= minimum && showing && !previous.isEmpty() && same(previous, now)
                   && unchanged.elapsed() >= kSettledMs;
        },
        timeoutMs, QStringLiteral("the rows to settle"));
    return now;
}

// Builds the rows from geometry alone, since the accessible tree does not say which button belongs
// to which field. Text fields with no button to their right are left out, and the rows come back
// from top to bottom.
QList<EndToEnd::CopyRow> EndToEnd::copyRows()
{
    const QList<Widget> all = widgets();
    QList<CopyRow> rows;
    for (const Widget& field : all) {
        if (field.role != QLatin1String("text") || field.rect.isEmpty())
            continue;
        CopyRow row;
        row.field = field;
        for (const Widget& button : all) {
            // QRect's right edge is the last pixel inside, so the tolerance of 1 lets a button
            // touch the field or overlap it by a pixel or two.
            if (button.role != QLatin1String("push button") || button.rect.left() < field.rect.right() - 1)
                continue;
            const int middle = button.rect.center().y();
            // The button's middle must lie within the field's height, and it may begin at most 80
            // pixels after the field. This keeps out buttons of other rows and of distant parts of
            // the window.
            if (middle < field.rect.top() || middle > field.rect.bottom() || button.rect.left() > field.rect.right() + 80)
                continue;
            // Of several buttons in the row the nearest wins: with a field ending at 209 and
            // buttons at 215 and 245, the one at 215 is taken.
            if (row.copyButton.isNull() || button.rect.left() < row.copyButton.rect.left())
                row.copyButton = button;
        }
        if (!row.copyButton.isNull())
            rows << row;
    }
    std::sort(rows.begin(), rows.end(),
              [](const CopyRow& a, const CopyRow& b) { return a.field.rect.top() < b.field.rect.top(); });
    return rows;
}

// The place follows from the options given to the tray host in startDisplay(): top edge, right
// alignment, height 32. On a screen 1280 wide it is 1267,15. If those options change, this has to
// change with them.
QPoint EndToEnd::trayIconPosition() const
{
    // trayer stands at the top right, 32 pixels high; the one icon at its right end.
    return QPoint(m_options.screen.width() - 13, 15);
}

// Finds a widget by its place next to another one, for controls that share a name or have none.
// The first match for the anchor counts. The widget's middle must lie within the anchor's height
// and its left edge not before the anchor's; the anchor itself is excluded by its rectangle.
EndToEnd::Widget EndToEnd::waitForWidgetBeside(const QString& anchorRole, const QString& anchorPattern,
                                                const QString& role, const QString& namePattern, int timeoutMs)
{
    const QRegularExpression anchorMatch(anchorPattern);
    const QRegularExpression pattern(namePattern);
    Widget found;
    waitFor(
        [&] {
            const QList<Widget> all = widgets();
            const auto anchor = std::find_if(all.begin(), all.end(),
                                             [&](const Widget& widget) { return matches(widget, anchorRole, anchorMatch); });
            if (anchor == all.end())
                return false;
            for (const Widget& widget : all) {
                const int middle = widget.rect.center().y();
                if (matches(widget, role, pattern) && middle >= anchor->rect.top() && middle <= anchor->rect.bottom()
                    && widget.rect.left() >= anchor->rect.left() && widget.rect != anchor->rect) {
                    found = widget;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, QStringLiteral("a %1 %2 beside %3").arg(role, namePattern, anchorPattern));
    if (found.isNull())
        qWarning().noquote() << "end to end: the widgets on show:\n" + describeWidgets();
    return found;
}

bool EndToEnd::openTrayMenu()
{
    // The menu is a window of its own: it is open once that one shows.
    const QList<qulonglong> before = windows(QStringLiteral(".*"));
    if (!click(trayIconPosition(), 3))
        return false;
    return waitFor(
        [&] {
            for (qulonglong window : windows(QStringLiteral(".*")))
                if (!before.contains(window))
                    return true;
            return false;
        },
        15000, QStringLiteral("the tray menu"));
}

// The keys move through the open menu, for example "Down" twice, and Return then picks the entry.
// It returns when the keys have been sent, so the caller has to wait for the effect itself.
bool EndToEnd::chooseTrayMenuEntry(const QStringList& keys)
{
    if (!openTrayMenu())
        return false;
    for (const QString& name : keys)
        if (!key(name))
            return false;
    return key(QStringLiteral("Return"));
}

// One button stands for the whole window: once it is there and has kept its place between two
// readings, the layout is taken as finished.
bool EndToEnd::waitForEquationWindowSettled(int timeoutMs)
{
    return !waitForSettledWidget(QStringLiteral("push button"), QStringLiteral("Copy MS Word"), timeoutMs).isNull();
}

EndToEnd::Widget EndToEnd::waitForSettledWidget(const QString& role, const QString& namePattern, int timeoutMs)
{
    const QRegularExpression pattern(namePattern);
    Widget previous;
    Widget now;
    waitFor(
        [&] {
            previous = now;
            now = Widget();
            for (const Widget& widget : widgets()) {
                if (matches(widget, role, pattern)) {
                    now = widget;
                    break;
                }
            }
            // The first reading is compared with an empty widget and cannot match, since a found
            // widget has an area on the screen. So at least two readings are needed, and a widget
            // that disappears in between starts over.
            return !now.isNull() && now.rect == previous.rect;
        },
        timeoutMs, QStringLiteral("a %1 %2 to settle").arg(role, namePattern));
    // After a timeout, now may hold a widget that was still moving. Repeating the test keeps such
    // a place from being returned and clicked.
    if (now.isNull() || now.rect != previous.rect)
        return Widget();
    return now;
}

bool EndToEnd::clickSettledWidget(const QString& role, const QString& namePattern, int timeoutMs)
{
    const Widget widget = waitForSettledWidget(role, namePattern, timeoutMs);
    return !widget.isNull() && click(widget.center());
}

// Clicks, waits for the effect and clicks again if it does not come, as a click can be lost while
// a page is still loading. Use it only where a second click does no harm: if the effect is merely
// slow, the widget is clicked twice, which would undo a toggle.
bool EndToEnd::clickWidgetUntil(const QString& role, const QString& namePattern, const std::function<bool()>& effect,
                                 const QString& what, int attempts, int effectMs)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!clickSettledWidget(role, namePattern, 60000))
            return false;
        if (waitFor(effect, effectMs, what))
            return true;
    }
    return false;
}

bool EndToEnd::clickWidget(const QString& role, const QString& namePattern, int timeoutMs)
{
    const Widget widget = waitForWidget(role, namePattern, timeoutMs);
    return !widget.isNull() && click(widget.center());
}

// Allows three clicks with 15 seconds each for the window to appear. A window that matches the
// pattern beforehand ends the wait after the first click, so the pattern should not fit one that
// is already open.
bool EndToEnd::clickWidgetUntilWindow(const QString& role, const QString& namePattern, const QString& titlePattern)
{
    return clickWidgetUntil(
        role, namePattern, [&] { return !windows(titlePattern).isEmpty(); },
        QStringLiteral("window %1").arg(titlePattern), 3, 15000);
}

// ---- the clipboard ------------------------------------------------------------

QStringList EndToEnd::clipboardTargets() const
{
    QByteArray out;
    if (run(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", "TARGETS"}, &out) != 0)
        return {};
    QStringList targets;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            targets << QString::fromUtf8(line.trimmed());
    return targets;
}

// Uses its own process instead of run(), which trims the output and mixes in error messages; here
// the bytes have to come back exactly. A failing xclip, for instance when the target is not
// offered, gives an empty result.
QByteArray EndToEnd::clipboard(const QString& target) const
{
    QProcess process;
    process.setProcessEnvironment(m_displayEnv);
    process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", target});
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

bool EndToEnd::setClipboard(const QByteArray& text)
{
    QProcess process;
    process.setProcessEnvironment(m_displayEnv);
    // xclip stays in the background as the clipboard's owner.
    process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i"});
    process.write(text);
    // xclip reads its input up to the end, so it would not take over the clipboard until the
    // channel is closed.
    process.closeWriteChannel();
    process.waitForFinished(10000);
    // Reading the text back proves that the new owner answers. Without this, a following copy
    // could race with the test's own text.
    return waitFor([&] { return clipboard() == text; }, 30000, QStringLiteral("the test's clipboard text"));
}

// Empty readings do not count as a change, because the clipboard can be without an answer while
// its owner changes. After a timeout the last reading comes back, which may be empty or still
// equal to before, so callers should compare the content.
QByteArray EndToEnd::waitForClipboardChange(const QByteArray& before, const QString& target, int timeoutMs)
{
    QByteArray now;
    waitFor(
        [&] {
            now = clipboard(target);
            return !now.isEmpty() && now != before;
        },
        timeoutMs, QStringLiteral("the clipboard to change (%1)").arg(target));
    return now;
}

QByteArray EndToEnd::copyWith(const QPoint& button, const QString& target, int timeoutMs)
{
    static int marks = 0;
    // The mark differs for each copy, so the program's copy is noticed even when it puts the same
    // text there as the time before. Comparing with the previous clipboard contents would miss
    // that case.
    const QByteArray mark = "end-to-end clipboard mark " + QByteArray::number(++marks);
    if (!setClipboard(mark) || !click(button))
        return {};
    return waitForClipboardChange(mark, target, timeoutMs);
}

// ---- screenshots and pictures ---------------------------------------------------

QString EndToEnd::outputFolder()
{
    // Next to the test's executable and not in the temporary home, so the pictures are still there
    // after the test has ended.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

QString EndToEnd::testName() const
{
    // Makes a file name from the test's program, function and data row: tst_login, signIn and
    // "wrong password" give "login-signIn-wrong-password". Function and row are missing outside a
    // running test and are then skipped.
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.startsWith(QLatin1String("tst_")))
        name = name.mid(4);
    if (const char* function = QTest::currentTestFunction())
        name += QLatin1Char('-') + QLatin1String(function);
    if (const char* tag = QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(tag);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("-"));
    return name;
}

QString EndToEnd::screenshot(const QString& name) const
{
    const QString file = outputFolder() + QLatin1Char('/') + testName() + QLatin1Char('-') + name + ".png";
    // Uses run() and must not use waitFor(): that one takes a screenshot on each timeout and would
    // call back into here. An empty result means that no picture was made. A name used twice in
    // the same test overwrites the earlier picture.
    if (m_xvfb.state() != QProcess::Running || run(QStringLiteral("import"), {"-window", "root", file}) != 0)
        return QString();
    return file;
}

QImage EndToEnd::grabScreen(const QRect& area) const
{
    // Straight from the X server: much quicker than a screenshot's file on a
    // busy machine, and through shared memory where the server offers it
    // (a full screen in a few milliseconds instead of some fifty).
    const QRect rect = area.isNull() ? QRect(QPoint(0, 0), m_options.screen)
                                     : area.intersected(QRect(QPoint(0, 0), m_options.screen));
    // An area completely outside the screen is empty after the clipping and gives a null image.
    // For one partly outside, the picture is smaller than asked for and starts at the clipped
    // corner.
    if (rect.isEmpty() || m_display.isEmpty())
        return {};
    // The connection is opened on the first use and kept for later grabs, since reconnecting each
    // time would cost more than the grab. A failed one is reset to null, so the next call tries
    // again.
    if (!m_xcb) {
        m_xcb = xcb_connect(m_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_xcb)) {
            xcb_disconnect(m_xcb);
            m_xcb = nullptr;
            return {};
        }
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
    if (!m_screenMemory)
        m_screenMemory = std::make_unique<SharedMemoryReader>(m_xcb, screen->root);
    QImage shared;
    // When the shared memory way does not work, the ordinary request below fetches the same
    // rectangle over the connection, more slowly.
    if (m_screenMemory->read(rect, shared))
        return shared;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        m_xcb,
        xcb_get_image(m_xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(rect.x()), int16_t(rect.y()),
                      uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    // Stays null for other depths or row layouts, which the length check detects. The QImage made
    // from the reply only refers to the reply's memory, so the deep copy must be taken before
    // free() below.
    QImage image;
    // A 24-bit screen comes as 32 bits a pixel, blue first: Qt's RGB32.
    if (reply->depth == 24 && xcb_get_image_data_length(reply) == rect.width() * rect.height() * 4)
        image = QImage(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4,
                       QImage::Format_RGB32)
                    .copy();
    free(reply);
    return image;
}

bool EndToEnd::showOnDesktop(const QImage& picture, const QPoint& at)
{
    // As large as the screen and white around the picture, so that tests get the same background
    // whatever was shown before.
    QImage desktop(m_options.screen, QImage::Format_RGB32);
    desktop.fill(Qt::white);
    {
        // The painter lives in its own block because it must have finished before the image is
        // saved.
        QPainter painter(&desktop);
        painter.drawImage(at, picture);
    }
    const QString file = m_home.path() + QStringLiteral("/desktop.png");
    if (!desktop.save(file))
        return false;
    // ImageMagick sets the background and exits (with 1 here all the same):
    // the screen itself tells whether it worked.
    run(QStringLiteral("display"), {"-window", "root", file});
    // Two pixels are compared: the middle of the picture and the screen's lower left corner, so
    // both the picture and the background around it have arrived. A picture of 200 by 100 at 50,40
    // is probed at 150,90, and that point has to lie on the screen.
    const QPoint probe = at + QPoint(picture.width() / 2, picture.height() / 2);
    return waitFor(
        [&] {
            const QImage screen = grabScreen();
            return !screen.isNull() && screen.pixel(probe) == desktop.pixel(probe)
                   && screen.pixel(QPoint(0, screen.height() - 1)) == desktop.pixel(QPoint(0, desktop.height() - 1));
        },
        10000, QStringLiteral("the picture on the desktop"));
}

// ---- diagnostics ------------------------------------------------------------------

void EndToEnd::printDiagnostics()
{
    // Writes straight to standard error, as the texts can be long and have many lines, which suits
    // neither qWarning() nor its prefixes.
    auto print = [](const char* title, const QByteArray& text) {
        fprintf(stderr, "==== %s ====\n%s\n", title, text.constData());
    };
    print("program output", programOutput());
    print("program log", log());
    print("addresses handed to the desktop's opener", openedAddresses().join(QLatin1Char('\n')).toUtf8());
    print("stand-in output", m_standin.isOpen() ? m_standin.readAllStandardError() : QByteArray());
    QByteArray record;
    if (m_standin.state() == QProcess::Running) {
        for (const standin::RecordedRequest& request : requests()) {
            record += request.method.toUtf8() + ' ' + request.path.toUtf8();
            if (!request.rawQuery.isEmpty())
                record += '?' + request.rawQuery.toUtf8();
            // Bodies can be large uploads, so the first 300 bytes must do; for the parts of a
            // multipart request the name and size are listed.
            if (!request.body.isEmpty())
                record += ' ' + request.body.left(300);
            for (const standin::RecordedPart& part : request.parts)
                record += QStringLiteral(" [part %1 %2 bytes]").arg(part.name).arg(part.data.size()).toUtf8();
            record += '\n';
        }
    }
    print("stand-in record", record);
    fflush(stderr);
}

