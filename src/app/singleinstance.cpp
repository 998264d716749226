#include "singleinstance.h"

#include "privatefiles.h"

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
    std::unique_ptr<QLocalSocket> instance = reachInstance(path);
    if (!instance) {
        // Two starts that both found nobody would otherwise both remove the
        // socket and listen, the first then on a name nobody reaches.
        const QString lockPath = path + QStringLiteral(".lock");
        const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                                S_IRUSR | S_IWUSR);
        if (lock < 0) {
            *error = systemError(lockPath);
            return Claim::Failed;
        }
        const auto unlock = qScopeGuard([lock] { ::close(lock); });
        int locked;
        while ((locked = ::flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            *error = systemError(lockPath);
            return Claim::Failed;
        }
        instance = reachInstance(path);
        if (!instance) {
            server.setSocketOptions(QLocalServer::UserAccessOption);
            QLocalServer::removeServer(path);
            if (server.listen(path))
                return Claim::Listening;
            *error = path + QStringLiteral(": ") + server.errorString();
            return Claim::Failed;
        }
    }
    instance->write(&kKnock, 1);
    instance->waitForBytesWritten(30000);
    return Claim::Knocked;
}

} // namespace singleinstance
