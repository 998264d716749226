#pragma once

#include "monitorinfo.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

// The arithmetic between logical screen coordinates and capture pixels,
// kept free of any display connection so that every layout can be checked
// with plain tables.
namespace captureGeometry {

// Rounds half away from zero: 2.5 -> 3, -2.5 -> -3.
int roundHalfAway(double value);

// A logical rectangle in device pixels: x, y, width and height each scaled
// and rounded on their own.
QRect scaleRect(const QRect& rect, double ratio);

// Both sides positive.
bool isValidSize(const QSize& size);

// A monitor as the display server reports it: its name, the names of the
// outputs it is made of, and its rectangle in physical pixels.
struct NamedMonitor
{
    QString name;
    QStringList outputs;
    QRect rect;
};

// The rectangle of the monitor whose name (or one of whose outputs' names)
// equals the screen's name exactly; without one, the screen's geometry
// scaled by its ratio and *found is false.
QRect monitorRect(const QString& screenName, const QRect& geometry, double ratio,
                  const QVector<NamedMonitor>& monitors, bool* found = nullptr);

// The toolkit's idea of the size differs from the monitor's real one.
bool scaledBySystem(const MonitorInfo& info);

// The capture is smaller than the monitor's true size in either direction.
bool needsRecapture(const QSize& captureSize, const MonitorInfo& info);

// Where to grab the whole monitor again, in physical desktop pixels.
QRect recaptureRect(const MonitorInfo& info);

struct RatioChoice
{
    enum Kind
    {
        Reported,
        Implied,
        Unusable
    };
    Kind kind = Reported;
    double ratio = 1.0;   // the ratio to use
    double implied = 0.0; // capture width over logical width, when measured
};

// The device-pixel ratio a capture really has: the screen's reported one
// unless the capture's width disagrees with it by two pixels or more.
RatioChoice effectiveRatio(double reported, const QSize& captureSize, const QRect& geometry);

// The three pixels tested for a black capture, kept inside the image.
QVector<QPoint> blackProbePoints(const QSize& size);

// All probe pixels are pure black (a null image counts as black).
bool looksBlack(const QImage& image);

// Tiles of at most tile x tile pixels covering a rectangle of the given
// size, column by column, relative to its top-left corner.
QVector<QRect> tiles(const QSize& size, int tile = 200);

// The grey copy shown under the selection: v = (11 R + 16 G + 5 B) >> 5.
QImage greyImage(const QImage& image);
// The same written into grey, whose memory serves again (see reuse).
void greyInto(const QImage& image, QImage& grey);

// Makes buffer an opaque 32-bit image of the size, keeping its memory when
// it already has that size and no other image or pixmap shares it: a
// screen-sized picture then costs no fresh pages.
void reuse(QImage& buffer, const QSize& size);

// A selection between two overlay points mapped to capture pixels: both
// corner pixels included, normalised.
QRect cropRect(const QPoint& start, const QPoint& end, double ratio);

// Capture pixels per overlay pixel: the capture's own ratio, except on a
// GNOME Wayland session of GNOME 46 or later, where it is 1.
double overlayRatio(double captureRatio, bool wayland, bool gnome, int gnomeVersion);

// A crop with a side of 5 pixels or less is not worth recognising.
bool isTooSmall(const QRect& crop);

// Indices of the first screen of every distinct geometry (mirrored
// displays share one overlay).
QVector<int> distinctGeometries(const QVector<QRect>& geometries);

} // namespace captureGeometry
