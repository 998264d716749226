#include "singleinstance.h"

#include "privatefiles.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QStandardPaths>

#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace singleinstance {

const QString kServerName = QStringLiteral("Velquor-quarvint-tool-715720F66AEA41E2ACBC3E6B5B0D3F37");
const QString kDataFolderName = QStringLiteral("instance");
const char kKnock = '0';

namespace {

bool isPrivate(const struct stat& status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// A short name of `folder` whatever its depth: the folder is opened once and
// held for the life of the process, and named through its descriptor. The
// folder is checked on what was opened (not a link, this user's alone), so
// nothing put in its place after the check is used. Empty when it is not.
QString heldFolder(const QString& folder)
{
    static QString heldPath;
    static int held = -1;
    if (held < 0 || heldPath != folder) {
        const int opened =
            ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (opened < 0)
            return QString();
        if (::fstat(opened, &status) != 0 || !isPrivate(status)) {
            ::close(opened);
            return QString();
        }
        if (held >= 0)
            ::close(held);
        held = opened;
        heldPath = folder;
    }
    return QStringLiteral("/proc/self/fd/%1").arg(held);
}

// The running instance at `path`, connected, when one of this user answers.
std::unique_ptr<QLocalSocket> reachInstance(const QString& path)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path, QIODevice::ReadWrite);
    if (socket->waitForConnected(1000) && answersAsThisUser(*socket))
        return socket;
    return nullptr;
}

QString systemError(const QString& path)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

constexpr int kMostDroppedKnocks = 3;

int& answerWait()
{
    static int milliseconds = kDefaultAnswerWaitMs;
    return milliseconds;
}

int& endingWait()
{
    static int milliseconds = kDefaultEndingWaitMs;
    return milliseconds;
}

// The lock of the instance's socket, held by the instance from before it
// listens until its process ends (the system lets go of it then, however
// the process ends): a start that finds nobody serving waits on it for an
// instance on its way out. Goes with the server it is a child of.
class HeldLock : public QObject
{
public:
    HeldLock(int fd, QObject* parent) : QObject(parent), m_fd(fd) {}
    ~HeldLock() override { ::close(m_fd); }

private:
    int m_fd;
};

enum class Knock { Heard, Dropped };

// Knocks at the instance and waits for its answer: it closes the connection
// once it has read the knock. A connection reset instead was dropped
// unread, as an instance drops those it has not taken when it stops
// serving; one busy for longer than the wait takes the knock later.
Knock knock(QLocalSocket& instance)
{
    const int fd = int(instance.socketDescriptor());
    if (::send(fd, &kKnock, 1, MSG_NOSIGNAL) != 1)
        return errno == EPIPE || errno == ECONNRESET ? Knock::Dropped : Knock::Heard;
    const QDeadlineTimer deadline(answerWait());
    for (;;) {
        struct pollfd answer = {fd, POLLIN, 0};
        const int ready = ::poll(&answer, 1, int(deadline.remainingTime()));
        if (ready == 0)
            return Knock::Heard;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Knock::Heard;
        }
        char byte;
        const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (got >= 0)
            return Knock::Heard;
        if (errno == ECONNRESET || errno == EPIPE)
            return Knock::Dropped;
        if (errno != EAGAIN && errno != EINTR)
            return Knock::Heard;
    }
}

} // namespace

bool isPrivateFolder(const QString& path)
{
    struct stat status;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0 && isPrivate(status);
}

QString serverPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return QDir(runtime).filePath(kServerName);
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("velquor-%1").arg(::getuid()));
    // mkdir never follows or changes what is already there.
    ::mkdir(QFile::encodeName(own).constData(), S_IRWXU);
    if (isPrivateFolder(own))
        return QDir(own).filePath(kServerName);
    qWarning().noquote() << "The folder" << own << "is not this user's alone: the instance socket goes elsewhere";
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    utils::makePrivateFolder(data);
    const QString held = heldFolder(data);
    if (held.isEmpty()) {
        qWarning().noquote() << "The folder" << data << "is not this user's alone either";
        return QString();
    }
    return held + QLatin1Char('/') + kDataFolderName;
}

bool answersAsThisUser(const QLocalSocket& socket)
{
    struct ucred peer = {};
    socklen_t size = sizeof(peer);
    const int fd = int(socket.socketDescriptor());
    if (fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid())
        return true;
    qWarning().noquote() << "The instance socket" << socket.fullServerName() << "is answered by user"
                         << (fd >= 0 ? QString::number(peer.uid) : QStringLiteral("unknown")) << "and is ignored";
    return false;
}

Claim claim(QLocalServer& server, QString* error)
{
    const QString path = serverPath();
    if (path.isEmpty()) {
        *error = QStringLiteral("no folder of this user's alone for the instance socket");
        return Claim::Failed;
    }
    const QString lockPath = path + QStringLiteral(".lock");
    const int lock =
        ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (lock < 0) {
        *error = systemError(lockPath);
        return Claim::Failed;
    }
    auto closeLock = qScopeGuard([lock] { ::close(lock); });
    const QDeadlineTimer deadline(endingWait());
    int dropped = 0;
    for (;;) {
        if (std::unique_ptr<QLocalSocket> instance = reachInstance(path)) {
            // An instance that stops serving drops the knocks it has not
            // taken before it stops listening: a start may reach it once more
            // on the way. One that keeps dropping them while it listens (it
            // closes without reading) has heard them all the same.
            if (knock(*instance) == Knock::Heard || ++dropped == kMostDroppedKnocks)
                return Claim::Knocked;
            continue;
        }
        // Nobody serves. An instance on its way out holds the lock until its
        // process has ended; of starts at the same moment the first to take
        // it listens, and the others knock at it once it does.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            // An instance of an earlier version holds the lock only while it
            // starts: it may listen by now.
            if (std::unique_ptr<QLocalSocket> instance = reachInstance(path)) {
                knock(*instance);
                return Claim::Knocked;
            }
            server.setSocketOptions(QLocalServer::UserAccessOption);
            QLocalServer::removeServer(path);
            if (!server.listen(path)) {
                *error = path + QStringLiteral(": ") + server.errorString();
                return Claim::Failed;
            }
            closeLock.dismiss();
            new HeldLock(lock, &server);
            return Claim::Listening;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = systemError(lockPath);
            return Claim::Failed;
        }
        if (deadline.hasExpired()) {
            *error = QStringLiteral("the instance that was ending still runs after %1 s").arg(endingWait() / 1000);
            return Claim::Failed;
        }
        ::usleep(20000);
    }
}

void answerKnock(QLocalSocket* connection)
{
    auto answer = [connection] {
        if (connection->bytesAvailable() <= 0)
            return;
        connection->readAll();
        connection->disconnectFromServer();
        connection->deleteLater();
    };
    QObject::connect(connection, &QLocalSocket::readyRead, connection, answer);
    QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    answer();
}

void setAnswerWait(int milliseconds)
{
    answerWait() = milliseconds;
}

void setEndingWait(int milliseconds)
{
    endingWait() = milliseconds;
}

} // namespace singleinstance
