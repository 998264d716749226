#pragma once

#include <QString>

class QLocalSocket;

// Where the one instance of a user listens for the knocks of later starts.
namespace singleinstance {

// The server's fixed name.
extern const QString kServerName;

// The socket's name in the application's private data folder, whose path
// is long already: a socket's whole path may hold no more than 107 bytes.
extern const QString kDataFolderName;

// The knock a later start writes: the one byte "0".
extern const char kKnock;

// The socket's full path, inside a folder of this user's alone (owned by
// the user, no access for others): the fixed name in the runtime folder
// ($XDG_RUNTIME_DIR) when it is such a folder, else in "velquor-<uid>" in
// the temporary folder (made 0700), else, when another user holds that
// name, kDataFolderName in the application's private data folder. Nobody
// else can place a socket there.
QString serverPath();

// True when `path` is a folder (not a link) owned by this user that gives
// the group and others no access.
bool isPrivateFolder(const QString& path);

// True when the process at the other end of the connected socket runs as
// this user (SO_PEERCRED). Otherwise a warning is logged, and the socket
// must not be taken for this user's instance.
bool answersAsThisUser(const QLocalSocket& socket);

} // namespace singleinstance
