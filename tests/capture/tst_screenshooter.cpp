/*
 * Drives the screenshot overlays as a user would, with pointer and key events that xdotool sends
 * through the X server, and checks the picture that screenshotReady carries. A typical test starts
 * makeScreenshot(), waits until dialogs() holds the overlay, waits for overlaysReady(), sends a
 * drag or Escape, then waits for the signal and for the overlays to go. Input sent before the
 * overlay is exposed and active could reach another window. Pointer position, pressed button,
 * focus and keyboard grab belong to the display and carry over from one test to the next. A
 * capture that ends without a selection still gives a signal, with a null pixmap.
 */
#include "testmain.h"

#include "patternwindow.h"
#include "screengrabberx11.h"
#include "screenshooter.h"
#include "screenshooterdialog.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <xcb/xcb.h>

namespace {

// Blocks until the tool has ended and is true only for exit code 0, so a missing xdotool fails the
// test too. This process handles no events meanwhile: what was sent takes effect once the event
// loop runs again, which is why callers wait for the result. Several commands can be chained in
// one call.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

// Overlays are up, painted and hold the keyboard focus.
bool overlaysReady(const QList<ScreenShooterDialog*>& dialogs)
{
    for (ScreenShooterDialog* dialog : dialogs) {
        if (!QTest::qWaitForWindowExposed(dialog))
            return false;
    }
    // Only one window can be active at a time, so just the first overlay is asked. The list must
    // not be empty.
    return QTest::qWaitForWindowActive(dialogs.first());
}

// Lets a test open overlays for made-up screens: two halves of the one
// Xvfb screen stand for two monitors side by side.
class TestableShooter : public ScreenShooter
{
public:
    using ScreenShooter::openDialogs;
};

// Cuts one grab of the root window into two captures as if from two monitors. At 1920x1080 the
// left one covers x 0 to 959 and the right one 960 to 1919; mirrored gives both the left geometry.
// What is on screen at the time of the call ends up in the pictures, so a pattern has to be shown
// before. The sizes agree only at a ratio of 1.
QList<Screenshot> halves(bool mirrored)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage whole = ScreenGrabberX11::grabRootRect(screen->geometry());
    const QRect left(0, 0, screen->geometry().width() / 2, screen->geometry().height());
    const QRect right = mirrored ? left : left.translated(left.width(), 0);
    QList<Screenshot> shots;
    for (const QRect& rect : {left, right}) {
        Screenshot shot;
        shot.geometry = rect;
        shot.pixmap = QPixmap::fromImage(whole.copy(rect));
        shots.append(shot);
    }
    return shots;
}

