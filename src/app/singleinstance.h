#pragma once

#include <QString>

class QLocalServer;
class QLocalSocket;

// Where the one instance of a user listens for the knocks of later starts.
namespace singleinstance {

// The server's fixed name.
extern const QString kServerName;

// The socket's name in the application's private data folder.
extern const QString kDataFolderName;

// The knock a later start writes: the one byte "0".
extern const char kKnock;

// The socket's full path, inside a folder of this user's alone (owned by
// the user, no access for others): the fixed name in the runtime folder
// ($XDG_RUNTIME_DIR) when it is such a folder, else in "velquor-<uid>" in
// the temporary folder (made 0700), else, when another user holds that
// name, kDataFolderName in the application's private data folder. Nobody
// else can place a socket there. A socket's whole path may hold no more
// than 107 bytes, and the data folder lies as deep as the home: that folder
// is held open for the life of the process and named through it
// ("/proc/self/fd/<n>/instance"), so the path is as short in any home.
// An empty string when none of them is this user's alone.
QString serverPath();

// True when `path` is a folder (not a link) owned by this user that gives
// the group and others no access.
bool isPrivateFolder(const QString& path);

// True when the process at the other end of the connected socket runs as
// this user (SO_PEERCRED). Otherwise a warning is logged, and the socket
// must not be taken for this user's instance.
bool answersAsThisUser(const QLocalSocket& socket);

// What a start found at serverPath().
enum class Claim {
    Listening, // none ran: `server` listens, this start is the instance
    Knocked,   // the running instance was told of this start
    Failed,    // neither: `error` says where and why
};

// Knocks at this user's running instance, or becomes it. When nothing of
// this user answers, an exclusive lock on a file beside the socket is taken
// (waiting while another start holds it) and the knock is made once more
// under it, since the start that held the lock may listen by now; only then
// is what an ended instance left at the path removed and `server` made to
// listen there. Of starts at the same moment one listens, and every other
// one knocks at it.
Claim claim(QLocalServer& server, QString* error);

} // namespace singleinstance
