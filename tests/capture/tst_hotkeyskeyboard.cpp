// Hotkeys that follow the keyboard: after a new layout (setxkbmap), a key
// map without the letter, or NumLock moved to another modifier, the hotkey
// is grabbed on the key that now gives its letter and fires for that key
// alone. The changes are made on an X server of the test's own, in child
// processes connected to it; the key map tables are checked on their own.
#include "keyboardstate.h"
#include "ownxdisplay.h"
#include "shortcutseventfilterx11.h"
#include "testmain.h"
#include "x11keyboardmapping.h"

#include <QProcess>

// X11's headers last: they define names Qt's headers use.
#include "otherxclient.h"

#include <X11/keysym.h>

#include <memory>

namespace {

const unsigned Alt = 1;
const unsigned Control = 2;
const uint16_t CtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
const uint32_t kNoKey = 0; // no keysym in this place

bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// A filter installed in this (child) process, and a way to wait until it has
// followed a change of the keyboard.
struct Hotkeys
{
    Hotkeys() : filter(new ShortcutsEventFilterX11) { qApp->installNativeEventFilter(filter.get()); }
    ~Hotkeys() { qApp->removeNativeEventFilter(filter.get()); }

    bool change(const QString& program, const QStringList& arguments)
    {
        QSignalSpy regrabbed(filter.get(), &ShortcutsEventFilterX11::hotkeysRegrabbed);
        return run(program, arguments) && regrabbed.wait(10000);
    }
    bool setLayout(const QString& layout) { return change("setxkbmap", {"-layout", layout}); }
    // Each case starts on the US layout with Ctrl+Alt+M (id 100) and, as
    // the mark firesAfter presses, Ctrl+Alt+O (id 101).
    bool registerOnUsLayout()
    {
        return run("setxkbmap", {"-layout", "us"}) && filter->registerHotkey(100, Control | Alt, 'M')
               && filter->registerHotkey(101, Control | Alt, 'O');
    }

    std::unique_ptr<ShortcutsEventFilterX11> filter;
};

// Fires the hotkey by the keys, then a second hotkey as a mark: once the
// mark has fired, the first has had its chance.
int firesAfter(Hotkeys& hotkeys, const QString& keys)
{
    QSignalSpy capture(hotkeys.filter.get(), &ShortcutsEventFilter::LatexActivated);
    QSignalSpy mark(hotkeys.filter.get(), &ShortcutsEventFilter::ReloadActivated);
    if (!run("xdotool", {"key", keys, "ctrl+alt+o"}) || !QTest::qWaitFor([&] { return mark.size() == 1; }, 10000))
        return -1;
    return capture.size();
}

} // namespace

// The letter moves to another key (US to French layout): the new key fires,
// the old one is given back.
VELQUOR_CHILD_CASE(letterMovesWithTheLayout)
{
    Hotkeys hotkeys;
    CHILD_VERIFY(hotkeys.registerOnUsLayout());
    OtherXClient other;
    const uint8_t before = other.keycodeOf(XK_m);
    CHILD_VERIFY(before != 0);
    CHILD_COMPARE(firesAfter(hotkeys, "ctrl+alt+m"), 1);

    CHILD_VERIFY(hotkeys.setLayout("fr"));
    const uint8_t after = other.keycodeOf(XK_m);
    CHILD_VERIFY(after != 0 && after != before);
    CHILD_VERIFY(hotkeys.filter->isRegistered(100));
    CHILD_COMPARE(firesAfter(hotkeys, "ctrl+alt+m"), 1);
    // The old key now gives a comma: no hotkey.
    CHILD_COMPARE(other.keycodeOf(XK_comma), before);
    CHILD_COMPARE(firesAfter(hotkeys, "ctrl+alt+comma"), 0);
    CHILD_VERIFY(other.grabKeycode(before, CtrlAlt));
    CHILD_VERIFY(!other.grabKeycode(after, CtrlAlt));
    return 0;
}