// A window of another X client that takes the input focus.
class ForeignWindow
{
public:
    // Opens a connection of its own, which makes the server treat the window as another program's.
    // Focus and grabs of this client therefore compete with those of the overlay.
    ForeignWindow() : m_connection(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // The one value belongs to the override-redirect flag in the mask: a window manager leaves
        // the window alone, and it appears at once where it was asked for.
        const uint32_t values[] = {1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 1500, 800, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    // When the connection closes, the server destroys the window with it, so focus and grabs of
    // this client end here as well.
    ~ForeignWindow() { xcb_disconnect(m_connection); }

    // Waits until the server shows the window, then gives it the focus.
    bool takeFocus()
    {
        // The server refuses the focus to a window that is not viewable, and mapping takes effect
        // only after the constructor has sent its request.
        if (!QTest::qWaitFor([this] { return viewable(); }, 10000))
            return false;
        // The checked request waits for the server's answer, so a refusal shows up here and not as
        // a later event.
        xcb_generic_error_t* error = xcb_request_check(
            m_connection,
            xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME));
        free(error);
        // No error does not yet prove that the window has the focus, so the server is asked who
        // holds it now.
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const bool focused = focus && focus->focus == m_window;
        free(focus);
        return !error && focused;
    }

    // Finds out whether some other client holds the keyboard by trying to grab it. ALREADY_GRABBED
    // means that another one does, SUCCESS that it was free, and -1 that no reply came.
    int grabStatus()
    {
        xcb_grab_keyboard_reply_t* reply =
            xcb_grab_keyboard_reply(m_connection,
                                    xcb_grab_keyboard(m_connection, 0, m_window, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const int status = reply ? reply->status : -1;
        free(reply);
        // A successful try is undone at once, so that asking leaves the keyboard as it was. An
        // ungrab has no reply to wait for; without the flush below it could stay queued and this
        // window would keep the keyboard.
        if (status == XCB_GRAB_STATUS_SUCCESS)
            xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        return status;
    }

private:
    bool viewable()
    {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
        // Viewable means more than mapped: the ancestors must be mapped too. A missing reply
        // counts as not shown.
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return shown;
    }

    // Owned by this object, from the constructor to the destructor.
    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
};

} // namespace

// At a scale factor of 2 a drag over the overlay crops the physical pixels.
VELQUOR_CHILD_CASE(dragAtRatioTwo)
{
    // The geometry is logical here, while xdotool, the picture size and the pattern count in
    // physical pixels.
    QScreen* screen = QGuiApplication::primaryScreen();
    CHILD_COMPARE(screen->devicePixelRatio(), 2.0);
    PatternWindow window(screen->geometry());
    CHILD_VERIFY(window.showOnScreen());
    ScreenShooter shooter;
    QSignalSpy ready(&shooter, &ScreenShooter::screenshotReady);
    shooter.makeScreenshot();
    CHILD_VERIFY(QTest::qWaitFor([&] { return shooter.dialogs().size() == 1; }, 10000));
    CHILD_VERIFY(overlaysReady(shooter.dialogs()));
    CHILD_COMPARE(shooter.dialogs().first()->ratio(), 2.0);
    // xdotool speaks physical pixels: (200, 100) is logical (100, 50).
    CHILD_VERIFY(xdotool({"mousemove", "200", "100", "mousedown", "1", "mousemove", "400", "300", "mousemove",
                          "602", "402", "mouseup", "1"}));
    CHILD_VERIFY(QTest::qWaitFor([&] { return ready.size() == 1; }, 10000));
    const QPixmap picture = ready.first().first().value<QPixmap>();
    CHILD_COMPARE(picture.devicePixelRatio(), 2.0);
    // Both end points belong to the selection: 602 - 200 + 1 = 403 and 402 - 100 + 1 = 303. The
    // odd sizes show that the crop is made in physical pixels, since whole logical pixels would
    // give even ones.
    CHILD_COMPARE(picture.size(), QSize(403, 303));
    CHILD_VERIFY(PatternWindow::matches(picture.toImage(), QPoint(200, 100)));
    return 0;
}

// The overlay's ratio follows the desktop session: a capture at ratio 2
// maps 1:1 on GNOME 46 on Wayland.
VELQUOR_CHILD_CASE(overlayRatioOfTheSession)
{
    // The dialog is never shown; handing it a capture is enough to settle its ratio. 400x200
    // pixels at a ratio of 2 cover 200x100 logical ones.
    Screenshot shot;
    shot.geometry = QRect(0, 0, 200, 100);
    shot.pixmap = QPixmap(400, 200);
    shot.pixmap.setDevicePixelRatio(2.0);
    ScreenShooterDialog dialog;
    dialog.setScreenshot(shot);
    // The parent test passes the expected ratio through the environment. A missing variable reads
    // as 0 and fails the check. The multiplication makes it a double like ratio().
    CHILD_COMPARE(dialog.ratio(), qEnvironmentVariableIntValue("EXPECTED_RATIO") * 1.0);
    CHILD_COMPARE(dialog.geometry(), shot.geometry);
    return 0;
}

// Qt Test calls cleanup() after the other slots by its name, so it must not be renamed.
class TestScreenShooter : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void dragReturnsTheFramedRegion();
    void dragAtRatioTwoCropsPhysicalPixels();
    void tooSmallDragGivesNoPicture();
    void escapeClosesEveryOverlay();
    void escapeReachesTheOverlayWhenAnotherWindowHasFocus();
    void dragIntoTheNextScreenIsCutToTheFirst();
    void mirroredScreensGetOneOverlay();
    void newCaptureClosesOpenOverlays();
    void reusedOverlayStartsClean();
    void preparedOverlayServesTheFirstCapture();
    void overlayRatioFollowsTheSession_data();
    void overlayRatioFollowsTheSession();
};

// Runs after a failed test as well. A test that stops in the middle of a drag would otherwise
// leave button 1 down for the next one.
void TestScreenShooter::cleanup()
{
    xdotool({"mouseup", "1"});
}

void TestScreenShooter::dragReturnsTheFramedRegion()
{
    PatternWindow window(QGuiApplication::primaryScreen()->geometry());
    QVERIFY(window.showOnScreen());
    ScreenShooter shooter;
    QSignalSpy ready(&shooter, &ScreenShooter::screenshotReady);
    shooter.makeScreenshot();
    QVERIFY(shooter.dialogs().isEmpty()); // the grab waits for the event loop
    QTRY_COMPARE_WITH_TIMEOUT(shooter.dialogs().size(), 1, 10000);
    ScreenShooterDialog* dialog = shooter.dialogs().first();
    QVERIFY(overlaysReady(shooter.dialogs()));
    QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dialog->geometry(), QGuiApplication::primaryScreen()->geometry());
    QCOMPARE(dialog->windowTitle(), QCoreApplication::applicationName());
    // The overlay stays where its screen is.
    dialog->move(30, 40);
    // Position and size come back only after the event loop has run, so both are polled.
    QTRY_COMPARE(dialog->pos(), QPoint(0, 0));
    dialog->resize(300, 200);
    QTRY_COMPARE(dialog->size(), QGuiApplication::primaryScreen()->geometry().size());

