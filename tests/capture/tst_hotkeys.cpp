/*
 * Checks system-wide hotkeys against a running X server. Each test gets a fresh filter, installed
 * on the application, and registers key combinations under ids from 100 to 103. xdotool then
 * presses keys, and signal spies count what the filter emits once the event loop delivers them.
 * OtherXClient stands for a competing program: X lets only one client hold a combination on a
 * window, so whether its grab succeeds tells whether the filter holds that combination. One test
 * hands made-up events to the filter directly.
 */
#include "testmain.h"
#include "otherxclient.h"

#include "shortcut.h"
#include "shortcutseventfilterx11.h"

#include <QProcess>
#include <QX11Info>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <memory>

namespace {

// Waits for the program to end and gives false when it can't be started or fails. The key events
// reach the filter only when the event loop runs, so callers follow up with a QTRY check.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

// The modifier bits that registerHotkey() takes, so Control | Alt is 3. Qt's modifiers and X's
// masks use other numbers (Control is 4 in X), so the three must not be mixed.
const unsigned Alt = 1;
const unsigned Control = 2;
const unsigned Shift = 4;

// Which modifier bit NumLock has depends on the keyboard map, so it is looked up; 0 means that
// none has it.
uint16_t numLock()
{
    return uint16_t(XkbKeysymToModifiers(QX11Info::display(), XK_Num_Lock));
}

bool numLockOn()
{
    unsigned int state = 0;
    XkbGetIndicatorState(QX11Info::display(), XkbUseCoreKbd, &state);
    return state & 2; // the second indicator is NumLock
}

} // namespace

class TestHotkeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firesItsOwnSignal_data();
    void firesItsOwnSignal();
    void firesWithNumLockAndCapsLock();
    void unregisteredNoLongerFires();
    void combinationHeldByAnotherProgramFails();
    void partialGrabsAreUndone();
    void combinationOfAnotherIdFails();
    void reRegisteringTheSameKeySucceeds();
    void onlyDigitsAndLettersAreHotkeys();
    void otherEventsPassOn();
    void filterGivesItsKeysBackWhenDeleted();

private:
    std::unique_ptr<ShortcutsEventFilterX11> m_filter;
};

void TestHotkeys::init()
{
    m_filter.reset(new ShortcutsEventFilterX11);
    qApp->installNativeEventFilter(m_filter.get());
}

// After a test that has already deleted the filter, the pointer is null and both steps do nothing.
void TestHotkeys::cleanup()
{
    qApp->removeNativeEventFilter(m_filter.get());
    m_filter.reset();
}

void TestHotkeys::firesItsOwnSignal_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("signal");
    // SIGNAL() turns a signal into text, so that each row can name its own for QSignalSpy.
    QTest::newRow("capture") << 100 << "ctrl+alt+m" << int(Qt::ControlModifier | Qt::AltModifier)
                             << int(Qt::Key_M) << QByteArray(SIGNAL(LatexActivated()));
    QTest::newRow("window") << 101 << "ctrl+alt+o" << int(Qt::ControlModifier | Qt::AltModifier)
                            << int(Qt::Key_O) << QByteArray(SIGNAL(ReloadActivated()));
    QTest::newRow("markdown") << 102 << "shift+ctrl+n" << int(Qt::ShiftModifier | Qt::ControlModifier)
                              << int(Qt::Key_N) << QByteArray(SIGNAL(MarkdownEditActivated()));
    QTest::newRow("latex") << 103 << "alt+7" << int(Qt::AltModifier) << int(Qt::Key_7)
                           << QByteArray(SIGNAL(LatexEditActivated()));
}

void TestHotkeys::firesItsOwnSignal()
{
    QFETCH(int, id);
    QFETCH(QString, keys);
    QFETCH(int, modifiers);
    QFETCH(int, key);
    QFETCH(QByteArray, signal);
    const utils::shortcuts::Shortcut shortcut(modifiers, key);
    bool registered = false;
    switch (id) {
    case 100:
        registered = m_filter->setLatexShortcut(shortcut);
        break;
    case 101:
        registered = m_filter->setReloadShortcut(shortcut);
        break;
    case 102:
        registered = m_filter->setMarkdownEditShortcut(shortcut);
        break;
    case 103:
        registered = m_filter->setLatexEditShortcut(shortcut);
        break;
    }
    QVERIFY(registered);
    QVERIFY(m_filter->isRegistered(id));
    QSignalSpy fired(m_filter.get(), signal.constData());
    QSignalSpy any(m_filter.get(), &ShortcutsEventFilter::LatexActivated);
    QVERIFY(xdotool({"key", keys}));
    QTRY_COMPARE(fired.size(), 1);
    // For id 100 both spies watch the same signal; for the other ids, LatexActivated must stay
    // silent.
    if (id != 100)
        QCOMPARE(any.size(), 0);
}

