#pragma once

#include <QString>

// The texts of the tray entries that follow the hotkeys and the sign-in.
namespace traytexts {

// "Get LaTeX" signed in, "Login" signed out; then three spaces and the
// capture hotkey's text when that hotkey is enabled and registered
// (`hint` is empty otherwise).
QString captureEntry(bool signedIn, bool hotkeyEnabled, const QString& hint);

// "Open App Window", then three spaces and the hotkey's text when the
// hotkey is enabled and registered (untranslated).
QString openAppEntry(bool hotkeyEnabled, bool registered, const QString& keyText);

// "Logout of <e-mail>".
QString logoutEntry(const QString& email);

// The tray icon's tooltip: "<application name> (<version>)", and while a
// picture is being recognised a second line that says so.
QString toolTip(const QString& applicationName, const QString& version, bool recognising);

} // namespace traytexts