    // The overlay shows the screen in grey.
    QTRY_VERIFY(ScreenGrabberX11::grabRootRect(QRect(500, 500, 1, 1)).pixel(0, 0) !=
                PatternWindow::colorAt(500, 500));
    // The wait before this line ends once the overlay has covered the pattern; from then on equal
    // red, green and blue mean grey.
    const QRgb shown = ScreenGrabberX11::grabRootRect(QRect(500, 500, 1, 1)).pixel(0, 0);
    QCOMPARE(qRed(shown), qGreen(shown));
    QCOMPARE(qGreen(shown), qBlue(shown));

    // The button stays down after this call, so the overlay can be looked at in the middle of the
    // drag.
    QVERIFY(xdotool(
        {"mousemove", "100", "100", "mousedown", "1", "mousemove", "200", "180", "mousemove", "300", "250"}));
    // While dragging, the framed region shows in colour inside a red frame.
    const auto rootPixel = [](int x, int y) {
        // Sets the alpha byte so that the value compares equal to an opaque colour, whatever the
        // grab left in it.
        return ScreenGrabberX11::grabRootRect(QRect(x, y, 1, 1)).pixel(0, 0) | 0xff000000u;
    };
    // Waits for the repaint after the last move. The checks that follow read the same painted
    // state and need no waiting.
    QTRY_COMPARE(rootPixel(150, 200), PatternWindow::colorAt(150, 200));
    QCOMPARE(rootPixel(300, 249), PatternWindow::colorAt(300, 249));
    // The frame runs over the first column and row of the selection, x 100 and y 100, and just
    // outside its last ones, 300 and 250, so at x 301 and y 251.
    for (const QPoint& edge : {QPoint(100, 150), QPoint(200, 100), QPoint(301, 200), QPoint(200, 251)})
        QCOMPARE(rootPixel(edge.x(), edge.y()), QColor(Qt::red).rgb());
    QVERIFY(rootPixel(350, 200) != PatternWindow::colorAt(350, 200));
    QVERIFY(ready.isEmpty());
    QVERIFY(xdotool({"mouseup", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
    const QPixmap picture = ready.first().first().value<QPixmap>();
    // End points included, 300 - 100 + 1 = 201 and 250 - 100 + 1 = 151. The picture has the
    // pattern at (100, 100) where the overlay showed the red frame, so it comes from the capture
    // and not from what the overlay painted.
    QCOMPARE(picture.size(), QSize(201, 151));
    QVERIFY(PatternWindow::matches(picture.toImage(), QPoint(100, 100)));
    // The signal may come before the list of open overlays is empty.
    QTRY_VERIFY(shooter.dialogs().isEmpty());
}

void TestScreenShooter::dragAtRatioTwoCropsPhysicalPixels()
{
    // The factor has to be in the environment before the application starts, hence the child. Its
    // output becomes the failure message.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCREEN_SCALE_FACTORS", "2");
    const ChildResult result = ChildProcess::run("dragAtRatioTwo", env);
    QVERIFY2(result.exitCode == 0, result.output.constData());
}

void TestScreenShooter::tooSmallDragGivesNoPicture()
{
    ScreenShooter shooter;
    QSignalSpy ready(&shooter, &ScreenShooter::screenshotReady);
    shooter.makeScreenshot();
    QTRY_COMPARE_WITH_TIMEOUT(shooter.dialogs().size(), 1, 10000);
    QVERIFY(overlaysReady(shooter.dialogs()));
    // From 100 to 104 the drag is only 5 pixels wide, though 51 high: one short side is enough to
    // discard it. The message is required, not just tolerated.
    QTest::ignoreMessage(QtInfoMsg, "[ScreenShooterDialog] Selection discarded as too small");
    QVERIFY(
        xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "104", "150", "mouseup", "1"}));
    // A discarded selection still ends the capture with one signal, so whoever waits for the
    // picture is not left waiting.
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
    QVERIFY(ready.first().first().value<QPixmap>().isNull());
    QTRY_VERIFY(shooter.dialogs().isEmpty());
}

void TestScreenShooter::escapeClosesEveryOverlay()
{
    TestableShooter shooter;
    QSignalSpy ready(&shooter, &ScreenShooter::screenshotReady);
    shooter.openDialogs(halves(false));
    QCOMPARE(shooter.dialogs().size(), 2);
    QVERIFY(overlaysReady(shooter.dialogs()));
    QVERIFY(xdotool({"key", "Escape"}));
    QTRY_VERIFY_WITH_TIMEOUT(shooter.dialogs().isEmpty(), 10000);
    // One Escape closes two overlays, and the test leaves open how many of them report. Those that
    // do must report a null picture.
    QVERIFY(ready.size() >= 1);
    for (const QList<QVariant>& emitted : ready)
        QVERIFY(emitted.first().value<QPixmap>().isNull());
}

// The overlay holds the keyboard, so Escape works before any click even
// when another program has taken the focus.
void TestScreenShooter::escapeReachesTheOverlayWhenAnotherWindowHasFocus()
{
    ScreenShooter shooter;
    QSignalSpy ready(&shooter, &ScreenShooter::screenshotReady);
    shooter.makeScreenshot();
    QTRY_COMPARE_WITH_TIMEOUT(shooter.dialogs().size(), 1, 10000);
    QVERIFY(overlaysReady(shooter.dialogs()));
    // Made only after the overlay is ready, so it takes the focus away from an overlay that
    // already had it.
    ForeignWindow other;
    QVERIFY(other.takeFocus());
    // Shows the overlay's grab before the key is sent: with the focus elsewhere, only a grab can
    // bring Escape to the overlay.
    QCOMPARE(other.grabStatus(), int(XCB_GRAB_STATUS_ALREADY_GRABBED));
    QVERIFY(xdotool({"key", "Escape"}));
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
    QVERIFY(ready.first().first().value<QPixmap>().isNull());
    QTRY_VERIFY(shooter.dialogs().isEmpty());
    // Closed, the overlay gives the keyboard back.
    QTRY_COMPARE(other.grabStatus(), int(XCB_GRAB_STATUS_SUCCESS));
}

void TestScreenShooter::dragIntoTheNextScreenIsCutToTheFirst()
{
    PatternWindow window(QGuiApplication::primaryScreen()->geometry());
    QVERIFY(window.showOnScreen());
    TestableShooter shooter;
    QSignalSpy ready(&shooter, &ScreenShooter::screenshotReady);
    shooter.openDialogs(halves(false));
    QCOMPARE(shooter.dialogs().size(), 2);
    QVERIFY(overlaysReady(shooter.dialogs()));

    // The left half ends at x 959, so a drag from 900 to 1100 keeps 960 - 900 = 60 columns. The
    // height is not cut: 200 - 100 + 1 = 101 rows.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Crop was clamped to QSize\\(60, 101\\)"));
    QVERIFY(xdotool({"mousemove", "900", "100", "mousedown", "1", "mousemove", "1000", "150", "mousemove",
                     "1100", "200", "mouseup", "1"}));
    // Every overlay finishes on the release; only the left one held the
    // selection.
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 10000);
    // The order in which the two overlays report is left open, so the one real picture is picked
    // out by not being null.
    QList<QPixmap> pictures;
    for (const QList<QVariant>& emitted : ready) {
        if (!emitted.first().value<QPixmap>().isNull())
            pictures.append(emitted.first().value<QPixmap>());
    }
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(pictures.first().size(), QSize(60, 101));
    QVERIFY(PatternWindow::matches(pictures.first().toImage(), QPoint(900, 100)));
    QTRY_VERIFY(shooter.dialogs().isEmpty());
}

