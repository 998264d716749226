#pragma once

#include "downloadedimageinfo.h"
#include "imagerecord.h"
#include "stopflag.h"
#include "velquorvuza.h"
#include "vuzaimageentry.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class ImageDownloader;
class LocalPictureWriter;
class QThread;

// The index of the pictures of a vuza store's vuzas (the rendered result, the
// gallery copy and the original, per vuza id), kept in "images.dat" in the
// state folder. It decides when a picture has to be downloaded, hands the
// download to its ImageDownloader thread, records the files that come back
// and, at start-up, deletes picture files that nothing names any more.
// GUI thread only.
class VuzasImageController : public QObject
{
    Q_OBJECT

public:
    static constexpr qint32 kIndexVersion = 1;

    explicit VuzasImageController(QObject* parent = nullptr);
    ~VuzasImageController() override;

    // "images.dat" in the state folder.
    static QString indexPath();

    // loadIndex, then removeUnreferencedFiles, here and now.
    void load();
    // The same load as two jobs for the store's pictures thread, so that a
    // large index does not hold up start-up. The load job reads the file
    // into the writer's copy and hands the index back to this object's
    // thread, where the entries made and removed meanwhile are laid over
    // the file's. The sweep job, which must come after it and may come
    // after everything else, deletes the picture files no entry names
    // (files written from the moment it was taken are left alone) and
    // clears the entries' records of files that are gone. Both end early
    // when the load is stopped.
    std::function<void()> takeLoadJob();
    std::function<void()> takeSweepJob();
    bool isLoading() const { return m_loading; }
    // Drops the load and the sweep under way: the index stays as made in
    // this run, and the index file as it is until a load comes to its end.
    void stopLoading();
    void loadIndex();
    // Writes the whole index now, on the calling thread.
    void saveIndex();
    // The save of what changed since the last such save (or since the index
    // was loaded), as a job for a writer thread: it brings the copy of the
    // index that the writer keeps up to date and writes the file from it.
    // Empty when nothing changed.
    std::function<void()> takeSaveJob();
    void removeUnreferencedFiles();
    // Empties the index (and drops a load under way); the files stay until
    // the next load.
    void clear();

    // A vuza entered the store; `local` is the picture captured on this
    // machine, or a null pixmap. That picture is the vuza's original at
    // once; its file is written on a thread of its own.
    void requestImages(const VelquorVuzaPtr& vuza, const QPixmap& local);
    // A vuza was replaced by a newer copy.
    void refreshImages(const VelquorVuzaPtr& vuza);
    void removeImages(const QString& vuzaId);

    // The picture of that kind when the entry belongs to the given address;
    // with `request` set, a picture not asked for yet is downloaded.
    ImageRecord listImage(const QString& vuzaId, const QString& imageUrl, bool request);
    ImageRecord renderedImage(const QString& vuzaId, const QString& renderedUrl, bool request);
    ImageRecord originalImage(const QString& vuzaId, const QString& imageUrl, bool request);
    // The picture of a record: from memory while its file is still being
    // written, else read from the file (a null image when there is none).
    QImage picture(const ImageRecord& record) const;
    // Waits until the captured pictures being written are on disk.
    void waitForLocalPictures();
    // At the program's end, once saved: the index and the writer's copy of
    // it are left to the system, which frees them with the process.
    void leaveIndexUntilExit();
    // The picture of that address will not come in this run: the service
    // does not have it, or it could not be used.
    bool isGivenUp(const QString& vuzaId, const QString& url) const;
    // Ask for a download without comparing addresses.
    void requestOriginalImage(const QString& vuzaId);
    void requestRenderedImage(const QString& vuzaId);
    // Gallery copies are made at the tile width of the moment; a copy
    // narrower than the tiles are now (made before the gallery was laid out
    // at its size, or before it grew) is made again at the current width,
    // once per width. The copy on disk stays in use until the new one comes.
    void remakeNarrowCopies(const QString& vuzaId, int tileWidth);
    // A copy of that size drawn in tiles of that width would be enlarged.
    static bool isNarrowCopy(const QSize& size, int tileWidth);

    bool contains(const QString& vuzaId) const { return m_index.contains(vuzaId); }
    VuzaImageEntry entry(const QString& vuzaId) const { return m_index.value(vuzaId); }
    int size() const { return m_index.size(); }

    // The downloader's pause before failed pictures are tried again.
    void setRetryDelay(int milliseconds);
    ImageDownloader* downloader() const { return m_downloader; }

signals:
    void downloadImage(QString vuzaId, QString url, bool saveAdditional);
    // A gallery copy or a rendered picture is on disk.
    void imageForListDownloaded(QString vuzaId);
    // The original is on disk.
    void imageOriginDownloaded(QString vuzaId, QString url, QString file_name);
    // The picture of that address will not come in this run.
    void imageGivenUp(QString vuzaId, QString url);
    void syncStateChanged();
    // The load of the index ended: taken in, or dropped.
    void loadEnded();

public slots:
    void onDownloadFinished(QString vuzaId, QString url, DownloadedImageInfoList images);
    void onDownloadGivenUp(QString vuzaId, QString url);

private:
    // The list copy or the original, by the lookup rule of the image URL.
    ImageRecord imageOfUrl(const QString& vuzaId, const QString& imageUrl, bool request,
                           ImageRecord VuzaImageEntry::*record);
    void requestImage(const QString& vuzaId, VuzaImageEntry& entry);
    void requestRendered(const QString& vuzaId, VuzaImageEntry& entry);

    // The entry of that id changed (or went): its state now is recorded for
    // the next save job, so that the job is handed over without copying.
    void touch(const QString& vuzaId);
    // A captured picture that could not be written is no original: the
    // service's copy is downloaded when it is asked for.
    void onLocalPictureWritten(const QString& vuzaId, const QString& path, bool written);
    // The index a load job read, taken in unless a clear came since.
    void adoptLoaded(quint64 generation, QHash<QString, VuzaImageEntry> loaded);
    // The records of picture files the sweep found gone (id, path).
    void forgetMissingPictures(quint64 generation, const QVector<QPair<QString, QString>>& gone);

    QHash<QString, VuzaImageEntry> m_index;
    // What the next save job starts from: the writer's copy as it is, the
    // file as it was loaded, or nothing; then the recorded changes, in order.
    enum class SaveBase { Copy, File, Empty };
    struct Change
    {
        QString vuzaId;
        bool removed;
        VuzaImageEntry entry;
    };
    SaveBase m_saveBase = SaveBase::Copy;
    std::vector<Change> m_changes;
    // The writer's copy: used by the jobs only, on the writer's thread.
    // Not whole after a load stopped on its way; the file is then not
    // written from it.
    struct SavedIndex
    {
        QHash<QString, VuzaImageEntry> entries;
        bool whole = true;
    };
    std::shared_ptr<SavedIndex> m_savedCopy;
    // A load job is under way; the ids removed meanwhile, whose entries in
    // the file go too.
    bool m_loading = false;
    quint64 m_loadGeneration = 0;
    StopFlag m_loadStop;
    QSet<QString> m_removedWhileLoading;
    ImageDownloader* m_downloader = nullptr;
    QThread* m_thread = nullptr;
    LocalPictureWriter* m_localPictures = nullptr;
};
