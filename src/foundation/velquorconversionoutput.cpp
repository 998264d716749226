#include "velquorconversionoutput.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

VelquorConversionOutput::VelquorConversionOutput() = default;

VelquorConversionOutput::VelquorConversionOutput(std::unique_ptr<QTemporaryFile> file)
    : m_file(std::move(file))
{
    if (m_file) {
        m_file->fileName(); // an unnamed file would go with its closing
        m_file->close();
    }
}

VelquorConversionOutput::~VelquorConversionOutput() = default;

bool VelquorConversionOutput::isValid() const
{
    return m_file != nullptr;
}

QString VelquorConversionOutput::path() const
{
    return m_file ? m_file->fileName() : QString();
}

qint64 VelquorConversionOutput::size() const
{
    return m_file ? QFileInfo(m_file->fileName()).size() : 0;
}

QByteArray VelquorConversionOutput::readAll() const
{
    if (!m_file)
        return QByteArray();
    QFile file(m_file->fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool VelquorConversionOutput::moveTo(const QString& target)
{
    if (!m_file)
        return false;
    const QByteArray from = QFile::encodeName(m_file->fileName());
    const QByteArray to = QFile::encodeName(target);
    // Renamed or left as it is: never onto a file there, and never by a
    // copy written under the target's name (across disks the rename fails,
    // and the caller copies the file its own way). A file system that
    // cannot refuse to replace is asked after a look.
    int renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS) && !QFile::exists(target))
        renamed = ::rename(from.constData(), to.constData());
    if (renamed != 0)
        return false;
    m_file->setAutoRemove(false);
    m_file.reset();
    return true;
}
