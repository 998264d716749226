/*
 * Gives each of the four hotkeys its id and turns an id back into a signal. The public setters all
 * lead to setShortcut(), which checks the key and passes the native key and modifiers to
 * registerHotkey(); activate() goes the other way, from id to signal. A new hotkey needs its id in
 * a setter, in unregisterAll() and in activate().
 */
#include "shortcutseventfilterwin.h"

#include "shortcut.h"

#include <QDebug>
#include <QMetaEnum>

ShortcutsEventFilterWin::ShortcutsEventFilterWin(QObject* parent) : ShortcutsEventFilter(parent) {}

ShortcutsEventFilterWin::~ShortcutsEventFilterWin()
{
    // Done here and not left to the base class, where unregisterAll() is pure virtual.
    unregisterAll();
}

bool ShortcutsEventFilterWin::setLatexShortcut(const utils::shortcuts::Shortcut& shortcut)
{
    return setShortcut(LatexId, shortcut);
}

bool ShortcutsEventFilterWin::setReloadShortcut(const utils::shortcuts::Shortcut& shortcut)
{
    return setShortcut(ReloadId, shortcut);
}

bool ShortcutsEventFilterWin::setMarkdownEditShortcut(const utils::shortcuts::Shortcut& shortcut)
{
    return setShortcut(MarkdownEditId, shortcut);
}

bool ShortcutsEventFilterWin::setLatexEditShortcut(const utils::shortcuts::Shortcut& shortcut)
{
    return setShortcut(LatexEditId, shortcut);
}

void ShortcutsEventFilterWin::unregisterAll()
{
    for (int id : {LatexId, ReloadId, MarkdownEditId, LatexEditId})
        unregisterHotkey(id);
}

// A hotkey can only be a digit or a letter; any other key would come back
// from the shortcut as 'A' and take Ctrl+A (or the like) from every other
// program, so it is refused here.
bool ShortcutsEventFilterWin::setShortcut(int id, const utils::shortcuts::Shortcut& shortcut)
{
    const int key = shortcut.key;
    if (!((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))) {
        // A refused key also drops the id's earlier hotkey, so the old combination does not go on
        // working. For example, F5 lies outside both ranges and leaves the id with none.
        unregisterHotkey(id);
        qWarning().noquote() << "[ShortcutsEventFilter] Hotkey" << id << "can't use key"
                             << QKeySequence(key).toString() << "- only digits and letters";
        return false;
    }
    return registerHotkey(id, shortcut.nativeModifiers(), shortcut.nativeKey());
}

bool ShortcutsEventFilterWin::isRegistered(int id) const
{
    return m_grabs.contains(id);
}

bool ShortcutsEventFilterWin::activate(int id)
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
    // An unknown id emits nothing, and false tells the caller so.
    default:
        return false;
    }
}
