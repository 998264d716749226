/*
 * Converts a hotkey between its stored record, a QKeySequence, display text and native codes, and
 * keeps four of them in the settings. A getter goes through stored(), which picks the default or
 * the saved record, and a setter through store(), which wraps the record in a QVariant. The stream
 * operators define the binary form of that record, so they must stay symmetric.
 */
#include "shortcut.h"

#include "settingskeys.h"

#include <QDebug>
#include <QMetaEnum>
#include <QStringList>

namespace utils {
namespace shortcuts {

namespace {

// In these two ranges Qt's key codes equal the ASCII codes, so toString() and nativeKey() can use
// the number as it is.
bool isDigitOrLetter(int key)
{
    return (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z);
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt;
}

const int kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;

Shortcut stored(const SettingsEntry<QVariant>& entry, const Shortcut& fallback)
{
    if (!entry.contains())
        return fallback;
    // The default is not used here: a present value that does not convert gives key 0, which stays
    // distinct from an absent one.
    return storedValueOr(entry.value(), Shortcut(0, 0));
}

void store(const SettingsEntry<QVariant>& entry, const Shortcut& shortcut)
{
    entry.setValue(QVariant::fromValue(shortcut));
}

} // namespace

void Shortcut::reset()
{
    *this = Shortcut();
}

QKeySequence Shortcut::toKeySequence() const
{
    if (key == Qt::Key_unknown)
        return QKeySequence();
    // A modifier key on its own drops the modifier bits: Key_Control with ControlModifier gives
    // just Key_Control.
    if (isModifierKey(key))
        return QKeySequence(key);
    const int modifierBits =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return QKeySequence(key | modifierBits);
}

QString Shortcut::toString(bool spaced) const
{
    const QString separator = spaced ? QStringLiteral(" + ") : QStringLiteral("+");
    QStringList parts;
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    QString text = parts.join(separator);
    // Escape is never spelled out, so the empty shortcut gives an empty text. Ctrl+Alt with M,
    // spaced, goes on to "CTRL + ALT + M".
    if (key == Qt::Key_Escape)
        return text;
    if (!text.isEmpty())
        text += separator;
    if (isDigitOrLetter(key))
        text += QChar(key);
    return text;
}

unsigned Shortcut::nativeKey() const
{
    if (isDigitOrLetter(key))
        return unsigned(key);
    const char* name = QMetaEnum::fromType<Qt::Key>().valueToKey(key);
    qCritical().noquote()
        << QStringLiteral("Invalid key: %1").arg(name ? QString::fromLatin1(name) : QString::number(key));
    return unsigned(Qt::Key_A);
}

unsigned Shortcut::nativeModifiers() const
{
    unsigned bits = 0;
    if (modifiers & Qt::AltModifier)
        bits |= 1;
    if (modifiers & Qt::ControlModifier)
        bits |= 2;
    if (modifiers & Qt::ShiftModifier)
        bits |= 4;
    // Ctrl+Alt gives 1 | 2 = 3. Meta has no bit here and is dropped.
    return bits;
}

QDataStream& operator<<(QDataStream& out, const Shortcut& shortcut)
{
    // Order and widths are the stored format: changing them makes saved hotkeys unreadable.
    out << qint32(shortcut.modifiers) << qint64(shortcut.key);
    return out;
}

QDataStream& operator>>(QDataStream& in, Shortcut& shortcut)
{
    // Reset first and read into locals, so a failed read leaves the empty shortcut, not half a
    // record.
    shortcut.reset();
    qint32 modifiers = 0;
    qint64 key = 0;
    in >> modifiers >> key;
    if (in.status() != QDataStream::Ok)
        return in;
    shortcut.modifiers = modifiers;
    // Only the low 32 bits count: 0x10000004D becomes 0x4D, Key_M.
    shortcut.key = int(quint32(quint64(key) & 0xffffffffu));
    return in;
}

Shortcut latexShortcut()
{
    return stored(settings::kShortcutLatex, Shortcut(kCtrlAlt, Qt::Key_M));
}

void setLatexShortcut(const Shortcut& shortcut)
{
    store(settings::kShortcutLatex, shortcut);
}

Shortcut latexEditShortcut()
{
    return stored(settings::kShortcutLatexEdit, Shortcut(kCtrlAlt, Qt::Key_L));
}

void setLatexEditShortcut(const Shortcut& shortcut)
{
    store(settings::kShortcutLatexEdit, shortcut);
}

Shortcut markdownEditShortcut()
{
    return stored(settings::kShortcutMarkdownEdit, Shortcut(kCtrlAlt, Qt::Key_N));
}

void setMarkdownEditShortcut(const Shortcut& shortcut)
{
    store(settings::kShortcutMarkdownEdit, shortcut);
}

Shortcut reloadShortcut()
{
    return stored(settings::kShortcutReload, Shortcut(kCtrlAlt, Qt::Key_O));
}

void setReloadShortcut(const Shortcut& shortcut)
{
    store(settings::kShortcutReload, shortcut);
}

} // namespace shortcuts
} // namespace utils
