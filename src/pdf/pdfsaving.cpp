#include "pdfsaving.h"
#include "filemodes.h"
#include "startfolder.h"

#include "outputformats.h"
#include "pdfasker.h"
#include "settingskeys.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

namespace pdfsaving {

namespace {

constexpr int kResultCounterLimit = 100000;
constexpr int kArchiveCounterLimit = 1000000;
constexpr qint64 kCopyBlock = 1 << 20;

QString resultName(const QString& base, const QString& ext)
{
    return QStringLiteral("%1.%2").arg(base, ext);
}

QString numberedResultName(const QString& base, int n, const QString& ext)
{
    return QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(ext);
}

// Copies a file into a new one in blocks, through a temporary file renamed
// when complete. `sourceFailed` tells which side failed.
bool copyFile(const QString& from, const QString& to, bool* sourceFailed)
{
    *sourceFailed = false;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *sourceFailed = true;
        return false;
    }
    utils::makeFolderFor(QFileInfo(to).absolutePath(), utils::FileUse::UserDocument);
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    while (!source.atEnd()) {
        block = source.read(kCopyBlock);
        if (block.isEmpty() && source.error() != QFileDevice::NoError) {
            *sourceFailed = true;
            return false;
        }
        if (target.write(block) != block.size())
            return false;
    }
    utils::applyFileMode(target, utils::FileUse::UserDocument);
    return target.commit();
}

void record(QStringList* recorded, const QString& text)
{
    qWarning().noquote() << "[PdfConverterFrame]" << text;
    recorded->append(text);
}

} // namespace

QString baseName(const QString& fileName)
{
    QString name = fileName;
    const int slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString freePath(const QString& folder, const QString& first, const std::function<QString(int)>& numbered,
                 int maxCounter)
{
    QString path = QStringLiteral("%1/%2").arg(folder, first);
    for (int n = 1; QFileInfo::exists(path) && n <= maxCounter; ++n)
        path = QStringLiteral("%1/%2").arg(folder, numbered(n));
    return path;
}

QString freeResultPath(const QString& folder, const QString& base, const QString& ext)
{
    return freePath(
        folder, resultName(base, ext), [&](int n) { return numberedResultName(base, n, ext); },
        kResultCounterLimit);
}

QString archiveName(const QDate& date)
{
    return QStringLiteral("PDF_Export_%1.zip").arg(date.toString(QStringLiteral("ddMMyyyy")));
}

QString freeArchivePath(const QString& folder, const QDate& date)
{
    const QString day = date.toString(QStringLiteral("ddMMyyyy"));
    return freePath(
        folder, archiveName(date), [&](int n) { return QStringLiteral("PDF_Export_%1 (%2).zip").arg(day).arg(n); },
        kArchiveCounterLimit);
}

bool writeFile(const QString& path, const QByteArray& data)
{
    utils::makeFolderFor(QFileInfo(path).absolutePath(), utils::FileUse::UserDocument);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size())
        return false;
    utils::applyFileMode(file, utils::FileUse::UserDocument);
    return file.commit();
}

QString chooseTarget(QWidget* parent, const QString& proposedPath, const QString& filter)
{
    if (settings::kAskPdfDownloadsFolder.value())
        return PdfAsker::current()->saveFile(parent, QStringLiteral("Convert PDF"),
                                             utils::proposedSavePath(proposedPath), filter);
    if (QFileInfo::exists(proposedPath)) {
        PdfAsker::current()->ask(parent, PdfAsker::warning(QStringLiteral("File already exists %1").arg(proposedPath)));
        return QString();
    }
    return proposedPath;
}

QString saveResult(QWidget* parent, const QString& fileName, const QString& formatKey, const QByteArray& data)
{
    const QString ext = outputFormatExtension(formatKey);
    const QString proposed = freeResultPath(settings::kPdfDownloadsFolder.value(), baseName(fileName), ext);
    const QString filter = QStringLiteral("%1 files (*.%2)").arg(outputFormatName(formatKey), ext);
    const QString path = chooseTarget(parent, proposed, filter);
    if (path.isEmpty())
        return QString();
    if (!writeFile(path, data)) {
        PdfAsker::current()->ask(parent, PdfAsker::warning(QStringLiteral("Can't access the file %1").arg(path)));
        return QString();
    }
    return path;
}

