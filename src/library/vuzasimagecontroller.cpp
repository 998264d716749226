#include "vuzasimagecontroller.h"

#include "appdirs.h"
#include "fatalsignals.h"
#include "fittedstring.h"
#include "imagedownloader.h"
#include "imagefolder.h"
#include "leftuntilexit.h"
#include "localpicturewriter.h"
#include "picturereader.h"
#include "privatefiles.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QSet>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kTag = "[VuzasImageController]";

void writeRecord(QDataStream& out, const ImageRecord& record)
{
    out << record.path << record.size;
}

void readRecord(QDataStream& in, ImageRecord& record)
{
    in >> fitted(record.path) >> record.size;
}

void setRecord(ImageRecord& record, const DownloadedImageInfo& info)
{
    record.path = info.path;
    record.size = info.size;
}

// Records without a file are alike whatever their size says: a record read
// from the index file without one is invalid, a cleared one is 0 x 0.
bool sameRecord(const ImageRecord& a, const ImageRecord& b)
{
    return a.path == b.path && (a.path.isEmpty() || a.size == b.size);
}

// What the index file holds of an entry is the same.
bool sameSavedEntry(const VuzaImageEntry& a, const VuzaImageEntry& b)
{
    return sameRecord(a.rendered, b.rendered) && sameRecord(a.list, b.list) && sameRecord(a.original, b.original)
        && a.imageUrl == b.imageUrl && a.renderedUrl == b.renderedUrl;
}

using Index = QHash<QString, VuzaImageEntry>;

// The index file: a version, then one entry after the other. An entry cut
// short or damaged ends the reading; what came before it is kept. A read
// stopped on the way gives false and an empty index.
bool readIndexFile(const QString& path, Index& index, const StopFlag& stop = StopFlag())
{
    index.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << kTag << "Can't read images list from disk."
                   << "Failed to open file for reading:" << path;
        return false;
    }
    QDataStream in(&file);
    qint32 version = 0;
    in >> version;
    if (version != VuzasImageController::kIndexVersion) {
        qInfo() << kTag << "Images list file version mismatch."
                << "File version:" << version << "." << "Current version:" << VuzasImageController::kIndexVersion
                << "." << "Skipping file";
        return false;
    }
    // The size is taken once: QFile::atEnd() asks the system for it.
    const qint64 size = file.size();
    for (int n = 1; file.pos() < size; ++n) {
        if (n % 1024 == 0 && stop.isStopped()) {
            index.clear();
            return false;
        }
        QString id;
        VuzaImageEntry entry;
        in >> fitted(id);
        readRecord(in, entry.rendered);
        readRecord(in, entry.list);
        readRecord(in, entry.original);
        in >> fitted(entry.imageUrl) >> fitted(entry.renderedUrl);
        if (in.status() != QDataStream::Ok) {
            // A cut or damaged entry: keep what came before it.
            qWarning() << kTag << "Images list file ends in a damaged entry; it is dropped.";
            break;
        }
        index.insert(id, entry);
    }
    return true;
}

// Written to a temporary file that replaces the old one only when complete.
void writeIndexFile(const QString& path, const Index& index)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << kTag << "Can't write images list to disk."
                   << "Failed to open file for writing:" << path;
        return;
    }
    QDataStream out(&file);
    out << VuzasImageController::kIndexVersion;
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        out << it.key();
        writeRecord(out, it->rendered);
        writeRecord(out, it->list);
        writeRecord(out, it->original);
        out << it->imageUrl << it->renderedUrl;
    }
    if (out.status() != QDataStream::Ok || !file.commit()) {
        file.cancelWriting();
        qWarning() << kTag << "Can't write images list to disk." << "Writing failed:" << path << file.errorString();
        return;
    }
    utils::makePrivate(path);
}

QByteArray sweepMarkPath(const QString& folder)
{
    return QFile::encodeName(folder + QStringLiteral("/.sweep-mark"));
}

QDateTime modificationTime(const struct stat& status)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

