#pragma once

#include <QMetaType>
#include <QSize>

// What the result editor page reports after a render: whether it gave no
// usable size, the rendered size in pixels (0 x 0 when it failed), and how
// far down anything is drawn when that is short of the height (0 when it is
// not): the blank below a structure's drawing, which a picture leaves out.
struct ContentInfo
{
    bool failed = true;
    QSize size = QSize(0, 0);
    int drawnHeight = 0;
};

Q_DECLARE_METATYPE(ContentInfo)
