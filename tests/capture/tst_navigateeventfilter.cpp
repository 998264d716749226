/*
 * Checks which keys and clicks a NavigateEventFilter takes from the active vuza view, and which
 * navigation signal it emits for them. The tests work at three levels: handle() with a bare keysym
 * and state, nativeEventFilter() with hand-made xcb events, and real clicks sent by xdotool while
 * the filter is installed in the application. What the filter does depends on the active window's
 * title, the focused field and the window an event names, so the tests set up window and focus
 * before they make the filter. Signals are collected by record() and compared together with the
 * return value, which tells whether the event was consumed.
 */
#include "testmain.h"

#include "navigateeventfilter.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QVBoxLayout>
#include <QX11Info>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <functional>

namespace {

// Modifiers and held buttons are separate bits of the same 16-bit state in X events, so a row can
// combine them, as in Shift | Left.
const uint16_t Shift = XCB_MOD_MASK_SHIFT;
const uint16_t Control = XCB_MOD_MASK_CONTROL;
const uint16_t Left = XCB_BUTTON_MASK_1;
const uint16_t Middle = XCB_BUTTON_MASK_2;
const uint16_t Right = XCB_BUTTON_MASK_3;

// The navigation signals a filter emits during an action, in order.
QStringList record(NavigateEventFilter& filter, const std::function<void()>& action)
{
    QStringList emitted;
    QList<QMetaObject::Connection> connections;
    // The name is captured by value, because the parameter is gone when the signal fires; the list
    // is captured by reference, so signals add to it in the order they are emitted.
    const auto on = [&](void (NavigateEventFilter::*signal)(), const char* name) {
        connections << QObject::connect(&filter, signal, [&emitted, name] { emitted << name; });
    };
    on(&NavigateEventFilter::PrevVuza, "PrevVuza");
    on(&NavigateEventFilter::NextVuza, "NextVuza");
    on(&NavigateEventFilter::FirstVuza, "FirstVuza");
    on(&NavigateEventFilter::LastVuza, "LastVuza");
    on(&NavigateEventFilter::PrevRow, "PrevRow");
    on(&NavigateEventFilter::PrevTab, "PrevTab");
    on(&NavigateEventFilter::NextRow, "NextRow");
    on(&NavigateEventFilter::NextTab, "NextTab");
    on(&NavigateEventFilter::DeleteVuza, "DeleteVuza");
    action();
    // The filter outlives this call and the lambdas write to a local list, so they have to be
    // disconnected before returning. This also lets a test record the same filter several times
    // without counting a signal twice.
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    return emitted;
}

// The server's key map turns the keysym into a key code, as a real event carries only the code and
// the state. The event window stays 0 unless the test sets it, and the filter treats that like the
// view's own window.
xcb_key_press_event_t keyPress(uint32_t keysym, uint16_t state)
{
    xcb_key_press_event_t key = {};
    key.response_type = XCB_KEY_PRESS;
    key.detail = XKeysymToKeycode(QX11Info::display(), keysym);
    key.state = state;
    return key;
}

// NumLock has no fixed modifier bit in X, so the mask is asked from the current keyboard map. It
// is 0 if no modifier carries NumLock.
uint16_t numLock()
{
    return uint16_t(XkbKeysymToModifiers(QX11Info::display(), XK_Num_Lock));
}

// The vuza view stand-in: the window title the filter looks for, a search
// field and a widget that counts the mouse presses it gets.
class View : public QWidget
{
public:
    View()
    {
        setWindowTitle(QCoreApplication::applicationName() + " - Dize View");
        auto* layout = new QVBoxLayout(this);
        search = new QLineEdit(this);
        // Both fields are line edits, so the class alone cannot tell the filter which one is the
        // search field.
        search->setObjectName("edit_query");
        other = new QLineEdit(this);
        other->setObjectName("le_other");
        layout->addWidget(search);
        layout->addWidget(other);
        resize(400, 300);
        move(100, 100);
    }

    QLineEdit* search = nullptr;
    QLineEdit* other = nullptr;
    QList<Qt::MouseButton> presses;

protected:
    // Keeps the buttons in order of arrival, so a test can tell which click got through and not
    // just how many.
    void mousePressEvent(QMouseEvent* event) override { presses << event->button(); }
};

} // namespace

