#pragma once

#include <QSize>
#include <QString>

// One picture of a vuza on the local disk: the absolute path of a PNG file
// and the pixel size of that file. A lookup that finds nothing gives an empty
// path and an invalid size; a cleared record has size 0 x 0.
struct ImageRecord
{
    QString path;
    QSize size;

    bool isEmpty() const { return path.isEmpty() || size.isEmpty(); }
    void clear()
    {
        path.clear();
        size = QSize(0, 0);
    }
};
