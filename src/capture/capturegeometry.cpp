/*
 * Converts between logical screen coordinates and capture pixels, and decides from sizes and
 * pixels whether a capture can be used. The functions keep no state: each works from its
 * arguments, and the results of one feed the checks of another, as when a crop is tested for its
 * size. Conversions round through one helper, so halves fall the same way everywhere. The grey
 * copy is the exception to plain return values, since it can be written into an image the caller
 * keeps.
 */
#include "capturegeometry.h"

#include <QColor>

#include <cmath>

namespace captureGeometry {

int roundHalfAway(double value)
{
    return static_cast<int>(std::round(value));
}

QRect scaleRect(const QRect& rect, double ratio)
{
    return QRect(roundHalfAway(rect.x() * ratio), roundHalfAway(rect.y() * ratio),
                 roundHalfAway(rect.width() * ratio), roundHalfAway(rect.height() * ratio));
}

bool isValidSize(const QSize& size)
{
    return size.width() > 0 && size.height() > 0;
}

QRect monitorRect(const QString& screenName, const QRect& geometry, double ratio,
                  const QVector<NamedMonitor>& monitors, bool* found)
{
    // The first match in list order wins, by the monitor's own name or by one of its outputs.
    for (const NamedMonitor& monitor : monitors) {
        if (monitor.name == screenName || monitor.outputs.contains(screenName)) {
            if (found)
                *found = true;
            return monitor.rect;
        }
    }
    if (found)
        *found = false;
    return scaleRect(geometry, ratio);
}

bool scaledBySystem(const MonitorInfo& info)
{
    // An unknown true size or a virtualized width of 0 counts as not scaled.
    return isValidSize(info.trueSize) && info.virtualizedSize.width() > 0 &&
           info.virtualizedSize != info.trueSize;
}

bool needsRecapture(const QSize& captureSize, const MonitorInfo& info)
{
    // With either size unknown there is nothing to compare, so no second capture is asked for.
    if (!isValidSize(info.trueSize) || captureSize.isEmpty())
        return false;
    return captureSize.width() < info.trueSize.width() || captureSize.height() < info.trueSize.height();
}

QRect recaptureRect(const MonitorInfo& info)
{
    // Without a differing virtualized size the position is already in physical pixels. The test
    // also keeps zero out of the divisions below.
    if (info.virtualizedSize.width() <= 0 || info.virtualizedSize.height() <= 0 ||
        info.virtualizedSize == info.trueSize)
        return QRect(info.monitorRect.topLeft(), info.trueSize);
    // The position grows by true over virtualized size: 3840 over 1920 is 2, so a monitor at x =
    // 1920 is grabbed from x = 3840.
    const double sx = double(info.trueSize.width()) / info.virtualizedSize.width();
    const double sy = double(info.trueSize.height()) / info.virtualizedSize.height();
    return QRect(QPoint(roundHalfAway(info.monitorRect.x() * sx), roundHalfAway(info.monitorRect.y() * sy)),
                 info.trueSize);
}

RatioChoice effectiveRatio(double reported, const QSize& captureSize, const QRect& geometry)
{
    RatioChoice choice;
    choice.ratio = reported;
    if (captureSize.isEmpty() || geometry.width() < 1)
        return choice;
    // A width of 1920 at a reported 1.25 expects 2400 pixels. A capture of 2401 keeps 1.25, while
    // one of 2880 gives an implied 1.5.
    const int expected = roundHalfAway(geometry.width() * reported);
    if (std::abs(captureSize.width() - expected) < 2)
        return choice;
    choice.implied = double(captureSize.width()) / geometry.width();
    if (choice.implied >= 0.1 && choice.implied <= 8.0) {
        choice.kind = RatioChoice::Implied;
        choice.ratio = choice.implied;
    } else {
        // The ratio field still holds the reported value here; only the kind tells the caller.
        choice.kind = RatioChoice::Unusable;
    }
    return choice;
}

QVector<QPoint> blackProbePoints(const QSize& size)
{
    // Clamping matters for small images: at 5 x 5 the probes become (4, 4), (2, 2) and (0, 0).
    const auto inside = [&size](int x, int y) {
        return QPoint(qBound(0, x, qMax(0, size.width() - 1)), qBound(0, y, qMax(0, size.height() - 1)));
    };
    return {inside(10, 10), inside(size.width() / 2, size.height() / 2),
            inside(size.width() - 10, size.height() - 10)};
}

bool looksBlack(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb black = QColor(Qt::black).rgb();
    for (const QPoint& p : blackProbePoints(image.size())) {
        // Alpha is forced to opaque, so a transparent black pixel counts as black too.
        if ((image.pixel(p) | 0xff000000u) != black)
            return false;
    }
    return true;
}

QVector<QRect> tiles(const QSize& size, int tile)
{
    QVector<QRect> result;
    // A step of zero or less would keep the loops below from ending.
    if (tile <= 0)
        return result;
    for (int x = 0; x < size.width(); x += tile) {
        // The last row and column are cut to what remains: a width of 450 gives tiles 200, 200 and
        // 50 wide.
        for (int y = 0; y < size.height(); y += tile)
            result.append(QRect(x, y, qMin(tile, size.width() - x), qMin(tile, size.height() - y)));
    }
    return result;
}

QImage greyImage(const QImage& image)
{
    QImage grey;
    greyInto(image, grey);
    return grey;
}

void reuse(QImage& buffer, const QSize& size)
{
    if (buffer.size() == size && buffer.format() == QImage::Format_RGB32 && buffer.isDetached())
        return;
    // The new image's pixels are uninitialised, and a kept buffer holds its old picture, so the
    // caller must write every pixel.
    buffer = QImage(size, QImage::Format_RGB32);
}

void greyInto(const QImage& image, QImage& grey)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    // Opaque: shown as it is, without a conversion to premultiplied pixels.
    reuse(grey, source.size());
    // A reused buffer may still carry the ratio of an earlier picture.
    grey.setDevicePixelRatio(image.devicePixelRatio());
    const int width = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            // The weights add up to 32, which the shift divides out: white stays 255, and pure red
            // gives 2805 >> 5 = 87.
            const uint v = (11 * ((p >> 16) & 0xff) + 16 * ((p >> 8) & 0xff) + 5 * (p & 0xff)) >> 5;
            out[x] = 0xff000000u | (v << 16) | (v << 8) | v;
        }
    }
}

