#pragma once

#include <QMetaType>
#include <QSize>

// What the result editor page reports after a render: whether it gave no
// usable size, and the rendered size in pixels (0 x 0 when it failed).
struct ContentInfo
{
    bool failed = true;
    QSize size = QSize(0, 0);
};

Q_DECLARE_METATYPE(ContentInfo)