// A layout without Latin letters has no key for the hotkey: it is no longer
// registered, and is grabbed again as soon as a layout gives the letter, as
// the second layout of a pair too.
VELQUOR_CHILD_CASE(letterGoneAndBack)
{
    Hotkeys hotkeys;
    CHILD_VERIFY(hotkeys.registerOnUsLayout());
    uint8_t usKey = 0;
    {
        OtherXClient other;
        usKey = other.keycodeOf(XK_m);
    }

    CHILD_VERIFY(hotkeys.setLayout("ru"));
    CHILD_VERIFY(!hotkeys.filter->isRegistered(100));
    CHILD_VERIFY(!hotkeys.filter->isRegistered(101));
    {
        OtherXClient other;
        CHILD_COMPARE(other.keycodeOf(XK_m), uint8_t(0));
        CHILD_VERIFY(other.grabKeycode(usKey, CtrlAlt)); // given back
    }

    CHILD_VERIFY(hotkeys.setLayout("us"));
    CHILD_VERIFY(hotkeys.filter->isRegistered(100));
    CHILD_COMPARE(firesAfter(hotkeys, "ctrl+alt+m"), 1);

    CHILD_VERIFY(hotkeys.setLayout("ru,us"));
    CHILD_VERIFY(hotkeys.filter->isRegistered(100));
    CHILD_VERIFY(hotkeys.filter->isRegistered(101));
    OtherXClient other;
    CHILD_VERIFY(!other.grabKeycode(usKey, CtrlAlt));

    // Unregistered while its letter has no key: it stays unregistered.
    CHILD_VERIFY(hotkeys.setLayout("ru"));
    hotkeys.filter->unregisterHotkey(100);
    CHILD_VERIFY(hotkeys.setLayout("us"));
    CHILD_VERIFY(!hotkeys.filter->isRegistered(100));
    CHILD_VERIFY(hotkeys.filter->isRegistered(101));
    return 0;
}

// NumLock moves from the second modifier to the third: the grabs cover the
// new NumLock forms, and the hotkey fires with NumLock on.
VELQUOR_CHILD_CASE(numLockMoves)
{
    Hotkeys hotkeys;
    CHILD_VERIFY(hotkeys.registerOnUsLayout());

    OtherXClient other;
    xcb_connection_t* connection = other.connection();
    xcb_get_modifier_mapping_reply_t* mapping =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    CHILD_VERIFY(mapping);
    const int perModifier = mapping->keycodes_per_modifier;
    const uint8_t numLockKey = other.keycodeOf(XK_Num_Lock);
    QVector<uint8_t> keys(xcb_get_modifier_mapping_keycodes(mapping),
                          xcb_get_modifier_mapping_keycodes(mapping) + 8 * perModifier);
    free(mapping);
    const int mod2 = 4;
    const int mod3 = 5;
    CHILD_VERIFY(keys.mid(mod2 * perModifier, perModifier).contains(numLockKey));
    for (int i = 0; i < perModifier; ++i) {
        keys[mod2 * perModifier + i] = 0;
        keys[mod3 * perModifier + i] = i == 0 ? numLockKey : 0;
    }
    QSignalSpy regrabbed(hotkeys.filter.get(), &ShortcutsEventFilterX11::hotkeysRegrabbed);
    xcb_set_modifier_mapping_reply_t* set = xcb_set_modifier_mapping_reply(
        connection, xcb_set_modifier_mapping(connection, uint8_t(perModifier), keys.constData()), nullptr);
    CHILD_VERIFY(set && set->status == XCB_MAPPING_STATUS_SUCCESS);
    free(set);
    CHILD_VERIFY(regrabbed.wait(10000));

    CHILD_VERIFY(!other.grabKeycode(other.keycodeOf(XK_m), CtrlAlt | XCB_MOD_MASK_3));
    CHILD_VERIFY(!other.grabKeycode(other.keycodeOf(XK_m), CtrlAlt | XCB_MOD_MASK_3 | XCB_MOD_MASK_LOCK));
    CHILD_VERIFY(other.grabKeycode(other.keycodeOf(XK_m), CtrlAlt | XCB_MOD_MASK_2));
    CHILD_VERIFY(run("xdotool", {"key", "Num_Lock"}));
    CHILD_COMPARE(firesAfter(hotkeys, "ctrl+alt+m"), 1);
    CHILD_VERIFY(run("xdotool", {"key", "Num_Lock"}));
    return 0;
}

