#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryFile;
class VelquorConversionOutput;
using VelquorConversionOutputPtr = std::shared_ptr<VelquorConversionOutput>;

// One downloaded conversion result: its bytes in a file on disk, written
// as they arrived, beside where the result is to go. The file is removed
// with the record, unless it was moved to a name of its own.
class VelquorConversionOutput
{
public:
    VelquorConversionOutput();
    // Takes over the file (closed or open, complete).
    explicit VelquorConversionOutput(std::unique_ptr<QTemporaryFile> file);
    ~VelquorConversionOutput();
    VelquorConversionOutput(const VelquorConversionOutput&) = delete;
    VelquorConversionOutput& operator=(const VelquorConversionOutput&) = delete;

    // Holds a file: an empty but present one counts.
    bool isValid() const;
    QString path() const;
    qint64 size() const;
    // The bytes themselves, for the uses that need them in memory.
    QByteArray readAll() const;
    // Renames the file to `target`, never replacing a file there and never
    // copying it; the file is then the caller's and is no longer removed.
    // False when the target exists or the rename failed (a target on
    // another disk).
    bool moveTo(const QString& target);

private:
    std::unique_ptr<QTemporaryFile> m_file;
};
