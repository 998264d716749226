#pragma once

#include "shortcutseventfilter.h"

#include <QHash>

#include <cstdint>

// The hotkeys of the application. The registration itself is platform code
// (hotkeys_x11.cpp: key grabs on the root window); the ids, the shortcut
// checks and the signals are common.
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

private:
    bool setShortcut(int id, const utils::shortcuts::Shortcut& shortcut);

    struct Grab
    {
        uint32_t keycode = 0;
        uint16_t modifiers = 0;
    };
    bool grab(const Grab& grab);
    void ungrab(const Grab& grab);

    QHash<int, Grab> m_grabs;
};
