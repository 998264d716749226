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

// How long a start waits for the running instance to take its knock, and
// for an instance on its way out to end; shortened by tests.
constexpr int kDefaultAnswerWaitMs = 30000;
constexpr int kDefaultEndingWaitMs = 60000;
void setAnswerWait(int milliseconds);
void setEndingWait(int milliseconds);

// What a start found at serverPath().
enum class Claim {
    Listening, // none ran: `server` listens, this start is the instance
    Knocked,   // the running instance was told of this start
    Failed,    // neither: `error` says where and why
};

// Knocks at this user's running instance, or becomes it. The instance
// holds an exclusive lock on a file beside the socket from before it
// listens until its process ends. A knock counts once the instance has
// read it (it closes the connection), or once it has been waited for as
// long as the answer wait; one dropped unread (the instance stopped serving
// before it took it) does not. When nothing of this user serves, the start
// waits for the lock, and so for an instance on its way out to end (at
// most the ending wait), knocking meanwhile at a start that listens first;
// with the lock it removes what an ended instance left at the path and
// makes `server` listen there, keeping the lock as long as `server` lives.
// Of starts at the same moment one listens, and every other one knocks at
// it.
Claim claim(QLocalServer& server, QString* error);

// The instance's side of a knock: reads it once it is there and then
// closes the connection, which tells the start that knocked that it was
// heard; the connection goes when it is closed.
void answerKnock(QLocalSocket* connection);

} // namespace singleinstance
