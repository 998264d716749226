/*
 * Holds the common half of the X11 hotkeys: ids, key check and signals. The setters lead through
 * setShortcut() to registerHotkey(), which makes the key grab, and activate() turns an id into its
 * signal. The combinations asked for and the grabs really made are kept apart, so a hotkey can be
 * known and yet not be registered.
 */
#include "shortcutseventfilterx11.h"

#include "shortcut.h"

#include <QDebug>
#include <QMetaEnum>

ShortcutsEventFilterX11::ShortcutsEventFilterX11(QObject* parent) : ShortcutsEventFilter(parent) {}

ShortcutsEventFilterX11::~ShortcutsEventFilterX11()
{
    // Called while this class's members still exist; in the base class unregisterAll() is pure
    // virtual.
    unregisterAll();
}

bool ShortcutsEventFilterX11::setLatexShortcut(const utils::shortcuts::Shortcut& shortcut)
{
    return setShortcut(LatexId, shortcut);
}

bool ShortcutsEventFilterX11::setReloadShortcut(const utils::shortcuts::Shortcut& shortcut)
{
    return setShortcut(ReloadId, shortcut);
}

bool ShortcutsEventFilterX11::setMarkdownEditShortcut(const utils::shortcuts::Shortcut& shortcut)
{
    return setShortcut(MarkdownEditId, shortcut);
}

bool ShortcutsEventFilterX11::setLatexEditShortcut(const utils::shortcuts::Shortcut& shortcut)
{
    return setShortcut(LatexEditId, shortcut);
}

void ShortcutsEventFilterX11::unregisterAll()
{
    for (int id : {LatexId, ReloadId, MarkdownEditId, LatexEditId})
        unregisterHotkey(id);
}

// A hotkey can only be a digit or a letter; any other key would come back
// from the shortcut as 'A' and take Ctrl+A (or the like) from every other
// program, so it is refused here.
bool ShortcutsEventFilterX11::setShortcut(int id, const utils::shortcuts::Shortcut& shortcut)
{
    const int key = shortcut.key;
    if (!((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))) {
        // The id's earlier hotkey goes even though the new one is refused: after Ctrl+1, asking
        // for Ctrl+F5 leaves the id with no hotkey.
        unregisterHotkey(id);
        qWarning().noquote() << "[ShortcutsEventFilter] Hotkey" << id << "can't use key"
                             << QKeySequence(key).toString() << "- only digits and letters";
        return false;
    }
    return registerHotkey(id, shortcut.nativeModifiers(), shortcut.nativeKey());
}

bool ShortcutsEventFilterX11::isRegistered(int id) const
{
    // Asks for the grab, not the combination: one that waits for a keyboard with its key counts as
    // not registered.
    return m_grabs.contains(id);
}

bool ShortcutsEventFilterX11::activate(int id)
{
    switch (id) {
    case LatexId:
        emit LatexActivated();
        return true;
    case ReloadId:
        emit ReloadActivated();
        return true;
    case MarkdownEditId:
        emit MarkdownEditActivated();
        return true;
    case LatexEditId:
        emit LatexEditActivated();
        return true;
    default:
        return false;
    }
}