class TestNavigateEventFilter : public QObject
{
    Q_OBJECT

private slots:
    void keysAndModifiers_data();
    void keysAndModifiers();
    void modifierFollowsEveryEvent();
    void keyPressesOfTheActiveView_data();
    void keyPressesOfTheActiveView();
    void searchFieldAndOtherWindowsAreLeftAlone();
    void rightClickIsConsumedBeforeAnyWidget();
    void inputForAnotherWindowPassesOn();
};

void TestNavigateEventFilter::keysAndModifiers_data()
{
    QTest::addColumn<bool>("press");
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<uint>("state");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<QStringList>("emitted");

    const auto row = [](const char* name, bool press, uint keysym, uint state, bool consumed,
                        const QStringList& emitted) {
        QTest::newRow(name) << press << keysym << state << consumed << emitted;
    };
    row("right", true, XK_Right, 0, true, {"NextVuza"});
    row("left", true, XK_Left, 0, true, {"PrevVuza"});
    row("up", true, XK_Up, 0, true, {"PrevRow"});
    row("down", true, XK_Down, 0, true, {"NextRow"});
    row("delete", true, XK_Delete, 0, true, {"DeleteVuza"});
    // Shift or Control turns a step into a jump: right goes to the last instead of the next, up
    // and down change the tab instead of the row. Both together act like one, and delete stays the
    // same.
    row("shift right", true, XK_Right, Shift, true, {"LastVuza"});
    row("ctrl left", true, XK_Left, Control, true, {"FirstVuza"});
    row("shift up", true, XK_Up, Shift, true, {"PrevTab"});
    row("ctrl down", true, XK_Down, Control, true, {"NextTab"});
    row("ctrl shift down", true, XK_Down, Control | Shift, true, {"NextTab"});
    row("shift delete", true, XK_Delete, Shift, true, {"DeleteVuza"});
    row("keypad right", true, XK_KP_Right, 0, true, {"NextVuza"});
    row("keypad left", true, XK_KP_Left, 0, true, {"PrevVuza"});
    row("keypad up", true, XK_KP_Up, Control, true, {"PrevTab"});
    row("keypad down", true, XK_KP_Down, 0, true, {"NextRow"});
    row("keypad delete", true, XK_KP_Delete, 0, true, {"DeleteVuza"});
    row("keypad 6", true, XK_KP_6, 0, false, {});
    row("letter", true, XK_a, 0, false, {});
    row("right released", false, XK_Right, 0, false, {});
    // A held middle or right button, or the left one with Shift or Control, consumes the event
    // without any signal, even when an arrow is pressed. The left button alone changes nothing: an
    // arrow still navigates, and an event without a key passes on.
    row("middle button held", true, XK_Right, Middle, true, {});
    row("right button held", false, 0, Right, true, {});
    row("ctrl and left button", false, 0, Control | Left, true, {});
    row("shift and left button", true, XK_Down, Shift | Left, true, {});
    row("left button alone", true, XK_Right, Left, true, {"NextVuza"});
    row("left button alone, no key", false, 0, Left, false, {});
}

void TestNavigateEventFilter::keysAndModifiers()
{
    QFETCH(bool, press);
    QFETCH(uint, keysym);
    QFETCH(uint, state);
    QFETCH(bool, consumed);
    QFETCH(QStringList, emitted);
    NavigateEventFilter filter;
    // Starts as the opposite of the expected value, so the last comparison fails if the action
    // never ran.
    bool wasConsumed = !consumed;
    QCOMPARE(record(filter, [&] { wasConsumed = filter.handle(press, keysym, uint16_t(state)); }), emitted);
    QCOMPARE(wasConsumed, consumed);
}

// The flag follows the Shift state even of events that are not consumed, so a caller can read it
// between key presses. A state of 0 clears it again.
void TestNavigateEventFilter::modifierFollowsEveryEvent()
{
    NavigateEventFilter filter;
    QVERIFY(!filter.modifier());
    QVERIFY(!filter.handle(false, 0, Shift));
    QVERIFY(filter.modifier());
    QVERIFY(!filter.handle(false, 0, 0));
    QVERIFY(!filter.modifier());
    // Buttons that consume the event leave the flag as it was.
    QVERIFY(filter.handle(false, 0, Control | Right));
    QVERIFY(!filter.modifier());
}

