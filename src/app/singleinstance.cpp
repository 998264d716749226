#include "singleinstance.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace singleinstance {

const QString kServerName = QStringLiteral("Velquor-quarvint-tool-715720F66AEA41E2ACBC3E6B5B0D3F37");
const char kKnock = '0';

QString serverPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(kServerName);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2").arg(kServerName).arg(::getuid()));
}

} // namespace singleinstance
