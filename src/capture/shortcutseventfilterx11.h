#pragma once

#include "shortcutseventfilter.h"
#include "x11keyboardmapping.h"

#include <QHash>

#include <cstdint>

// The hotkeys of the application. The registration itself is platform code
// (hotkeys_x11.cpp: key grabs on the root window); the ids, the shortcut
// checks and the signals are common.
//
// A grab holds a key code, and the NumLock forms a modifier mask: both
// depend on the keyboard. When the X server announces a new key map, layout
// or modifier map, every registered hotkey is grabbed again for the new
// keyboard. One that no key gives any more is reported as a failed
// registration is, and is grabbed again when a later keyboard gives it.
class ShortcutsEventFilterX11 : public ShortcutsEventFilter
{
    Q_OBJECT

public:
    enum HotkeyId
    {
        LatexId = 100,
        ReloadId = 101,
        MarkdownEditId = 102,
        LatexEditId = 103
    };

    explicit ShortcutsEventFilterX11(QObject* parent = nullptr);
    // Releases every grab: a hotkey must not outlive its filter.
    ~ShortcutsEventFilterX11() override;

    bool setLatexShortcut(const utils::shortcuts::Shortcut& shortcut) override;
    bool setReloadShortcut(const utils::shortcuts::Shortcut& shortcut) override;
    bool setMarkdownEditShortcut(const utils::shortcuts::Shortcut& shortcut) override;
    bool setLatexEditShortcut(const utils::shortcuts::Shortcut& shortcut) override;
    void unregisterAll() override;

    // Registration by the platform-neutral key code ('0'-'9', 'A'-'Z') and
    // modifier bits (Alt 1, Control 2, Shift 4). The old registration of the
    // id is removed first; a combination held by another id or another
    // program fails.
    bool registerHotkey(int id, unsigned nativeModifiers, unsigned nativeKey);
    void unregisterHotkey(int id);
    bool isRegistered(int id) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // Emits the signal of a hotkey id; false for an unknown id.
    bool activate(int id);

    // Reads the keyboard and grabs every registered hotkey again for it, as
    // after a change of the keyboard.
    void followKeyboard();

signals:
    // After the hotkeys were grabbed again for a changed keyboard: whether
    // each is registered may have changed.
    void hotkeysRegrabbed();

private:
    bool setShortcut(int id, const utils::shortcuts::Shortcut& shortcut);

    struct Combination
    {
        unsigned nativeModifiers = 0;
        unsigned nativeKey = 0;
    };
    struct Grab
    {
        uint32_t keycode = 0;
        uint16_t modifiers = 0;
    };
    // The grab of a combination on the current keyboard; false (with the
    // reason logged) when it cannot be made.
    bool grabCombination(int id, const Combination& combination);
    bool grab(const Grab& grab);
    void ungrab(const Grab& grab, uint16_t numLockMask);
    void readKeyboard();
    bool isKeyboardChange(const void* event) const;
    void scheduleFollowKeyboard();

    // Every registered combination, grabbed or waiting for a keyboard that
    // has its key; and the grabs made.
    QHash<int, Combination> m_registered;
    QHash<int, Grab> m_grabs;
    x11keys::KeyboardMapping m_keyboard;
    uint16_t m_numLockMask = 0;
    int m_xkbEventBase = -1; // -1: not asked yet; 0: no XKB
    bool m_followPending = false;
};