// X matches a grab against the exact modifier state, lock keys included, so a hotkey needs a grab
// for each mix of locks. The three presses come with NumLock on, with both on, and with only
// CapsLock on.
void TestHotkeys::firesWithNumLockAndCapsLock()
{
    QVERIFY(numLock());
    QVERIFY(m_filter->registerHotkey(100, Control | Alt, 'M'));
    QSignalSpy fired(m_filter.get(), &ShortcutsEventFilter::LatexActivated);

    // The key toggles, so the test relies on starting with NumLock off.
    QVERIFY(!numLockOn());
    QVERIFY(xdotool({"key", "Num_Lock"}));
    QTRY_VERIFY(numLockOn());
    QVERIFY(xdotool({"key", "ctrl+alt+m"}));
    QTRY_COMPARE(fired.size(), 1);

    QVERIFY(xdotool({"key", "Caps_Lock"}));
    QVERIFY(xdotool({"key", "ctrl+alt+m"}));
    QTRY_COMPARE(fired.size(), 2);

    QVERIFY(xdotool({"key", "Num_Lock"}));
    QTRY_VERIFY(!numLockOn());
    QVERIFY(xdotool({"key", "ctrl+alt+m"}));
    QTRY_COMPARE(fired.size(), 3);
    // Leaves both locks off for the tests that follow.
    QVERIFY(xdotool({"key", "Caps_Lock"}));
}

