/*
 * Puts conversion results on the user's disk, singly or packed into one ZIP archive. Both ways
 * look for a free name, let chooseTarget settle the path and then write there, with an empty path
 * as the sign that nothing was saved. An archive is first built in a temporary folder and copied
 * to its target afterwards. Packing, copying and clean-up run on a thread of their own while the
 * calling thread handles events, so other slots can run in the middle of saveArchive; a shared
 * flag turns a second archive away meanwhile.
 */
#include "pdfsaving.h"
#include "filemodes.h"
#include "startfolder.h"

#include "outputformats.h"
#include "pdfasker.h"
#include "settingskeys.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

#include <memory>

namespace pdfsaving {

namespace {

constexpr int kResultCounterLimit = 100000;
constexpr int kArchiveCounterLimit = 1000000;
// One MiB: files are copied and packed in pieces of this size, so memory use does not grow with
// the file.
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
    // The folder must exist before the target is opened, because QSaveFile creates its temporary
    // file beside the target.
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
        // Leaving without commit makes QSaveFile drop its temporary file, so a half-written copy
        // never replaces what stands at the path.
        if (target.write(block) != block.size())
            return false;
    }
    // The mode is applied before commit, so the file does not appear under its final name with
    // another one.
    utils::applyFileMode(target, utils::FileUse::UserDocument);
    return target.commit();
}

// Runs the work on a thread of its own while the calling (GUI) thread goes
// on with its events, and returns once the work is done.
template <typename Work> void runAside(Work work)
{
    // The work may capture the caller's locals by reference, since this function returns only
    // after the thread has ended. Events handled in the loop can run other slots, so callers must
    // expect state outside their own locals to change.
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // The finished signal comes from the other thread, so quit is queued for this one: a thread
    // that ends between this test and exec still stops the loop. One that ended earlier needs no
    // loop.
    if (!thread->isFinished())
        loop.exec();
    // The loop also ends when the application quits.
    thread->wait();
}

// Formats that are compressed archives already: deflating them again costs
// time and saves nothing, so they are stored as they are.
bool alreadyCompressed(const QString& ext)
{
    static const QStringList archives{QStringLiteral("docx"), QStringLiteral("pptx"), QStringLiteral("xlsx"),
                                      QStringLiteral("zip")};
    return archives.contains(ext.toLower());
}

// Unlike warn this shows nothing, since it is called on the packing thread, where no dialog may
// open; saveArchive shows the gathered lines later.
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
    // Only the last suffix goes. A name whose only dot comes first, such as ".pdf", gives an empty
    // base.
    return dot < 0 ? name : name.left(dot);
}

namespace {

// The first of `first`, numbered(1), ... numbered(maxCounter) that is not
// taken; when all are, the last one tried.
QString freeName(const QString& first, const std::function<QString(int)>& numbered, int maxCounter,
                 const std::function<bool(const QString&)>& taken)
{
    QString name = first;
    // With maxCounter 2 and all names taken, this tries the first name, then numbers 1 and 2, and
    // returns number 2 although it is taken. Callers must therefore test the result again, as
    // chooseTarget and packArchive do.
    for (int n = 1; taken(name) && n <= maxCounter; ++n)
        name = numbered(n);
    return name;
}

} // namespace

