#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// What the display system tells about the monitor behind one screen, in
// physical desktop pixels. Sizes stay invalid when nothing could be asked.
struct MonitorInfo
{
    QString name;
    QRect monitorRect;
    QSize virtualizedSize; // the size the toolkit believes in, in device pixels
    QSize trueSize;        // the monitor's real resolution
    int dpi = 0;
    bool fromDisplayContext = false; // the monitor was found by the screen's name
};