void openFolderOf(const QString& filePath)
{
    if (settings::kOpenPdfDownloadsFolder.value())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

void warn(QWidget* parent, const QString& text)
{
    qWarning().noquote() << "[PdfConverterFrame]" << text;
    PdfAsker::current()->ask(parent, PdfAsker::warning(text));
}

QString saveArchive(QWidget* parent, const QList<ArchiveItem>& items, const QDate& date)
{
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        warn(parent, QStringLiteral("Unable to create temp dir"));
        return QString();
    }
    const QString archivePath = temporary.filePath(archiveName(date));
    QuaZip zip(archivePath);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate)) {
        warn(parent, QStringLiteral("Failed to create zip archive \"%1\": %2").arg(archivePath).arg(zip.getZipError()));
        return QString();
    }

    // The results as files, so that each entry takes its file's time.
    QStringList recorded;
    QStringList written;
    const QString folder = temporary.path();
    for (const ArchiveItem& item : items) {
        const QString base = baseName(item.fileName);
        const QString ext = outputFormatExtension(item.formatKey);
        const QString path = freeResultPath(folder, base, ext);
        if (QFileInfo::exists(path)) {
            record(&recorded, QStringLiteral("Unable to get unique path for %1.%2").arg(base, ext));
            continue;
        }
        if (!writeFile(path, item.data)) {
            QFile::remove(path);
            record(&recorded, QStringLiteral("Unable to write file %1").arg(path));
            continue;
        }
        written.append(path);
    }

    int packed = 0;
    QByteArray block;
    for (const QString& path : written) {
        QFile input(path);
        if (!input.open(QIODevice::ReadOnly)) {
            record(&recorded,
                   QStringLiteral("Failed to open file \"%1\": %2").arg(QFileInfo(path).fileName(), input.errorString()));
            continue;
        }
        QuaZipFile entry(&zip);
        const QuaZipNewInfo info(QFileInfo(path).fileName(), path);
        if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION, false, -MAX_WBITS,
                        8, Z_DEFAULT_STRATEGY)) {
            record(&recorded, QStringLiteral("Failed to open file in zip \"%1\": %2")
                                  .arg(entry.getFileName())
                                  .arg(entry.getZipError()));
            continue;
        }
        bool copied = true;
        while (!input.atEnd()) {
            block = input.read(kCopyBlock);
            if (block.isEmpty() || entry.write(block) != block.size()) {
                copied = false;
                break;
            }
        }
        if (!copied || entry.getZipError() != UNZ_OK)
            record(&recorded,
                   QStringLiteral("Failed to zip file \"%1\": %2").arg(entry.getFileName()).arg(entry.getZipError()));
        entry.close();
        const bool closed = entry.getZipError() == UNZ_OK;
        if (!closed)
            record(&recorded, QStringLiteral("Failed to close file in zip \"%1\": %2")
                                  .arg(entry.getFileName())
                                  .arg(entry.getZipError()));
        input.close();
        if (copied && closed)
            ++packed;
    }

    if (!recorded.isEmpty()) {
        QString comment;
        for (const QString& line : recorded)
            comment += line + QLatin1Char('\n');
        zip.setComment(comment);
    }
    zip.close();
    if (zip.getZipError() != UNZ_OK) {
        warn(parent, QStringLiteral("Failed to close zip file \"%1\": %2").arg(zip.getZipName()).arg(zip.getZipError()));
        return QString();
    }
    const auto showRecorded = [&] {
        if (!recorded.isEmpty())
            PdfAsker::current()->ask(parent, PdfAsker::warning(recorded.join(QLatin1Char('\n'))));
    };
    if (packed == 0) {
        showRecorded();
        return QString();
    }

    const QString proposed = freeArchivePath(settings::kPdfDownloadsFolder.value(), date);
    const QString destination = chooseTarget(parent, proposed, QStringLiteral("Zip files (*.zip)"));
    if (destination.isEmpty()) {
        showRecorded();
        return QString();
    }
    bool sourceFailed = false;
    if (!copyFile(archivePath, destination, &sourceFailed)) {
        PdfAsker::current()->ask(parent, PdfAsker::warning(QStringLiteral("Can't access the file %1")
                                                               .arg(sourceFailed ? archivePath : destination)));
        return QString();
    }
    showRecorded();
    return destination;
}

} // namespace pdfsaving
