#pragma once

#include <QString>

// Folders of the application's local data.
namespace utils {

// The logs folder: the first application-local data location followed by
// "/logs", or an empty text when the platform names none. Neither created
// nor checked.
QString logsDir();

// The folder for persistent state (the first application-local data
// location followed by "/state"), created when missing. Without it the
// program cannot work: a missing location or a folder that cannot be made
// stops the process with a fatal message. Safe from any thread.
QString stateDir();

} // namespace utils