void TestScreenShooter::mirroredScreensGetOneOverlay()
{
    TestableShooter shooter;
    // Both captures cover the same rectangle, and a second overlay there would only hide the
    // first.
    shooter.openDialogs(halves(true));
    QCOMPARE(shooter.dialogs().size(), 1);
}

// A new capture closes the open overlays first; it then shows one of them
// again over the one screen there is, and the overlay of the screen that
// has gone is let go.
void TestScreenShooter::newCaptureClosesOpenOverlays()
{
    TestableShooter shooter;
    shooter.openDialogs(halves(false));
    // A QPointer turns null when its dialog is destroyed, which lets the test tell a hidden
    // overlay from a deleted one.
    QList<QPointer<ScreenShooterDialog>> old;
    for (ScreenShooterDialog* dialog : shooter.dialogs())
        old.append(dialog);
    QCOMPARE(old.size(), 2);
    shooter.makeScreenshot();
    QVERIFY(shooter.dialogs().isEmpty());
    // Right after the call both dialogs must still exist, only hidden; they are dereferenced here
    // without a null check.
    QVERIFY(!old.first()->isVisible() && !old.last()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(shooter.dialogs().size(), 1, 10000);
    QVERIFY(old.contains(shooter.dialogs().first()));
    QCOMPARE(shooter.dialogs().first()->geometry(), QGuiApplication::primaryScreen()->geometry());
    // Polled because the overlay that is no longer needed goes only after the event loop has run.
    // Exactly one may go, since the other is on screen.
    QTRY_COMPARE(int(old.count(nullptr)), 1);
}

// The overlay shown again for the next capture has nothing of the last one:
// no selection in colour or red frame, nothing pressed, and it holds the
// keyboard again, so Escape closes it before any click.
void TestScreenShooter::reusedOverlayStartsClean()
{
    PatternWindow window(QGuiApplication::primaryScreen()->geometry());
    QVERIFY(window.showOnScreen());
    ScreenShooter shooter;
    QSignalSpy ready(&shooter, &ScreenShooter::screenshotReady);
    shooter.makeScreenshot();
    QTRY_COMPARE_WITH_TIMEOUT(shooter.dialogs().size(), 1, 10000);
    // Guarded, so that the dialog being deleted between the captures shows as null and not as a
    // dangling pointer.
    QPointer<ScreenShooterDialog> first = shooter.dialogs().first();
    QVERIFY(overlaysReady(shooter.dialogs()));
    const auto rootPixel = [](int x, int y) {
        return ScreenGrabberX11::grabRootRect(QRect(x, y, 1, 1)).pixel(0, 0) | 0xff000000u;
    };
    // Left in the middle of a drag: the selection shows, the button is down.
    QVERIFY(xdotool(
        {"mousemove", "100", "100", "mousedown", "1", "mousemove", "200", "180", "mousemove", "300", "250"}));
    QTRY_COMPARE(rootPixel(150, 200), PatternWindow::colorAt(150, 200));
    QVERIFY(xdotool({"key", "Escape"}));
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
    // The button is released only after Escape has ended the capture, so the second one starts
    // with no button held.
    QVERIFY(xdotool({"mouseup", "1"}));
    QTRY_VERIFY(shooter.dialogs().isEmpty());
    QTRY_COMPARE(rootPixel(150, 200), PatternWindow::colorAt(150, 200));

    // The next capture: the same overlay, clean.
    QVERIFY(xdotool({"mousemove", "700", "600"}));
    shooter.makeScreenshot();
    QTRY_COMPARE_WITH_TIMEOUT(shooter.dialogs().size(), 1, 10000);
    // The same object has to come back, or the checks for leftovers below would look at a fresh
    // dialog.
    QCOMPARE(shooter.dialogs().first(), first.data());
    QVERIFY(overlaysReady(shooter.dialogs()));
    // This point lay inside the old selection and showed in colour; it must turn grey with the
    // rest.
    QTRY_VERIFY(rootPixel(150, 200) != PatternWindow::colorAt(150, 200));
    // One point from the inside of the old selection, two from its left and top frame lines, and
    // two from its last column and row. Colour left at one of them would be a remnant of the first
    // drag.
    for (const QPoint& p :
         {QPoint(150, 200), QPoint(100, 150), QPoint(200, 100), QPoint(300, 200), QPoint(200, 250)}) {
        const QRgb shown = rootPixel(p.x(), p.y());
        QVERIFY2(qRed(shown) == qGreen(shown) && qGreen(shown) == qBlue(shown),
                 qPrintable(QString::number(shown, 16)));
    }
    // It holds the keyboard again, even with another program in focus.
    ForeignWindow other;
    QVERIFY(other.takeFocus());
    // The grab was given up when the overlay closed and has to be taken anew each time it is
    // shown.
    QCOMPARE(other.grabStatus(), int(XCB_GRAB_STATUS_ALREADY_GRABBED));
    // A release alone, with no press on this overlay, frames nothing.
    QVERIFY(xdotool({"mouseup", "1"}));
    QVERIFY(xdotool({"key", "Escape"}));
    // One signal for each of the two captures. Both ended with Escape, so neither may carry a
    // picture.
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 10000);
    for (const QList<QVariant>& emitted : ready)
        QVERIFY(emitted.first().value<QPixmap>().isNull());
    QTRY_VERIFY(shooter.dialogs().isEmpty());
    // Closing hides the overlay and keeps it, ready for another capture.
    QVERIFY(!first->isVisible());
}

