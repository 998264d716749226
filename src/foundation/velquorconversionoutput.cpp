#include "velquorconversionoutput.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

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
    if (!m_file || QFile::exists(target) || !QFile::rename(m_file->fileName(), target))
        return false;
    m_file->setAutoRemove(false);
    m_file.reset();
    return true;
}