QString freePath(const QString& folder, const QString& first, const std::function<QString(int)>& numbered,
                 int maxCounter)
{
    const auto path = [&folder](const QString& name) { return QStringLiteral("%1/%2").arg(folder, name); };
    return path(freeName(first, numbered, maxCounter,
                         [&](const QString& name) { return QFileInfo::exists(path(name)); }));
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

QString chooseTarget(QWidget* parent, const QString& proposedPath, const QString& filter)
{
    // In this case the proposed path is only a suggestion. The dialog's answer is not tested for
    // an existing file here, so the writing step has to be able to replace one.
    if (settings::kAskPdfDownloadsFolder.value())
        return PdfAsker::current()->saveFile(parent, QStringLiteral("Convert PDF"),
                                             utils::proposedSavePath(proposedPath), filter);
    // The proposed names come from a search for a free one, so this is met when the search ran out
    // of numbers or the name was taken since.
    if (QFileInfo::exists(proposedPath)) {
        PdfAsker::current()->ask(parent, PdfAsker::warning(QStringLiteral("File already exists %1").arg(proposedPath)));
        return QString();
    }
    return proposedPath;
}

bool placeFile(VelquorConversionOutput& output, const QString& path)
{
    if (!output.isValid())
        return false;
    utils::makeFolderFor(QFileInfo(path).absolutePath(), utils::FileUse::UserDocument);
    // The mode is set on the downloaded file first, so that it arrives with it. If either step
    // fails, the copy below is tried instead.
    if (utils::applyFileMode(output.path(), utils::FileUse::UserDocument) && output.moveTo(path))
        return true;
    // Which side failed is not passed on: saveResult names the target path in its warning either
    // way.
    bool sourceFailed = false;
    return copyFile(output.path(), path, &sourceFailed);
}

QString saveResult(QWidget* parent, const QString& fileName, const QString& formatKey,
                   VelquorConversionOutput& output)
{
    const QString ext = outputFormatExtension(formatKey);
    const QString proposed = freeResultPath(settings::kPdfDownloadsFolder.value(), baseName(fileName), ext);
    const QString filter = QStringLiteral("%1 files (*.%2)").arg(outputFormatName(formatKey), ext);
    const QString path = chooseTarget(parent, proposed, filter);
    // chooseTarget has already shown a warning if one was due, and a cancelled dialog needs none.
    if (path.isEmpty())
        return QString();
    if (!placeFile(output, path)) {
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

namespace {

// Packs the results into the archive at archivePath, each read from its
// file in blocks (its entry takes that file's time) and deflated unless it
// is compressed already; entries of the same name are numbered as saved
// results are. The failures of single entries are recorded and kept as the
// archive's comment. The number of entries packed, or -1 when the archive
// itself failed (warning text in *failure).
int packArchive(const QString& archivePath, const QList<ArchiveItem>& items, QStringList* recorded,
                QString* failure)
{
    // The archive file is opened through a QFile of our own, so that its write errors can be read
    // beside the zip library's.
    QFile archive(archivePath);
    QuaZip zip(&archive);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate)) {
        *failure = QStringLiteral("Failed to create zip archive \"%1\": %2").arg(archivePath).arg(zip.getZipError());
        return -1;
    }

    QSet<QString> names;
    int packed = 0;
    QByteArray block;
    for (const ArchiveItem& item : items) {
        // Once writing the archive has failed, further entries are pointless; the check after
        // closing turns this into -1.
        if (archive.error() != QFileDevice::NoError)
            break;
        const QString base = baseName(item.fileName);
        const QString ext = outputFormatExtension(item.formatKey);
        // Taken means used earlier in this archive, not present on disk: two results named
        // "a.docx" become "a.docx" and "a (1).docx".
        const QString name = freeName(
            resultName(base, ext), [&](int n) { return numberedResultName(base, n, ext); }, kResultCounterLimit,
            [&names](const QString& candidate) { return names.contains(candidate); });
        // freeName hands back a taken name when its numbers run out, so the entry is left out here
        // instead of being packed under a double name.
        if (names.contains(name)) {
            record(recorded, QStringLiteral("Unable to get unique path for %1.%2").arg(base, ext));
            continue;
        }
        QFile input(item.path);
        if (!input.open(QIODevice::ReadOnly)) {
            record(recorded, QStringLiteral("Failed to open file \"%1\": %2").arg(name, input.errorString()));
            continue;
        }
        // The name is reserved only once the input is open, so a result that cannot be read does
        // not use up a number.
        names.insert(name);
        const bool stored = alreadyCompressed(ext);
        QuaZipFile entry(&zip);
        const QuaZipNewInfo info(name, item.path);
        // Method 0 is ZIP's plain storing, and the level has to go with it.
        const int method = stored ? 0 : Z_DEFLATED;
        const int level = stored ? Z_NO_COMPRESSION : Z_DEFAULT_COMPRESSION;
        // Negative window bits make zlib write a raw deflate stream without its own header, which
        // is what a ZIP entry holds.
        if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, method, level, false, -MAX_WBITS, 8,
                        Z_DEFAULT_STRATEGY)) {
            record(recorded,
                   QStringLiteral("Failed to open file in zip \"%1\": %2").arg(name).arg(entry.getZipError()));
            continue;
        }
        bool copied = true;
        while (!input.atEnd()) {
            block = input.read(kCopyBlock);
            // Before the end of the input an empty block means that reading failed, so it counts
            // as a failure like a short write does.
            if (block.isEmpty() || entry.write(block) != block.size()) {
                copied = false;
                break;
            }
        }
        if (!copied || entry.getZipError() != UNZ_OK)
            record(recorded, QStringLiteral("Failed to zip file \"%1\": %2").arg(name).arg(entry.getZipError()));
        // Closed after a failed copy too, because the archive can have only one entry open for
        // writing at a time. Closing writes out the rest of the data and can fail by itself, hence
        // the second check.
        entry.close();
        const bool closed = entry.getZipError() == UNZ_OK;
        if (!closed)
            record(recorded,
                   QStringLiteral("Failed to close file in zip \"%1\": %2").arg(name).arg(entry.getZipError()));
        input.close();
        if (copied && closed)
            ++packed;
    }

    // The comment is written out when the archive is closed, so it has to be set before that.
    if (!recorded->isEmpty()) {
        QString comment;
        for (const QString& line : *recorded)
            comment += line + QLatin1Char('\n');
        zip.setComment(comment);
    }
    zip.close();
    // A write of the archive that failed (a full disk) is not always
    // reported by the zip library; the file says so.
    if (zip.getZipError() != UNZ_OK || archive.error() != QFileDevice::NoError) {
        const QString reason =
            archive.error() != QFileDevice::NoError ? archive.errorString() : QString::number(zip.getZipError());
        *failure = QStringLiteral("Failed to close zip file \"%1\": %2").arg(archivePath, reason);
        return -1;
    }
    return packed;
}