// Real key events as the X server sends them, with the keysym looked up
// from the keycode and the state (NumLock turns the keypad into digits).
void TestNavigateEventFilter::keyPressesOfTheActiveView_data()
{
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<uint>("state");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<QStringList>("emitted");
    QTest::newRow("right") << uint(XK_Right) << 0u << true << QStringList{"NextVuza"};
    QTest::newRow("ctrl right") << uint(XK_Right) << uint(Control) << true << QStringList{"LastVuza"};
    QTest::newRow("keypad left") << uint(XK_KP_Left) << 0u << true << QStringList{"PrevVuza"};
    // With NumLock in the state the same key code gives a digit, which is no navigation key. The
    // separate Delete key in the next row keeps its keysym, so the NumLock bit by itself does not
    // stop the filter.
    QTest::newRow("keypad left, NumLock") << uint(XK_KP_Left) << uint(numLock()) << false << QStringList{};
    QTest::newRow("delete, NumLock") << uint(XK_Delete) << uint(numLock()) << true
                                     << QStringList{"DeleteVuza"};
    QTest::newRow("letter") << uint(XK_x) << 0u << false << QStringList{};
}

void TestNavigateEventFilter::keyPressesOfTheActiveView()
{
    QFETCH(uint, keysym);
    QFETCH(uint, state);
    QFETCH(bool, consumed);
    QFETCH(QStringList, emitted);
    View view;
    view.show();
    QApplication::setActiveWindow(&view);
    // Activation goes through the window system and takes a while, so it is waited for; the filter
    // acts for the active window only.
    QTRY_VERIFY(view.isActiveWindow());
    // Focus must be off the search field before the filter is made, or isWatching() would be false
    // and the keys would pass on.
    view.other->setFocus();
    NavigateEventFilter filter;
    QVERIFY(filter.isWatching());
    xcb_key_press_event_t key = keyPress(keysym, uint16_t(state));
    bool wasConsumed = !consumed;
    QCOMPARE(
        record(filter, [&] { wasConsumed = filter.nativeEventFilter("xcb_generic_event_t", &key, nullptr); }),
        emitted);
    QCOMPARE(wasConsumed, consumed);
}

void TestNavigateEventFilter::searchFieldAndOtherWindowsAreLeftAlone()
{
    View view;
    view.show();
    QApplication::setActiveWindow(&view);
    QTRY_VERIFY(view.isActiveWindow());
    view.other->setFocus();
    QTRY_VERIFY(view.other->hasFocus());
    NavigateEventFilter filter; // follows the focus from here on
    xcb_key_press_event_t key = keyPress(XK_Right, 0);

    view.search->setFocus();
    QTRY_VERIFY(view.search->hasFocus());
    QVERIFY(!filter.isWatching());
    // A failed QVERIFY inside the lambda leaves only the lambda, but the test is still marked as
    // failed.
    QVERIFY(record(filter, [&] {
                QVERIFY(!filter.nativeEventFilter("xcb_generic_event_t", &key, nullptr));
            }).isEmpty());

    view.other->setFocus();
    QTRY_VERIFY(view.other->hasFocus());
    QVERIFY(filter.isWatching());

    // The title has to match to the end: one with more text after it is another window. The change
    // counts at once, without any change of focus.
    view.setWindowTitle(QCoreApplication::applicationName() + " - Dize View 2");
    QVERIFY(!filter.isWatching());
    QVERIFY(record(filter, [&] {
                QVERIFY(!filter.nativeEventFilter("xcb_generic_event_t", &key, nullptr));
            }).isEmpty());
    // With the title put back the filter would take this key again, so only the foreign event type
    // can make it pass on.
    view.setWindowTitle(QCoreApplication::applicationName() + " - Dize View");
    QVERIFY(!filter.nativeEventFilter("windows_generic_MSG", &key, nullptr));
}