// The keys held, as the settings dialog records a hotkey, read on the key
// map as it is now: after the French layout, the key that gives M.
VELQUOR_CHILD_CASE(heldKeysFollowTheLayout)
{
    Hotkeys hotkeys;
    CHILD_VERIFY(hotkeys.registerOnUsLayout());
    KeyboardState state;
    int error = -1;
    CHILD_VERIFY(KeyboardStateSource::platformSource()->read(state, error)); // once before the change
    CHILD_VERIFY(hotkeys.setLayout("fr"));
    CHILD_VERIFY(run("xdotool", {"keydown", "ctrl+alt+m"}));
    state = KeyboardState();
    const bool read = KeyboardStateSource::platformSource()->read(state, error);
    run("xdotool", {"keyup", "ctrl+alt+m"});
    CHILD_VERIFY(read);
    CHILD_VERIFY(state.isDown('M'));
    CHILD_VERIFY(state.isDown(0x11) && state.isDown(0x12)); // Control, Alt
    CHILD_VERIFY(!state.isDown('N'));
    return 0;
}

class TestHotkeysKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void keycodeOfKeysym_data();
    void keycodeOfKeysym();
    void numLockMask_data();
    void numLockMask();
    void followsTheKeyboard_data();
    void followsTheKeyboard();
};

void TestHotkeysKeyboard::keycodeOfKeysym_data()
{
    // Three keys from key code 10, four columns each (plain, shifted, and
    // the second layout's two).
    QTest::addColumn<QVector<uint32_t>>("keysyms");
    QTest::addColumn<uint32_t>("keysym");
    QTest::addColumn<int>("keycode");
    const QVector<uint32_t> us{XK_m, XK_M, kNoKey, kNoKey, XK_comma, XK_less, kNoKey, kNoKey,
                               XK_o, XK_O, kNoKey, kNoKey};
    const QVector<uint32_t> ruUs{XK_Cyrillic_softsign, XK_Cyrillic_SOFTSIGN, XK_m, XK_M,
                                 XK_Cyrillic_be, XK_Cyrillic_BE, XK_comma, XK_less,
                                 XK_Cyrillic_shcha, XK_Cyrillic_SHCHA, XK_o, XK_O};
    const QVector<uint32_t> ru{XK_Cyrillic_softsign, XK_Cyrillic_SOFTSIGN, kNoKey, kNoKey,
                               XK_Cyrillic_be, XK_Cyrillic_BE, kNoKey, kNoKey,
                               XK_Cyrillic_shcha, XK_Cyrillic_SHCHA, kNoKey, kNoKey};
    // The shifted form of one key before the plain form of a later one.
    const QVector<uint32_t> shifted{XK_1, XK_exclam, kNoKey, kNoKey, XK_2, XK_at, kNoKey, kNoKey,
                                    XK_exclam, kNoKey, kNoKey, kNoKey};
    // A letter alone in its first column, written as a capital.
    const QVector<uint32_t> capitalOnly{XK_M, kNoKey, kNoKey, kNoKey, XK_comma, kNoKey, kNoKey, kNoKey,
                                        XK_O, XK_P, kNoKey, kNoKey};
    QTest::newRow("first key") << us << uint32_t(XK_m) << 10;
    QTest::newRow("last key") << us << uint32_t(XK_o) << 12;
    QTest::newRow("missing") << us << uint32_t(XK_z) << 0;
    QTest::newRow("second layout") << ruUs << uint32_t(XK_m) << 10;
    QTest::newRow("first layout before second") << ruUs << uint32_t(XK_Cyrillic_be) << 11;
    QTest::newRow("no Latin letters") << ru << uint32_t(XK_m) << 0;
    QTest::newRow("plain form first") << shifted << uint32_t(XK_exclam) << 12;
    QTest::newRow("capital alone") << capitalOnly << uint32_t(XK_m) << 10;
    QTest::newRow("capital with another shifted form") << capitalOnly << uint32_t(XK_o) << 0;
    QTest::newRow("no symbol") << us << uint32_t(kNoKey) << 0;
}

