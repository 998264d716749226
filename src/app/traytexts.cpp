/*
 * Builds the tray's menu entries and tooltip from the arguments alone, keeping no state between
 * calls.
 */
#include "traytexts.h"

#include <QCoreApplication>

namespace traytexts {

namespace {

QString tr(const char* text)
{
    // The context is part of the lookup key; a text with no translation comes back unchanged.
    return QCoreApplication::translate("Application", text);
}

} // namespace

QString captureEntry(bool signedIn, bool hotkeyEnabled, const QString& hint)
{
    const QString label = signedIn ? tr("Get LaTeX") : tr("Login");
    // An empty hint yields the bare label, without trailing spaces.
    if (hotkeyEnabled && !hint.isEmpty())
        return label + "   " + hint;
    return label;
}

QString openAppEntry(bool hotkeyEnabled, bool registered, const QString& keyText)
{
    const QString label = QStringLiteral("Open App Window");
    if (hotkeyEnabled && registered)
        return label + "   " + keyText;
    return label;
}

QString logoutEntry(const QString& email)
{
    return tr("Logout of %1").arg(email);
}

QString toolTip(const QString& applicationName, const QString& version, bool recognising)
{
    // Both places are filled in one pass, so a "%2" inside the name stays as it is.
    const QString name = QStringLiteral("%1 (%2)").arg(applicationName, version);
    // The main window's cover says the same.
    return recognising ? name + QStringLiteral("\nDize recognition is in progress...") : name;
}

} // namespace traytexts