// Pressed for real: the right click never reaches the widget under the
// pointer, the left click after it does.
void TestNavigateEventFilter::rightClickIsConsumedBeforeAnyWidget()
{
    View view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::setActiveWindow(&view);
    QTRY_VERIFY(view.isActiveWindow());
    view.other->setFocus();
    NavigateEventFilter filter;
    qApp->installNativeEventFilter(&filter);
    // The point has to be on the bare widget, because a line edit would accept the left click and
    // the view would never count it.
    const QPoint spot = view.mapToGlobal(QPoint(200, 250));
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(spot.x()), QString::number(spot.y()),
                                           "click", "3", "click", "1"}),
             0);
    // xdotool returns once the clicks are sent, not when Qt has handled them. The left click comes
    // second, so when it has arrived the right one has already been through the filter.
    QTRY_VERIFY(!view.presses.isEmpty());
    qApp->removeNativeEventFilter(&filter);
    QCOMPARE(view.presses, QList<Qt::MouseButton>{Qt::LeftButton});
}

// The tray icon, its menu and the application's other windows get their own
// clicks and keys while the vuza view is active; the view's own stay
// consumed.
void TestNavigateEventFilter::inputForAnotherWindowPassesOn()
{
    View view;
    View other; // counts its presses as well
    other.setWindowTitle("Another window");
    // The view covers x from 100 to 500, so at 600 the two windows do not overlap and a click
    // lands on just one of them.
    other.move(600, 100);
    view.show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QApplication::setActiveWindow(&view);
    QTRY_VERIFY(view.isActiveWindow());
    view.other->setFocus();
    NavigateEventFilter filter;
    QVERIFY(filter.isWatching());

    // As X reports them: each pointer event names its window.
    xcb_button_press_event_t press = {};
    press.response_type = XCB_BUTTON_PRESS;
    press.detail = 3;
    press.event = xcb_window_t(other.winId());
    QVERIFY(!filter.nativeEventFilter("xcb_generic_event_t", &press, nullptr));
    press.response_type = XCB_BUTTON_RELEASE;
    // X reports the state from before the event, so a release still shows its own button as held.
    // The release has to pass on as the press did, although a held right button is otherwise
    // consumed.
    press.state = Right;
    QVERIFY(!filter.nativeEventFilter("xcb_generic_event_t", &press, nullptr));
    press.response_type = XCB_BUTTON_PRESS;
    press.state = 0;
    press.event = xcb_window_t(view.winId());
    // The state is 0 here, so the right button is recognised by the event's detail. The same press
    // passed on above, which leaves the window as the only difference.
    QVERIFY(filter.nativeEventFilter("xcb_generic_event_t", &press, nullptr));
    // A window that is no widget counts as the view's.
    press.event = xcb_window_t(QX11Info::appRootWindow());
    QVERIFY(filter.nativeEventFilter("xcb_generic_event_t", &press, nullptr));
    // The arrows of an open menu are the menu's.
    xcb_key_press_event_t key = keyPress(XK_Down, 0);
    key.event = xcb_window_t(other.winId());
    QVERIFY(record(filter, [&] { QVERIFY(!filter.nativeEventFilter("xcb_generic_event_t", &key, nullptr)); })
                .isEmpty());
    // Same key and state as just before; only the window has changed, and now the key navigates.
    key.event = xcb_window_t(view.winId());
    QCOMPARE(record(filter, [&] { QVERIFY(filter.nativeEventFilter("xcb_generic_event_t", &key, nullptr)); }),
             QStringList{"NextRow"});

    // Pressed for real (Qt reads them as XInput 2 events).
    qApp->installNativeEventFilter(&filter);
    const QPoint spot = other.mapToGlobal(QPoint(200, 250));
    QCOMPARE(QProcess::execute("xdotool",
                               {"mousemove", QString::number(spot.x()), QString::number(spot.y()), "click", "3"}),
             0);
    // If the filter took the click, this wait would run out, for nothing else presses on that
    // window.
    QTRY_VERIFY(!other.presses.isEmpty());
    qApp->removeNativeEventFilter(&filter);
    QCOMPARE(other.presses, QList<Qt::MouseButton>{Qt::RightButton});
}

VELQUOR_TEST_MAIN(TestNavigateEventFilter)
#include "tst_navigateeventfilter.moc"
