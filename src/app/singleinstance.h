#pragma once

#include <QString>

class QLocalSocket;

// Where the one instance of a user listens for the knocks of later starts.
namespace singleinstance {

// The server's fixed name.
extern const QString kServerName;

// The knock a later start writes: the one byte "0".
extern const char kKnock;

// The socket's full path: the fixed name inside a folder of this user's
// alone (owned by the user, no access for others): the runtime folder
// ($XDG_RUNTIME_DIR) when it is such a folder, else "velquor-<uid>" in the
// temporary folder (made 0700), else, when another user holds that name, the
// application's private data folder. Nobody else can place a socket there.
QString serverPath();

// True when `path` is a folder (not a link) owned by this user that gives
// the group and others no access.
bool isPrivateFolder(const QString& path);

// True when the process at the other end of the connected socket runs as
// this user (SO_PEERCRED). Otherwise a warning is logged, and the socket
// must not be taken for this user's instance.
bool answersAsThisUser(const QLocalSocket& socket);

} // namespace singleinstance