// Prepared ahead, the overlay is made before the first capture and shows
// for it; it shows the capture, not what it was prepared with.
void TestScreenShooter::preparedOverlayServesTheFirstCapture()
{
    PatternWindow window(QGuiApplication::primaryScreen()->geometry());
    QVERIFY(window.showOnScreen());
    ScreenShooter shooter;
    shooter.prepare();
    // The overlay is a child of the shooter, so it can be found before a capture has opened it.
    const QList<ScreenShooterDialog*> made = shooter.findChildren<ScreenShooterDialog*>();
    QCOMPARE(made.size(), 1);
    QVERIFY(!made.first()->isVisible());
    // The native window already exists although nothing is shown, so the first capture does not
    // have to create it.
    QVERIFY(made.first()->testAttribute(Qt::WA_WState_Created));
    QSignalSpy ready(&shooter, &ScreenShooter::screenshotReady);
    shooter.makeScreenshot();
    QTRY_COMPARE_WITH_TIMEOUT(shooter.dialogs().size(), 1, 10000);
    QCOMPARE(shooter.dialogs().first(), made.first());
    QVERIFY(overlaysReady(shooter.dialogs()));
    QVERIFY(xdotool({"mousemove", "400", "300", "mousedown", "1", "mousemove", "450", "350", "mousemove",
                     "500", "380", "mouseup", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
    const QPixmap picture = ready.first().first().value<QPixmap>();
    // End points included, 500 - 400 + 1 = 101 and 380 - 300 + 1 = 81. The pattern match shows
    // that the picture comes from this capture.
    QCOMPARE(picture.size(), QSize(101, 81));
    QVERIFY(PatternWindow::matches(picture.toImage(), QPoint(400, 300)));
}

void TestScreenShooter::overlayRatioFollowsTheSession_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("shellVersion");
    QTest::addColumn<int>("ratio");
    // The rows differ in one condition at a time from the one that gives 1: this one has the new
    // shell but runs on X11, the next runs on Wayland with an older shell. XDG_CURRENT_DESKTOP may
    // be a list split by colons, so GNOME has to be found in ubuntu:GNOME too.
    QTest::newRow("X11") << "x11"
                         << "GNOME"
                         << "46.0" << 2;
    QTest::newRow("GNOME 45 on Wayland") << "wayland"
                                         << "ubuntu:GNOME"
                                         << "45.3" << 2;
    QTest::newRow("GNOME 46 on Wayland") << "wayland"
                                         << "ubuntu:GNOME"
                                         << "46.2" << 1;
}

void TestScreenShooter::overlayRatioFollowsTheSession()
{
    QFETCH(QString, session);
    QFETCH(QString, desktop);
    QFETCH(QString, shellVersion);
    QFETCH(int, ratio);
    // A shell that reports the wanted version, found first on the path.
    QTemporaryDir bin;
    QFile shell(bin.filePath("gnome-shell"));
    QVERIFY(shell.open(QIODevice::WriteOnly));
    // The script ignores its arguments and prints the same line however it is called.
    shell.write("#!/bin/sh\necho \"GNOME Shell " + shellVersion.toLatin1() + "\"\n");
    // Closing writes out the buffered text; the child must find the complete script.
    shell.close();
    // The owner needs read permission as well as execute, because the interpreter opens the script
    // to read it.
    shell.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Put in front so that it wins over an installed gnome-shell, with the old path kept behind it
    // for other programs.
    env.insert("PATH", bin.path() + ":" + env.value("PATH"));
    env.insert("XDG_SESSION_TYPE", session);
    env.insert("XDG_CURRENT_DESKTOP", desktop);
    env.insert("EXPECTED_RATIO", QString::number(ratio));
    // The folder with the script is removed when bin goes out of scope, so the child has to be
    // done before this function returns.
    const ChildResult result = ChildProcess::run("overlayRatioOfTheSession", env);
    QVERIFY2(result.exitCode == 0, result.output.constData());
}

VELQUOR_TEST_MAIN(TestScreenShooter)
#include "tst_screenshooter.moc"