// A key press that is not a hotkey is not seen at all; the hotkey pressed
// after it shows that it has passed.
void TestHotkeys::unregisteredNoLongerFires()
{
    QVERIFY(m_filter->registerHotkey(100, Control | Alt, 'M'));
    QVERIFY(m_filter->registerHotkey(101, Control | Alt, 'O'));
    QSignalSpy capture(m_filter.get(), &ShortcutsEventFilter::LatexActivated);
    QSignalSpy window(m_filter.get(), &ShortcutsEventFilter::ReloadActivated);
    m_filter->unregisterHotkey(100);
    QVERIFY(!m_filter->isRegistered(100));
    QVERIFY(xdotool({"key", "ctrl+alt+m", "ctrl+alt+o"}));
    QTRY_COMPARE(window.size(), 1);
    QCOMPARE(capture.size(), 0);

    m_filter->unregisterAll();
    QVERIFY(!m_filter->isRegistered(101));
    // Free again for another program.
    OtherXClient other;
    QVERIFY(other.grab(XK_o, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
}

void TestHotkeys::combinationHeldByAnotherProgramFails()
{
    OtherXClient other;
    QVERIFY(other.grab(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    QVERIFY(m_filter->registerHotkey(100, Control | Alt, 'M'));
    // Has to come before the call that logs; an expected message that never arrives fails the
    // test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is held by another program"));
    QVERIFY(!m_filter->registerHotkey(100, Control | Alt, 'K'));
    QVERIFY(!m_filter->isRegistered(100));

    // The id's old registration is gone too.
    QVERIFY(m_filter->registerHotkey(101, Control | Alt, 'O'));
    QSignalSpy capture(m_filter.get(), &ShortcutsEventFilter::LatexActivated);
    QSignalSpy window(m_filter.get(), &ShortcutsEventFilter::ReloadActivated);
    QVERIFY(xdotool({"key", "ctrl+alt+m", "ctrl+alt+o"}));
    QTRY_COMPARE(window.size(), 1);
    QCOMPARE(capture.size(), 0);
}

// Another program holds only the NumLock form: the plain form, grabbed
// first, is given back when the registration fails.
void TestHotkeys::partialGrabsAreUndone()
{
    OtherXClient other;
    QVERIFY(other.grab(XK_j, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | numLock()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is held by another program"));
    QVERIFY(!m_filter->registerHotkey(100, Control | Alt, 'J'));
    // These grabs succeed only if the filter kept neither the plain nor the CapsLock form.
    QVERIFY(other.grab(XK_j, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    QVERIFY(other.grab(XK_j, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
}

// As with the system's own hotkeys, one combination serves one id only.
void TestHotkeys::combinationOfAnotherIdFails()
{
    QVERIFY(m_filter->registerHotkey(100, Control | Alt, 'M'));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is already held by hotkey 100"));
    QVERIFY(!m_filter->registerHotkey(102, Control | Alt, 'M'));
    // Shift makes it another combination, and id 102 can be used after its failed attempt.
    QVERIFY(m_filter->registerHotkey(102, Control | Alt | Shift, 'M'));
    QSignalSpy capture(m_filter.get(), &ShortcutsEventFilter::LatexActivated);
    QSignalSpy markdown(m_filter.get(), &ShortcutsEventFilter::MarkdownEditActivated);
    QVERIFY(xdotool({"key", "ctrl+alt+m", "ctrl+alt+shift+m"}));
    QTRY_COMPARE(markdown.size(), 1);
    // The Shift combination is pressed second, so by now the first press has arrived as well, and
    // it must have fired capture just once.
    QCOMPARE(capture.size(), 1);
}

void TestHotkeys::reRegisteringTheSameKeySucceeds()
{
    const utils::shortcuts::Shortcut shortcut(Qt::ControlModifier | Qt::AltModifier, Qt::Key_M);
    QVERIFY(m_filter->setLatexShortcut(shortcut));
    // The id's own earlier grab must not count as a conflict.
    QVERIFY(m_filter->setLatexShortcut(shortcut));
    QSignalSpy capture(m_filter.get(), &ShortcutsEventFilter::LatexActivated);
    QVERIFY(xdotool({"key", "ctrl+alt+m"}));
    QTRY_COMPARE(capture.size(), 1);
}

// Any other key would reach the registration as 'A' and take Ctrl+Alt+A
// from every program.
void TestHotkeys::onlyDigitsAndLettersAreHotkeys()
{
    QVERIFY(m_filter->setLatexShortcut({int(Qt::ControlModifier | Qt::AltModifier), int(Qt::Key_M)}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("can't use key F5"));
    // Fails, and takes the id's earlier Ctrl+Alt+M with it, which is why the other client can grab
    // both A and M below.
    QVERIFY(!m_filter->setLatexShortcut({int(Qt::ControlModifier | Qt::AltModifier), int(Qt::Key_F5)}));
    QVERIFY(!m_filter->isRegistered(100));
    OtherXClient other;
    QVERIFY(other.grab(XK_a, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    QVERIFY(other.grab(XK_m, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
}

void TestHotkeys::otherEventsPassOn()
{
    QVERIFY(m_filter->registerHotkey(100, Control | Alt, 'M'));
    QSignalSpy capture(m_filter.get(), &ShortcutsEventFilter::LatexActivated);
    xcb_key_press_event_t key = {};
    key.response_type = XCB_KEY_PRESS;
    key.event = QX11Info::appRootWindow();
    key.detail = XKeysymToKeycode(QX11Info::display(), XK_m);
    // NumLock, CapsLock and a held mouse button are set as well and must not hinder the match.
    key.state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | numLock() | XCB_MOD_MASK_LOCK | XCB_BUTTON_MASK_1;
    // True keeps the event from going further; false lets it pass on.
    QVERIFY(m_filter->nativeEventFilter("xcb_generic_event_t", &key, nullptr));
    QCOMPARE(capture.size(), 1);

    // Each copy differs from the matching event in one respect: an extra Shift, a release, another
    // window. The last call changes only the name of the event type.
    xcb_key_press_event_t shifted = key;
    shifted.state |= XCB_MOD_MASK_SHIFT;
    QVERIFY(!m_filter->nativeEventFilter("xcb_generic_event_t", &shifted, nullptr));
    xcb_key_press_event_t release = key;
    release.response_type = XCB_KEY_RELEASE;
    QVERIFY(!m_filter->nativeEventFilter("xcb_generic_event_t", &release, nullptr));
    xcb_key_press_event_t elsewhere = key;
    elsewhere.event = QX11Info::appRootWindow() + 1;
    QVERIFY(!m_filter->nativeEventFilter("xcb_generic_event_t", &elsewhere, nullptr));
    QVERIFY(!m_filter->nativeEventFilter("windows_generic_MSG", &key, nullptr));
    QCOMPARE(capture.size(), 1);
    // Nothing is registered under 104, so there is nothing to activate.
    QVERIFY(!m_filter->activate(104));
}

void TestHotkeys::filterGivesItsKeysBackWhenDeleted()
{
    QVERIFY(m_filter->registerHotkey(100, Control | Alt, 'M'));
    QVERIFY(m_filter->registerHotkey(103, Control | Alt, 'L'));
    OtherXClient other;
    // Shows that the filter holds the key, so that the success after its deletion means something.
    QVERIFY(!other.grab(XK_m, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    qApp->removeNativeEventFilter(m_filter.get());
    m_filter.reset();
    QVERIFY(other.grab(XK_m, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    // Taking the NumLock form of the second hotkey shows that more than the first plain grab is
    // released.
    QVERIFY(other.grab(XK_l, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | numLock()));
}

VELQUOR_TEST_MAIN(TestHotkeys)
#include "tst_hotkeys.moc"
