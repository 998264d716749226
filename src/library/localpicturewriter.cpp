/*
 * Hands each picture to a single worker thread and keeps it in `pending` until a queued call
 * brings the outcome back. That call runs on the writer's own thread, so `pending` is touched
 * there alone and needs no lock.
 */
#include "localpicturewriter.h"

#include "imagefolder.h"

#include <QCoreApplication>

LocalPictureWriter::LocalPictureWriter(QObject* parent)
    : QObject(parent)
{
    // One thread makes the writes run one after another, in the order they were started.
    writers.setMaxThreadCount(1);
}

LocalPictureWriter::~LocalPictureWriter()
{
    writers.waitForDone();
}

ImageRecord LocalPictureWriter::write(const QString& vuzaId, const QImage& picture)
{
    if (picture.isNull())
        return ImageRecord();
    const QString path = ImageFolder::newFilePath();
    if (path.isEmpty())
        return ImageRecord();
    // Entered before the job starts, so that unwritten() can answer as soon as the path is handed
    // out.
    pending.insert(path, picture);
    writers.start([this, vuzaId, path, picture] {
        const bool written = ImageFolder::savePng(picture, path);
        QMetaObject::invokeMethod(
            this, [this, vuzaId, path, written] { onWritten(vuzaId, path, written); }, Qt::QueuedConnection);
    });
    return ImageRecord{path, picture.size()};
}

void LocalPictureWriter::waitForWrites()
{
    writers.waitForDone();
    // The reports of the writes just ended are queued to this thread.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void LocalPictureWriter::onWritten(const QString& vuzaId, const QString& path, bool written)
{
    // Removed on failure too, and before the signal: a receiver of it no longer finds the picture
    // in memory.
    pending.remove(path);
    emit pictureWritten(vuzaId, path, written);
}
