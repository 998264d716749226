#include "singleinstance.h"

#include "privatefiles.h"

#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace singleinstance {

const QString kServerName = QStringLiteral("Velquor-quarvint-tool-715720F66AEA41E2ACBC3E6B5B0D3F37");
const QString kDataFolderName = QStringLiteral("instance");
const char kKnock = '0';

bool isPrivateFolder(const QString& path)
{
    struct stat status;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::getuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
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
    return QDir(data).filePath(kDataFolderName);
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

} // namespace singleinstance
