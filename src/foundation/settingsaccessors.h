#pragma once

#include <QPair>
#include <QString>

// Typed access to settings that the rest of the system reads by meaning
// rather than by key.
namespace utils {

// The stored sign-in (e-mail, token): both empty unless "AuthInfo" holds
// exactly two non-empty texts.
QPair<QString, QString> authInfo();
// Stores [e-mail, token]; signing out stores two empty texts.
void setAuthInfo(const QString& email, const QString& token);

// This installation's anonymous id: 32 lower-case hexadecimal digits, made
// and stored on first use.
QString userId();

// Result rows by short name ("html", "svg", "asciimath", "tsv", "csv",
// "latex", "mathml", "mathmlword"). Unknown names read as shown and are
// never written.
bool isFormatShown(const QString& name);
void setFormatShown(const QString& name, bool shown);

// Hotkey switches by short name ("latex", "open", "latexedit",
// "markdownedit"). Unknown names read as enabled and are never written.
bool isShortcutEnabled(const QString& name);
void setShortcutEnabled(const QString& name, bool enabled);

} // namespace utils