QRect cropRect(const QPoint& start, const QPoint& end, double ratio)
{
    const QPoint a(roundHalfAway(start.x() * ratio), roundHalfAway(start.y() * ratio));
    const QPoint b(roundHalfAway(end.x() * ratio), roundHalfAway(end.y() * ratio));
    // QRect::normalized() would leave a one-pixel-backwards pair empty, so
    // the corners are ordered by hand.
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())),
                 QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

double overlayRatio(double captureRatio, bool wayland, bool gnome, int gnomeVersion)
{
    return (wayland && gnome && gnomeVersion >= 46) ? 1.0 : captureRatio;
}

bool isTooSmall(const QRect& crop)
{
    // A click without movement gives a 1 x 1 crop and is refused here; 6 x 6 is the smallest
    // accepted.
    return crop.width() <= 5 || crop.height() <= 5;
}

QVector<int> distinctGeometries(const QVector<QRect>& geometries)
{
    QVector<int> result;
    QVector<QRect> seen;
    for (int i = 0; i < geometries.size(); ++i) {
        // Position counts as well as size, so equal monitors side by side both stay. Geometries A,
        // B, A give 0 and 1.
        if (seen.contains(geometries.at(i)))
            continue;
        seen.append(geometries.at(i));
        result.append(i);
    }
    return result;
}

} // namespace captureGeometry