// The time by the file system's own clock, which stamps the files it writes
// (coarser than the system clock, so a file written a moment after a
// reading of that clock may carry an earlier time): a marker file in the
// folder is written and its modification time read. Invalid when it cannot
// be written.
QDateTime fileSystemNow(const QString& folder)
{
    if (folder.isEmpty())
        return QDateTime();
    const QByteArray path = sweepMarkPath(folder);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return QDateTime();
    struct stat status = {};
    const bool stamped = ::write(fd, "0", 1) == 1 && ::fstat(fd, &status) == 0;
    ::close(fd);
    if (!stamped)
        return QDateTime();
    return modificationTime(status);
}

// The time up to which the sweep of `folder` may delete: the marker's time
// read when the pictures' times are, in the same way, since a file system
// may show a fresh file another time than the one it keeps (a network one
// until its server's stamp comes back). Never later than `marked`, the
// marker's time when it was written: a sweep taken since writes it again.
// `marked` when the marker is gone.
QDateTime sweepCutOff(const QString& folder, const QDateTime& marked)
{
    struct stat status = {};
    if (::lstat(sweepMarkPath(folder).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return marked;
    return qMin(marked, modificationTime(status));
}

// Picture files that nothing names any more, swept at start-up.
struct Sweep
{
    // Records whose file is gone: the id and the path.
    QVector<QPair<QString, QString>> gone;
    bool stopped = false;
};

// Clears the records whose file is gone and deletes the picture files in
// the folder that no record names; with `writtenBefore` valid, only those
// last written before then (one written since belongs to a picture of this
// run that the index may not name yet). The folder is walked one file at a
// time and the records are found by their own path strings: a list of every
// picture would cost as much again as the index, and its memory would stay
// with the program after the sweep. A file's time is read only when it is to
// go.
Sweep sweepFolder(const QString& folder, Index& index, const QDateTime& writtenBefore, const StopFlag& stop)
{
    Sweep sweep;
    if (folder.isEmpty())
        return sweep;
    auto absolute = [](const QString& path) {
        return QDir::isAbsolutePath(path) ? path : QFileInfo(path).absoluteFilePath();
    };
    // The files the records name; true once the file is found.
    QHash<QString, bool> named;
    int n = 0;
    for (auto it = index.begin(); it != index.end(); ++it) {
        if (++n % 1024 == 0 && stop.isStopped()) {
            sweep.stopped = true;
            return sweep;
        }
        for (ImageRecord* record : {&it->rendered, &it->list, &it->original}) {
            if (!record->isEmpty())
                named.insert(absolute(record->path), false);
        }
    }
    QDirIterator files(QDir(folder).absolutePath(), {QStringLiteral("*.png")},
                       QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (n = 1; files.hasNext(); ++n) {
        if (n % 1024 == 0 && stop.isStopped()) {
            sweep.stopped = true;
            return sweep;
        }
        const QString path = files.next();
        const auto found = named.find(path);
        if (found != named.end()) {
            *found = true;
            continue;
        }
        if (writtenBefore.isValid() && files.fileInfo().lastModified() >= writtenBefore)
            continue;
        if (!QFile::remove(path))
            qWarning() << "Failed to remove the file:" << path;
    }
    for (auto it = index.begin(); it != index.end(); ++it) {
        for (ImageRecord* record : {&it->rendered, &it->list, &it->original}) {
            if (record->isEmpty()) {
                record->clear();
            } else if (!named.value(absolute(record->path))) {
                sweep.gone.append(qMakePair(it.key(), record->path));
                record->clear();
            }
        }
    }
    return sweep;
}

// A picture of the file's entry that the entry made this run lacks, for the
// same address.
void takeMissingPictures(VuzaImageEntry& made, const VuzaImageEntry& saved)
{
    if (made.imageUrl == saved.imageUrl) {
        if (made.list.isEmpty())
            made.list = saved.list;
        if (made.original.isEmpty())
            made.original = saved.original;
    }
    if (made.renderedUrl == saved.renderedUrl && made.rendered.isEmpty())
        made.rendered = saved.rendered;
}

} // namespace

VuzasImageController::VuzasImageController(QObject* parent)
    : QObject(parent)
    , m_savedCopy(std::make_shared<SavedIndex>())
    , m_downloader(new ImageDownloader)
    , m_thread(new QThread(this))
    , m_localPictures(new LocalPictureWriter(this))
{
    registerDownloadedImageTypes();
    m_downloader->moveToThread(m_thread);
    connect(this, &VuzasImageController::downloadImage, m_downloader, &ImageDownloader::download);
    connect(m_downloader, &ImageDownloader::downloadFinished, this, &VuzasImageController::onDownloadFinished);
    connect(m_downloader, &ImageDownloader::downloadGivenUp, this, &VuzasImageController::onDownloadGivenUp);
    connect(m_downloader, &ImageDownloader::syncStateChanged, this, &VuzasImageController::syncStateChanged);
    connect(m_localPictures, &LocalPictureWriter::pictureWritten, this, &VuzasImageController::onLocalPictureWritten);
    FatalSignals::prepareOnStart(m_thread);
    m_thread->start(QThread::InheritPriority);
}

VuzasImageController::~VuzasImageController()
{
    // The downloader goes on its own thread: the thread deletes it on the
    // way out, together with its network manager and transfers.
    m_downloader->deleteLater();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString VuzasImageController::indexPath()
{
    return utils::stateDir() + QStringLiteral("/images.dat");
}

void VuzasImageController::setRetryDelay(int milliseconds)
{
    m_downloader->setRetryDelay(milliseconds);
}

void VuzasImageController::load()
{
    loadIndex();
    removeUnreferencedFiles();
}

void VuzasImageController::loadIndex()
{
    readIndexFile(indexPath(), m_index);
    // The writer's copy starts from the file as it is now.
    m_saveBase = SaveBase::File;
    m_changes.clear();
}

void VuzasImageController::saveIndex()
{
    writeIndexFile(indexPath(), m_index);
}

void VuzasImageController::touch(const QString& vuzaId)
{
    const auto it = m_index.constFind(vuzaId);
    if (it == m_index.constEnd())
        m_changes.push_back(Change{vuzaId, true, VuzaImageEntry()});
    else
        m_changes.push_back(Change{vuzaId, false, *it});
}

std::function<void()> VuzasImageController::takeSaveJob()
{
    if (m_saveBase == SaveBase::Copy && m_changes.empty())
        return {};
    // The writer's copy, which holds the rest, is brought up to date on the
    // writer's thread.
    auto changes = std::make_shared<std::vector<Change>>();
    changes->swap(m_changes);
    const SaveBase base = m_saveBase;
    m_saveBase = SaveBase::Copy;
    return [copy = m_savedCopy, base, changes, path = indexPath()] {
        if (base == SaveBase::File && QFile::exists(path)) {
            readIndexFile(path, copy->entries);
            copy->whole = true;
        } else if (base != SaveBase::Copy) {
            copy->entries.clear();
            copy->whole = true;
        }
        // A load stopped on its way left the copy short of the file's
        // entries: the file stays as it is.
        if (!copy->whole)
            return;
        for (const Change& change : *changes) {
            if (change.removed)
                copy->entries.remove(change.vuzaId);
            else
                copy->entries.insert(change.vuzaId, change.entry);
        }
        writeIndexFile(path, copy->entries);
    };
}

void VuzasImageController::removeUnreferencedFiles()
{
    for (const auto& gone : sweepFolder(ImageFolder::path(), m_index, QDateTime(), StopFlag()).gone)
        touch(gone.first);
}

std::function<void()> VuzasImageController::takeLoadJob()
{
    m_loading = true;
    const quint64 generation = ++m_loadGeneration;
    m_loadStop = StopFlag();
    // Saves taken from now on come after the job on the writer's thread,
    // when its copy is the file's index.
    m_saveBase = SaveBase::Copy;
    return [this, generation, copy = m_savedCopy, path = indexPath(), stop = m_loadStop] {
        QElapsedTimer timer;
        timer.start();
        if (!stop.isStopped())
            readIndexFile(path, copy->entries, stop);
        if (stop.isStopped()) {
            copy->entries.clear();
            copy->whole = false;
            qInfo() << kTag << "Images list read stopped after" << timer.elapsed() << "ms";
            return;
        }
        copy->whole = true;
        // Handed over unshared, so that the GUI thread's first change to it
        // copies nothing.
        Index loaded = copy->entries;
        loaded.detach();
        qInfo() << kTag << "Images list read:" << loaded.size() << "entries in" << timer.elapsed() << "ms";
        // The controller outlives the jobs of the writer it hands them to.
        QMetaObject::invokeMethod(
            this, [this, generation, loaded = std::move(loaded)]() mutable { adoptLoaded(generation, std::move(loaded)); },
            Qt::QueuedConnection);
    };
}

std::function<void()> VuzasImageController::takeSweepJob()
{
    // Files written from now on may belong to pictures the index does not
    // name yet: they stay.
    const QString folder = ImageFolder::path();
    QDateTime before = fileSystemNow(folder);
    const bool marked = before.isValid();
    if (!marked) {
        // No marker: what the system clock gives, with room for the
        // file system's coarser one.
        before = QDateTime::currentDateTimeUtc().addSecs(-60);
    }
    return [this, generation = m_loadGeneration, copy = m_savedCopy, folder, before, marked, stop = m_loadStop] {
        if (stop.isStopped() || !copy->whole)
            return;
        QElapsedTimer timer;
        timer.start();
        const Sweep sweep = sweepFolder(folder, copy->entries, marked ? sweepCutOff(folder, before) : before, stop);
        if (sweep.stopped) {
            qInfo() << kTag << "Pictures' folder sweep stopped after" << timer.elapsed() << "ms";
            return;
        }
        qInfo() << kTag << "Pictures' folder swept in" << timer.elapsed() << "ms;" << sweep.gone.size()
                << "pictures were missing";
        if (sweep.gone.isEmpty())
            return;
        QMetaObject::invokeMethod(
            this, [this, generation, gone = sweep.gone] { forgetMissingPictures(generation, gone); },
            Qt::QueuedConnection);
    };
}

void VuzasImageController::stopLoading()
{
    m_loadStop.stop();
    if (!m_loading)
        return;
    m_loading = false;
    ++m_loadGeneration;
    m_removedWhileLoading.clear();
    emit loadEnded();
}

void VuzasImageController::adoptLoaded(quint64 generation, QHash<QString, VuzaImageEntry> loaded)
{
    if (!m_loading || generation != m_loadGeneration)
        return;
    m_loading = false;
    Index made;
    made.swap(m_index);
    m_index.swap(loaded);
    for (const QString& vuzaId : qAsConst(m_removedWhileLoading))
        m_index.remove(vuzaId);
    m_removedWhileLoading.clear();
    for (auto it = made.begin(); it != made.end(); ++it) {
        const auto saved = m_index.constFind(it.key());
        if (saved != m_index.constEnd())
            takeMissingPictures(*it, *saved);
        m_index.insert(it.key(), *it);
        touch(it.key());
    }
    emit loadEnded();
}

void VuzasImageController::forgetMissingPictures(quint64 generation, const QVector<QPair<QString, QString>>& gone)
{
    if (generation != m_loadGeneration)
        return;
    for (const auto& picture : gone) {
        const auto it = m_index.find(picture.first);
        if (it == m_index.end())
            continue;
        bool changed = false;
        for (ImageRecord* record : {&it->rendered, &it->list, &it->original}) {
            if (!record->isEmpty() && record->path == picture.second) {
                record->clear();
                changed = true;
            }
        }
        if (changed)
            touch(picture.first);
    }
}

void VuzasImageController::clear()
{
    m_index.clear();
    m_saveBase = SaveBase::Empty;
    m_changes.clear();
    // Neither the file's entries nor its sweep are wanted now.
    stopLoading();
    ++m_loadGeneration;
}

void VuzasImageController::requestImages(const VelquorVuzaPtr& vuza, const QPixmap& local)
{
    if (!vuza)
        return;
    if (m_index.contains(vuza->id)) {
        refreshImages(vuza);
        return;
    }
    VuzaImageEntry entry;
    entry.imageUrl = vuza->imageUrl;
    entry.renderedUrl = vuza->renderedImageUrl;
    if (!local.isNull())
        entry.original = m_localPictures->write(vuza->id, local.toImage());
    m_index.insert(vuza->id, entry);
    touch(vuza->id);
}

void VuzasImageController::onLocalPictureWritten(const QString& vuzaId, const QString& path, bool written)
{
    if (written)
        return;
    const auto it = m_index.find(vuzaId);
    if (it == m_index.end() || it->original.path != path)
        return;
    it->original.clear();
    touch(vuzaId);
}

QImage VuzasImageController::picture(const ImageRecord& record) const
{
    if (record.path.isEmpty())
        return QImage();
    const QImage unwritten = m_localPictures->unwritten(record.path);
    if (!unwritten.isNull())
        return unwritten;
    PictureReader reader(record.path);
    const QImage read = reader.read();
    if (read.isNull())
        qWarning().noquote() << kTag << reader.errorText();
    return read;
}

void VuzasImageController::waitForLocalPictures()
{
    m_localPictures->waitForWrites();
}

void VuzasImageController::leaveIndexUntilExit()
{
    auto held = std::make_shared<Index>();
    held->swap(m_index);
    leaveUntilExit(held);
    leaveUntilExit(m_savedCopy);
}

void VuzasImageController::refreshImages(const VelquorVuzaPtr& vuza)
{
    if (!vuza)
        return;
    auto it = m_index.find(vuza->id);
    if (it == m_index.end())
        return;
    const VuzaImageEntry before = *it;
    // A picture given up stays so while its address stays.
    if (vuza->imageUrl != it->imageUrl)
        it->imageGivenUp = false;
    if (vuza->renderedImageUrl != it->renderedUrl)
        it->renderedGivenUp = false;
    if (vuza->imageUrl != it->imageUrl || it->list.isEmpty() || it->original.isEmpty()) {
        it->imageUrl = vuza->imageUrl;
        it->list.clear();
        it->original.clear();
        it->imageRequested = false;
    }
    if (!(vuza->renderedImageUrl == it->renderedUrl && !it->rendered.isEmpty())) {
        it->renderedUrl = vuza->renderedImageUrl;
        it->rendered.clear();
        it->renderedRequested = false;
    }
    if (!sameSavedEntry(before, *it))
        touch(vuza->id);
}

void VuzasImageController::removeImages(const QString& vuzaId)
{
    const bool removed = m_index.remove(vuzaId);
    if (m_loading)
        m_removedWhileLoading.insert(vuzaId);
    if (removed || m_loading)
        touch(vuzaId);
}

void VuzasImageController::requestImage(const QString& vuzaId, VuzaImageEntry& entry)
{
    if (entry.imageRequested)
        return;
    entry.imageRequested = true;
    emit downloadImage(vuzaId, entry.imageUrl, true);
}

void VuzasImageController::requestRendered(const QString& vuzaId, VuzaImageEntry& entry)
{
    if (entry.renderedRequested)
        return;
    entry.renderedRequested = true;
    emit downloadImage(vuzaId, entry.renderedUrl, false);
}

ImageRecord VuzasImageController::imageOfUrl(const QString& vuzaId, const QString& imageUrl, bool request,
                                              ImageRecord VuzaImageEntry::*record)
{
    auto it = m_index.find(vuzaId);
    if (it == m_index.end() || imageUrl.isEmpty() || it->imageUrl != imageUrl)
        return ImageRecord();
    if (request)
        requestImage(vuzaId, *it);
    return (*it).*record;
}

ImageRecord VuzasImageController::listImage(const QString& vuzaId, const QString& imageUrl, bool request)
{
    return imageOfUrl(vuzaId, imageUrl, request, &VuzaImageEntry::list);
}

ImageRecord VuzasImageController::originalImage(const QString& vuzaId, const QString& imageUrl, bool request)
{
    return imageOfUrl(vuzaId, imageUrl, request, &VuzaImageEntry::original);
}

ImageRecord VuzasImageController::renderedImage(const QString& vuzaId, const QString& renderedUrl, bool request)
{
    auto it = m_index.find(vuzaId);
    if (it == m_index.end() || renderedUrl.isEmpty() || it->renderedUrl != renderedUrl)
        return ImageRecord();
    if (request)
        requestRendered(vuzaId, *it);
    return it->rendered;
}

void VuzasImageController::requestOriginalImage(const QString& vuzaId)
{
    auto it = m_index.find(vuzaId);
    if (it != m_index.end() && !it->imageUrl.isEmpty())
        requestImage(vuzaId, *it);
}

void VuzasImageController::requestRenderedImage(const QString& vuzaId)
{
    auto it = m_index.find(vuzaId);
    if (it != m_index.end() && !it->renderedUrl.isEmpty())
        requestRendered(vuzaId, *it);
}

bool VuzasImageController::isNarrowCopy(const QSize& size, int tileWidth)
{
    // A copy fitted to a narrower bound is narrower than the tile; one that
    // reached the height bound would come out the same at any wider bound.
    return !size.isEmpty() && size.width() < tileWidth && size.height() < ImageDownloader::kListHeight;
}

void VuzasImageController::remakeNarrowCopies(const QString& vuzaId, int tileWidth)
{
    auto it = m_index.find(vuzaId);
    if (it == m_index.end() || tileWidth <= 0)
        return;
    // A download without the original yields the copy alone, scaled to the
    // tile width when it arrives.
    if (!it->imageUrl.isEmpty() && !it->list.isEmpty() && isNarrowCopy(it->list.size, tileWidth)
        && it->listRemadeFor != tileWidth) {
        it->listRemadeFor = tileWidth;
        emit downloadImage(vuzaId, it->imageUrl, false);
    }
    if (!it->renderedUrl.isEmpty() && !it->rendered.isEmpty() && isNarrowCopy(it->rendered.size, tileWidth)
        && it->renderedRemadeFor != tileWidth) {
        it->renderedRemadeFor = tileWidth;
        emit downloadImage(vuzaId, it->renderedUrl, false);
    }
}

void VuzasImageController::onDownloadFinished(QString vuzaId, QString url, DownloadedImageInfoList images)
{
    auto it = m_index.find(vuzaId);
    if (it == m_index.end())
        return;
    if (url == it->imageUrl) {
        for (const DownloadedImageInfo& info : qAsConst(images)) {
            if (info.variant == DownloadedImageInfo::ListCopy) {
                setRecord(it->list, info);
                touch(vuzaId);
                emit imageForListDownloaded(vuzaId);
            } else if (info.variant == DownloadedImageInfo::Original) {
                setRecord(it->original, info);
                touch(vuzaId);
                emit imageOriginDownloaded(vuzaId, url, info.path);
            }
            // Slots may have changed the index: look the entry up again.
            it = m_index.find(vuzaId);
            if (it == m_index.end())
                return;
        }
    } else if (url == it->renderedUrl && images.size() == 1) {
        setRecord(it->rendered, images.first());
        touch(vuzaId);
        emit imageForListDownloaded(vuzaId);
    }
}

void VuzasImageController::onDownloadGivenUp(QString vuzaId, QString url)
{
    auto it = m_index.find(vuzaId);
    if (it == m_index.end() || url.isEmpty())
        return;
    const bool image = url == it->imageUrl;
    const bool rendered = url == it->renderedUrl;
    if (!image && !rendered)
        return;
    it->imageGivenUp = it->imageGivenUp || image;
    it->renderedGivenUp = it->renderedGivenUp || rendered;
    emit imageGivenUp(vuzaId, url);
}

bool VuzasImageController::isGivenUp(const QString& vuzaId, const QString& url) const
{
    const auto it = m_index.constFind(vuzaId);
    if (it == m_index.constEnd() || url.isEmpty())
        return false;
    return (url == it->imageUrl && it->imageGivenUp) || (url == it->renderedUrl && it->renderedGivenUp);
}
