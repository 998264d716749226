#pragma once

#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QRect>

class QScreen;

// One screen's capture: the screen (not owned), the picture with its
// device-pixel ratio set, and the screen's logical geometry.
struct Screenshot
{
    QScreen* screen = nullptr;
    QPixmap pixmap;
    QRect geometry;
};

Q_DECLARE_METATYPE(Screenshot)
Q_DECLARE_METATYPE(QList<Screenshot>)
