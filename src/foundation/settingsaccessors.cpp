#include "settingsaccessors.h"

#include "settingskeys.h"

#include <QUuid>

namespace utils {

namespace {

struct NamedSwitch
{
    const char* name;
    const SettingsEntry<bool>* entry;
};

const SettingsEntry<bool>* formatRow(const QString& name)
{
    static const NamedSwitch rows[] = {
        {"html", &settings::kShowHTML},           {"svg", &settings::kShowSVG},
        {"asciimath", &settings::kShowAsciiMath}, {"tsv", &settings::kShowTSV},
        {"csv", &settings::kShowCSV},             {"latex", &settings::kShowLatex},
        {"mathml", &settings::kShowMathml},       {"mathmlword", &settings::kShowMathmlWord},
    };
    for (const NamedSwitch& row : rows) {
        if (name == QLatin1String(row.name))
            return row.entry;
    }
    return nullptr;
}

const SettingsEntry<bool>* hotkeySwitch(const QString& name)
{
    static const NamedSwitch switches[] = {
        {"latex", &settings::kEnableShortcutLatex},
        {"open", &settings::kEnableShortcutOpen},
        {"latexedit", &settings::kEnableShortcutLatexEdit},
        {"markdownedit", &settings::kEnableShortcutMarkdownEdit},
    };
    for (const NamedSwitch& entry : switches) {
        if (name == QLatin1String(entry.name))
            return entry.entry;
    }
    return nullptr;
}

const int kUserIdLength = 32;

} // namespace

QPair<QString, QString> authInfo()
{
    const QStringList stored = settings::kAuthInfo.value();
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
    if (stored.size() == kUserIdLength)
        return stored;
    QString id = QUuid::createUuid().toString();
    id.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    id = id.toLower();
    settings::kUserId.setValue(id);
    return id;
}

bool isFormatShown(const QString& name)
{
    const SettingsEntry<bool>* entry = formatRow(name);
    return entry ? entry->value() : true;
}

void setFormatShown(const QString& name, bool shown)
{
    if (const SettingsEntry<bool>* entry = formatRow(name))
        entry->setValue(shown);
}

bool isShortcutEnabled(const QString& name)
{
    const SettingsEntry<bool>* entry = hotkeySwitch(name);
    return entry ? entry->value() : true;
}

void setShortcutEnabled(const QString& name, bool enabled)
{
    if (const SettingsEntry<bool>* entry = hotkeySwitch(name))
        entry->setValue(enabled);
}

} // namespace utils