// One archive is saved at a time: the window stays usable meanwhile, and a
// second one could take the first one's free name.
bool archiveUnderWay = false;

} // namespace

QString saveArchive(QWidget* parentWidget, const QList<ArchiveItem>& items, const QDate& date)
{
    // The loops and dialogs below handle events, so the user can ask for another archive before
    // this call has returned.
    if (archiveUnderWay) {
        qWarning().noquote() << "[PdfConverterFrame] An archive is being saved already; this one is not";
        return QString();
    }
    archiveUnderWay = true;
    // A shared_ptr runs its deleter even for a null pointer, so the flag is cleared on every
    // return. Locals go in reverse order: the temporary folder is emptied first, by the guard
    // declared after it, and the flag falls last.
    const std::shared_ptr<void> underWay(nullptr, [](void*) { archiveUnderWay = false; });
    // The window may go while the work runs aside.
    const QPointer<QWidget> parent(parentWidget);

    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        warn(parent, QStringLiteral("Unable to create temp dir"));
        return QString();
    }
    // Removing a large archive takes a while too.
    const std::shared_ptr<void> removal(nullptr, [&temporary](void*) { runAside([&] { temporary.remove(); }); });
    const QString archivePath = temporary.filePath(archiveName(date));
    QStringList recorded;
    QString failure;
    int packed = 0;
    // The results are written on the other thread and read only after runAside has waited for it,
    // so they need no lock.
    runAside([&] { packed = packArchive(archivePath, items, &recorded, &failure); });
    if (packed < 0) {
        warn(parent, failure);
        return QString();
    }
    // Called when nothing was packed, when no target was chosen and after a successful save, so
    // the user learns of the left-out entries in each of these cases.
    const auto showRecorded = [&] {
        if (!recorded.isEmpty())
            PdfAsker::current()->ask(parent, PdfAsker::warning(recorded.join(QLatin1Char('\n'))));
    };
    // Packing itself went well, but no result made it in whole, for example because no input could
    // be opened.
    if (packed == 0) {
        showRecorded();
        return QString();
    }

    // The free name is sought only now, since packing can take long and the folder may have gained
    // files in the meantime.
    const QString proposed = freeArchivePath(settings::kPdfDownloadsFolder.value(), date);
    const QString destination = chooseTarget(parent, proposed, QStringLiteral("Zip files (*.zip)"));
    if (destination.isEmpty()) {
        showRecorded();
        return QString();
    }
    bool sourceFailed = false;
    bool copied = false;
    runAside([&] { copied = copyFile(archivePath, destination, &sourceFailed); });
    if (!copied) {
        // The flag picks the path to name: the temporary archive when reading it failed, else the
        // chosen target.
        PdfAsker::current()->ask(parent, PdfAsker::warning(QStringLiteral("Can't access the file %1")
                                                               .arg(sourceFailed ? archivePath : destination)));
        return QString();
    }
    showRecorded();
    return destination;
}

} // namespace pdfsaving
