#pragma once

#include <QString>

// Where the one instance of a user listens for the knocks of later starts.
namespace singleinstance {

// The server's fixed name.
extern const QString kServerName;

// The knock a later start writes: the one byte "0".
extern const char kKnock;

// The socket's full path: the fixed name inside the user's runtime folder
// ($XDG_RUNTIME_DIR), else inside the temporary folder with the user id in
// the name, so two users of one machine never meet.
QString serverPath();

} // namespace singleinstance
