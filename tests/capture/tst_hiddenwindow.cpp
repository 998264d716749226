#include "testmain.h"

#include "hiddenwindow.h"
#include "xcbwindows.h"

#include <QProcess>
#include <QTimer>
#include <QX11Info>

#include <xcb/xcb.h>

using namespace xcbwindows;

namespace {

// Waits until the X server has carried out every request of this process,
// so another client sees the windows as they are now (a window just made is
// there, one just deleted is gone).
void syncWithServer()
{
    xcb_connection_t* connection = QX11Info::connection();
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Runs the event loop until the application is asked to quit, or gives
// up after a while with exit code 3.
int runUntilQuit()
{
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    giveUp.start(15000);
    return QCoreApplication::exec();
}

class Probe : public HiddenWindow
{
public:
    using HiddenWindow::nativeEvent;
};

} // namespace

// Another program: finds the window by its title among the top-level
// windows and asks it to close, as a window manager would.
VELQUOR_CHILD_CASE(sendCloseRequest)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    CHILD_VERIFY(!xcb_connection_has_error(connection));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_window_t target = findWindowNamed(connection, root, HiddenWindow::Title);
    CHILD_VERIFY(target != XCB_WINDOW_NONE);

    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = internAtom(connection, "WM_PROTOCOLS");
    message.data.data32[0] =
        internAtom(connection, qEnvironmentVariable("CLOSE_PROTOCOL").toLatin1().constData());
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so the server has delivered the message before this client
    // goes away; a message left unread at the disconnect may be lost.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, target, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&message)));
    CHILD_VERIFY(!error);
    xcb_disconnect(connection);
    return 0;
}

class TestHiddenWindow : public QObject
{
    Q_OBJECT

private slots:
    void existsUnseenWithItsTitle();
    void closeRequestFromAnotherProcessQuits();
    void destroyedByAnotherProcessQuits();
    void otherMessagesLeaveTheAppRunning();
};

void TestHiddenWindow::existsUnseenWithItsTitle()
{
    HiddenWindow window;
    QCOMPARE(window.windowTitle(), QString("Velquor-Quarvint-Tool-5BE6B8B4F000780ABDCFEB21BD652D1E"));
    QCOMPARE(window.windowTitle().size(), 54);
    QVERIFY(window.testAttribute(Qt::WA_WState_Created));
    QVERIFY(window.winId());
    QVERIFY(!window.isVisible());
    QVERIFY(window.windowFlags() & Qt::Tool);
    QCOMPARE(window.windowOpacity(), 0.0);
    QCOMPARE(window.size(), QSize(1, 1));
    QVERIFY(!window.parentWidget());
}

void TestHiddenWindow::closeRequestFromAnotherProcessQuits()
{
    HiddenWindow window;
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CLOSE_PROTOCOL", "WM_DELETE_WINDOW");
    syncWithServer();
    const ChildResult sent = ChildProcess::run("sendCloseRequest", env);
    QVERIFY2(sent.exitCode == 0, sent.output.constData());
    QTest::ignoreMessage(QtInfoMsg, "[HiddenWindow] Try to close the app");
    QCOMPARE(runUntilQuit(), 0);
    QCOMPARE(quitting.size(), 1);
}

void TestHiddenWindow::destroyedByAnotherProcessQuits()
{
    HiddenWindow window;
    QTest::ignoreMessage(QtInfoMsg, "[HiddenWindow] Try to close the app");
    syncWithServer();
    QCOMPARE(QProcess::execute("xdotool", {"search", "--name", HiddenWindow::Title, "windowclose"}), 0);
    QCOMPARE(runUntilQuit(), 0);
}

// Messages the window reads directly: only the close request of its own
// window counts.
void TestHiddenWindow::otherMessagesLeaveTheAppRunning()
{
    Probe window;
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });

    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window.winId());
    message.type = internAtom(QX11Info::connection(), "WM_PROTOCOLS");
    message.data.data32[0] = internAtom(QX11Info::connection(), "WM_TAKE_FOCUS");
    long result = 0;
    window.nativeEvent("xcb_generic_event_t", &message, &result);
    xcb_client_message_event_t elsewhere = message;
    elsewhere.window = xcb_window_t(window.winId()) + 1;
    elsewhere.data.data32[0] = internAtom(QX11Info::connection(), "WM_DELETE_WINDOW");
    window.nativeEvent("xcb_generic_event_t", &elsewhere, &result);
    xcb_client_message_event_t closing = elsewhere;
    closing.window = xcb_window_t(window.winId());
    window.nativeEvent("windows_generic_MSG", &closing, &result);
    QVERIFY(logged.isEmpty());

    window.nativeEvent("xcb_generic_event_t", &closing, &result);
    qInstallMessageHandler(previous);
    QCOMPARE(logged, QStringList{"[HiddenWindow] Try to close the app"});
}

VELQUOR_TEST_MAIN(TestHiddenWindow)
#include "tst_hiddenwindow.moc"
