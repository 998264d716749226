#pragma once

#include <QString>

// Starting the application at login: an XDG autostart entry
// ("velquor-quarvint-tool.desktop" in the user's autostart folder) whose
// existence is the setting itself.
namespace utils {

// The entry's path; empty (after a warning) when there is no config folder.
QString startupLinkPath();
// Writes the entry for the running executable; false (after a warning) when
// it cannot be saved.
bool createShortcutLink(const QString& linkPath);
// Creates or removes the entry; failures are logged only.
void setRunAtStartup(bool enable);
bool startupLinkExists();

} // namespace utils
