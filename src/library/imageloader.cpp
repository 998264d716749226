#include "imageloader.h"

#include "fatalsignals.h"
#include "picturereader.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex hookMutex;
std::function<void(const QString&)> beforeRead;

} // namespace

ImageLoader::ImageLoader(const QString& path, Done done, Wanted wanted)
    : path(path)
    , done(std::move(done))
    , wanted(std::move(wanted))
{
    setAutoDelete(true);
}

void ImageLoader::setBeforeReadHook(std::function<void(const QString&)> hook)
{
    QMutexLocker lock(&hookMutex);
    beforeRead = std::move(hook);
}

QImage ImageLoader::paintReady(const QImage& image)
{
    // The raster engine draws these two formats without converting them
    // first; any other format would be converted on every paint.
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return image.format() == format ? image : image.convertToFormat(format);
}

void ImageLoader::run()
{
    // Pool threads are started by Qt: each prepares its handler stack with
    // its first job.
    FatalSignals::useAlternateStack();
    std::function<void(const QString&)> hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = beforeRead;
    }
    if (hook)
        hook(path);
    if (wanted && !wanted(path))
        return;
    PictureReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        qWarning().noquote() << "Failed to load image from file:" << path << "-" << reader.errorText();
        return;
    }
    if (done)
        done(path, paintReady(image));
}
