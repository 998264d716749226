#pragma once

#include <QImage>
#include <QRunnable>
#include <QString>

#include <functional>

// One decoding job of the gallery's image cache: reads a picture file on a
// pool thread and hands the image to `done` in a format the GUI thread paints
// without converting. A file that cannot be read or decoded is logged and
// reported to nobody.
class ImageLoader : public QRunnable
{
public:
    using Done = std::function<void(const QString& path, const QImage& image)>;
    using Wanted = std::function<bool(const QString& path)>;

    // `wanted`, when given, is asked before reading: a path nobody waits for
    // any more is not decoded (and `done` is not called).
    ImageLoader(const QString& path, Done done, Wanted wanted = Wanted());

    void run() override;

    // The image in the format painted fastest: premultiplied ARGB32 when it
    // has an alpha channel, else RGB32.
    static QImage paintReady(const QImage& image);

    // Called on the pool thread before each file is read; tests hold jobs
    // there. An empty function (the default) removes it.
    static void setBeforeReadHook(std::function<void(const QString& path)> hook);

private:
    QString path;
    Done done;
    Wanted wanted;
};
