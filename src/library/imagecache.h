#pragma once

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>

// One decoded picture of the cache and the key (the vuza id of the tile
// that asked first) handed to the loaded callback.
struct ImageCacheEntry
{
    QImage image;
    QString itemKey;
};

// The gallery's decoded pictures by file path. `get` answers at once: the
// image when it is decoded, else a null image while an ImageLoader decodes
// the file on a pool of at most 10 threads; the loaded callback then asks
// for a repaint. Entries leave only through `evict`, which frees the last
// copy of a picture on the pool. `get`, `evict` and
// `setLoadedCallback` run on the GUI thread; completions on pool threads.
class ImageCache
{
public:
    static constexpr int kMaxThreads = 10;
    // Jobs that free evicted pictures run before the decoding jobs.
    static constexpr int kReleasePriority = 1;
    using LoadedCallback = std::function<void(const QString& itemKey)>;

    static ImageCache& instance();

    ImageCache();
    // Waits for the running jobs before the members go.
    ~ImageCache();

    QImage get(const QString& path, const QString& itemKey);
    void evict(const QString& path);
    // Called on a pool thread, with the cache locked: it may only post work.
    void setLoadedCallback(LoadedCallback callback);

    // For tests and benchmarks: the bytes of the decoded images held, the
    // paths held, the jobs started so far, and waiting for the pool.
    qint64 decodedBytes() const;
    QStringList paths() const;
    bool isPending(const QString& path) const;
    int startedJobs() const;
    void waitForJobs();
    // Called on the thread that frees an evicted picture, just before.
    void setReleaseHook(std::function<void()> hook);

private:
    void completed(const QString& path, const QImage& image);
    bool isWanted(const QString& path) const;

    QMap<QString, ImageCacheEntry> cache;
    QSet<QString> pending;
    LoadedCallback loadedCallback;
    std::function<void()> releaseHook;
    QThreadPool pool;
    mutable QMutex mutex;
    int jobs = 0;
};