void TestHotkeysKeyboard::keycodeOfKeysym()
{
    QFETCH(QVector<uint32_t>, keysyms);
    QFETCH(uint32_t, keysym);
    QFETCH(int, keycode);
    x11keys::KeyboardMapping mapping;
    mapping.firstKeycode = 10;
    mapping.keysymsPerKeycode = 4;
    mapping.keysyms = keysyms;
    QCOMPARE(int(mapping.keycodeFor(keysym)), keycode);
}

void TestHotkeysKeyboard::numLockMask_data()
{
    // Keys 8 (Num_Lock), 9 (Shift_L), 10 (Num_Lock as the shifted form).
    QTest::addColumn<QVector<uint8_t>>("modifierKeys");
    QTest::addColumn<int>("mask");
    auto row = [](QVector<QPair<int, uint8_t>> entries) {
        QVector<uint8_t> keys(8 * 2, 0);
        for (const auto& entry : entries)
            keys[entry.first] = entry.second;
        return keys;
    };
    QTest::newRow("mod2") << row({{0, 9}, {8, 8}}) << int(XCB_MOD_MASK_2);
    QTest::newRow("mod3, second place") << row({{0, 9}, {11, 8}}) << int(XCB_MOD_MASK_3);
    QTest::newRow("shifted form") << row({{14, 10}}) << int(XCB_MOD_MASK_5);
    QTest::newRow("two modifiers") << row({{8, 8}, {10, 10}}) << int(XCB_MOD_MASK_2 | XCB_MOD_MASK_3);
    QTest::newRow("none") << row({{0, 9}}) << 0;
    QTest::newRow("key out of range") << row({{8, 200}}) << 0;
}

void TestHotkeysKeyboard::numLockMask()
{
    QFETCH(QVector<uint8_t>, modifierKeys);
    QFETCH(int, mask);
    x11keys::KeyboardMapping mapping;
    mapping.firstKeycode = 8;
    mapping.keysymsPerKeycode = 2;
    mapping.keysyms = {XK_Num_Lock, kNoKey, XK_Shift_L, kNoKey, XK_KP_Enter, XK_Num_Lock};
    mapping.keycodesPerModifier = 2;
    mapping.modifierKeys = modifierKeys;
    QCOMPARE(int(mapping.numLockMask()), mask);
}

void TestHotkeysKeyboard::followsTheKeyboard_data()
{
    QTest::addColumn<QString>("childCase");
    QTest::newRow("letter moves with the layout") << "letterMovesWithTheLayout";
    QTest::newRow("letter gone and back") << "letterGoneAndBack";
    QTest::newRow("NumLock moves") << "numLockMoves";
    QTest::newRow("held keys follow the layout") << "heldKeysFollowTheLayout";
}

void TestHotkeysKeyboard::followsTheKeyboard()
{
    QFETCH(QString, childCase);
    OwnXDisplay display("640x480x24");
    QVERIFY(display.isUp());
    const ChildResult result = ChildProcess::run(childCase, display.environment(), 60000);
    QVERIFY2(result.exitCode == 0 && !result.crashed, result.output.constData());
}

VELQUOR_TEST_MAIN(TestHotkeysKeyboard)
#include "tst_hotkeyskeyboard.moc"
