/*
 * Gives settings a meaning beyond their keys: the sign-in pair, the installation id and switches
 * looked up by short name. The two switch families share the same lookup and differ only in their
 * table. Nothing is cached here, so each call reads or writes the settings entry itself.
 */
#include "settingsaccessors.h"

#include "settingskeys.h"

#include <QUuid>

namespace utils {

namespace {

// Points at the entry instead of copying it. The tables thus need only addresses, which are valid
// even before the entries in the other source file are constructed.
struct NamedSwitch
{
    const char* name;
    const SettingsEntry<bool>* entry;
};

// A new row name must be added here, or it reads as shown and its writes are dropped.
const NamedSwitch kFormatRows[] = {
    {"html", &settings::kShowHTML},
    {"svg", &settings::kShowSVG},
    {"asciimath", &settings::kShowAsciiMath},
    {"tsv", &settings::kShowTSV},
    {"csv", &settings::kShowCSV},
    {"latex", &settings::kShowLatex},
    {"mathml", &settings::kShowMathml},
    {"mathmlword", &settings::kShowMathmlWord},
};

const NamedSwitch kHotkeySwitches[] = {
    {"latex", &settings::kEnableShortcutLatex},
    {"open", &settings::kEnableShortcutOpen},
    {"latexedit", &settings::kEnableShortcutLatexEdit},
    {"markdownedit", &settings::kEnableShortcutMarkdownEdit},
};

// The entry of a name (exact comparison), or null for an unknown name.
template <size_t N> const SettingsEntry<bool>* switchNamed(const NamedSwitch (&table)[N], const QString& name)
{
    for (const NamedSwitch& row : table) {
        if (name == QLatin1String(row.name))
            return row.entry;
    }
    return nullptr;
}

// Unknown names read as on.
template <size_t N> bool isOn(const NamedSwitch (&table)[N], const QString& name)
{
    const SettingsEntry<bool>* entry = switchNamed(table, name);
    return entry ? entry->value() : true;
}

// Unknown names are not written.
template <size_t N> void setOn(const NamedSwitch (&table)[N], const QString& name, bool on)
{
    if (const SettingsEntry<bool>* entry = switchNamed(table, name))
        entry->setValue(on);
}

// A UUID's text has 38 characters; without two braces and four hyphens, 32 remain.
const int kUserIdLength = 32;

} // namespace

QPair<QString, QString> authInfo()
{
    const QStringList stored = settings::kAuthInfo.value();
    // Half a pair counts as no sign-in, and so do the two empty texts stored on signing out.
    if (stored.size() != 2 || stored[0].isEmpty() || stored[1].isEmpty())
        return {};
    return {stored[0], stored[1]};
}

void setAuthInfo(const QString& email, const QString& token)
{
    settings::kAuthInfo.setValue({email, token});
}

QString userId()
{
    const QString stored = settings::kUserId.value();
    // Only the length is checked. The empty default has length 0, so the first call falls through
    // and makes an id.
    if (stored.size() == kUserIdLength)
        return stored;
    QString id = QUuid::createUuid().toString();
    id.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    id = id.toLower();
    // Stored before it is returned, so that the next call finds the same id.
    settings::kUserId.setValue(id);
    return id;
}

bool isFormatShown(const QString& name)
{
    return isOn(kFormatRows, name);
}

void setFormatShown(const QString& name, bool shown)
{
    setOn(kFormatRows, name, shown);
}

bool isShortcutEnabled(const QString& name)
{
    return isOn(kHotkeySwitches, name);
}

void setShortcutEnabled(const QString& name, bool enabled)
{
    setOn(kHotkeySwitches, name, enabled);
}

} // namespace utils
