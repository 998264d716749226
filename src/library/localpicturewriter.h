#pragma once

#include "imagerecord.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

// Writes the pictures captured on this machine into the picture folder on a
// thread of its own, so that a capture's result is not held up by the PNG
// encoding. The file's name is known at once; until the file is on disk
// the picture is read from memory. Destroying the writer waits for the
// writes under way: nothing captured is lost by quitting right after a
// capture. GUI thread only (the writes run on the writer's thread).
class LocalPictureWriter : public QObject
{
    Q_OBJECT

public:
    explicit LocalPictureWriter(QObject* parent = nullptr);
    ~LocalPictureWriter() override;

    // Starts writing the picture of that vuza; its record (the file it
    // will be, its size), or an empty one when the picture folder is
    // missing or the picture is null.
    ImageRecord write(const QString& vuzaId, const QImage& picture);

    // The picture of that file while it is still being written, or a null
    // image.
    QImage unwritten(const QString& path) const { return pending.value(path); }

    // Waits until every write started has ended (and been reported).
    void waitForWrites();

signals:
    // The picture of that vuza is on disk at `path`, or could not be
    // written there (`written` false: no file is left).
    void pictureWritten(QString vuzaId, QString path, bool written);

private:
    void onWritten(const QString& vuzaId, const QString& path, bool written);

    QHash<QString, QImage> pending;
    QThreadPool writers;
};
