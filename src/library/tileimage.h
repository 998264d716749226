#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// One picture of a gallery tile: the address it comes from, the size and
// path of its file on disk (empty path while not downloaded), and the
// decoded image once the image cache has it.
struct TileImage
{
    TileImage() = default;
    TileImage(const QString& url, const QSize& size, const QString& path)
        : url(url)
        , size(size)
        , path(path)
    {
    }

    QString url;
    QSize size;
    QString path;
    QImage image;
};
