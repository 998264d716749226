#include "imagecache.h"

#include "imageloader.h"

#include <QMutexLocker>

ImageCache& ImageCache::instance()
{
    static ImageCache cache;
    return cache;
}

ImageCache::ImageCache()
{
    pool.setMaxThreadCount(kMaxThreads);
}

ImageCache::~ImageCache()
{
    // The jobs call back into this object: none may outlive it.
    pool.waitForDone();
}

QImage ImageCache::get(const QString& path, const QString& itemKey)
{
    QMutexLocker lock(&mutex);
    const auto found = cache.constFind(path);
    if (found != cache.constEnd() && !found->image.isNull())
        return found->image;
    if (!pending.contains(path)) {
        cache.insert(path, ImageCacheEntry{QImage(), itemKey});
        pending.insert(path);
        ++jobs;
        pool.start(new ImageLoader(
            path, [this](const QString& loaded, const QImage& image) { completed(loaded, image); },
            [this](const QString& wanted) { return isWanted(wanted); }));
    }
    return QImage();
}

bool ImageCache::isWanted(const QString& path) const
{
    QMutexLocker lock(&mutex);
    return pending.contains(path);
}

void ImageCache::completed(const QString& path, const QImage& image)
{
    QMutexLocker lock(&mutex);
    if (!pending.contains(path))
        return; // evicted meanwhile
    pending.remove(path);
    ImageCacheEntry& entry = cache[path];
    entry.image = image;
    if (loadedCallback)
        loadedCallback(entry.itemKey);
}

void ImageCache::evict(const QString& path)
{
    QImage released;
    {
        QMutexLocker lock(&mutex);
        const auto found = cache.find(path);
        if (found != cache.end()) {
            released.swap(found->image);
            cache.erase(found);
        }
        pending.remove(path);
    }
    // Freeing a picture hands its memory back to the system, which costs a
    // system call and page-table work on every core that runs this process:
    // the last copy goes on the pool, ahead of the decoding jobs, so the GUI
    // thread does not wait for it while the user scrolls.
    if (released.isNull() || !released.isDetached())
        return;
    std::function<void()> hook;
    {
        QMutexLocker lock(&mutex);
        hook = releaseHook;
    }
    pool.start(
        [picture = std::move(released), hook]() mutable {
            if (hook)
                hook();
            picture = QImage();
        },
        kReleasePriority);
}

void ImageCache::setReleaseHook(std::function<void()> hook)
{
    QMutexLocker lock(&mutex);
    releaseHook = std::move(hook);
}

void ImageCache::setLoadedCallback(LoadedCallback callback)
{
    QMutexLocker lock(&mutex);
    loadedCallback = std::move(callback);
}

qint64 ImageCache::decodedBytes() const
{
    QMutexLocker lock(&mutex);
    qint64 bytes = 0;
    for (const ImageCacheEntry& entry : cache)
        bytes += entry.image.sizeInBytes();
    return bytes;
}

QStringList ImageCache::paths() const
{
    QMutexLocker lock(&mutex);
    return cache.keys();
}

bool ImageCache::isPending(const QString& path) const
{
    QMutexLocker lock(&mutex);
    return pending.contains(path);
}

int ImageCache::startedJobs() const
{
    QMutexLocker lock(&mutex);
    return jobs;
}

void ImageCache::waitForJobs()
{
    pool.waitForDone();
}
