#pragma once

#include <QDataStream>
#include <QKeySequence>
#include <QMetaType>
#include <QString>

namespace utils {
namespace shortcuts {

// A global hotkey as the settings keep it: Qt modifier bits and a Qt key.
// The empty shortcut is Escape without modifiers.
struct Shortcut
{
    Shortcut() = default;
    Shortcut(int modifiers, int key) : modifiers(modifiers), key(key) {}

    int modifiers = 0;
    int key = Qt::Key_Escape;

    // Back to the empty shortcut.
    void reset();

    QKeySequence toKeySequence() const;
    // "CTRL", "ALT", "SHIFT" and the key (digits and letters only), joined by
    // " + " when spaced, else by "+".
    QString toString(bool spaced) const;
    // The key code and modifier bits the platform hotkey registration takes.
    unsigned nativeKey() const;
    unsigned nativeModifiers() const;

    bool operator==(const Shortcut& other) const { return modifiers == other.modifiers && key == other.key; }
    bool operator!=(const Shortcut& other) const { return !(*this == other); }
};

QDataStream& operator<<(QDataStream& out, const Shortcut& shortcut);
QDataStream& operator>>(QDataStream& in, Shortcut& shortcut);

// The four stored hotkeys: their defaults when absent, a zero record (no
// modifiers, key 0) when the stored value is unreadable.
Shortcut latexShortcut();
void setLatexShortcut(const Shortcut& shortcut);
Shortcut latexEditShortcut();
void setLatexEditShortcut(const Shortcut& shortcut);
Shortcut markdownEditShortcut();
void setMarkdownEditShortcut(const Shortcut& shortcut);
Shortcut reloadShortcut();
void setReloadShortcut(const Shortcut& shortcut);

} // namespace shortcuts
} // namespace utils

Q_DECLARE_METATYPE(utils::shortcuts::Shortcut)
