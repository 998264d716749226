#include "imageutils.h"

#include <QDebug>
#include <QPainter>

#include <cmath>
#include <limits>

namespace utils {

namespace {

int greyLevel(QRgb pixel)
{
    return (qRed(pixel) * 11 + qGreen(pixel) * 16 + qBlue(pixel) * 5) / 32;
}

// The alpha of a pixel on the smoothed edge between background and ink: how
// far its grey level has gone from the background's towards the ink's, so
// that near-background pixels are nearly transparent and ink-like ones
// opaque, on a light background as on a dark one and for any ink colour.
// Beyond the ink it stays opaque.
int inkAlpha(int grey, int backgroundGrey, int inkGrey)
{
    const int span = inkGrey - backgroundGrey;
    if (span == 0)
        return 255;
    return qBound(0, (grey - backgroundGrey) * 255 / span, 255);
}

class BackgroundTest
{
public:
    explicit BackgroundTest(const QColor& colour)
        : valid(colour.isValid())
        , rgb(colour.isValid() ? colour.rgb() : 0)
    {
    }

    bool operator()(QRgb pixel) const { return valid ? pixel == rgb : greyLevel(pixel) > 250; }

private:
    bool valid;
    QRgb rgb;
};

bool rowHasContent(const QImage& image, int y, const BackgroundTest& isBackground)
{
    for (int x = 0; x < image.width(); ++x) {
        if (!isBackground(image.pixel(x, y)))
            return true;
    }
    return false;
}

bool columnHasContent(const QImage& image, int x, const BackgroundTest& isBackground)
{
    for (int y = 0; y < image.height(); ++y) {
        if (!isBackground(image.pixel(x, y)))
            return true;
    }
    return false;
}

} // namespace

QImage trimImageBorders(const QImage& image, const QColor& background)
{
    const BackgroundTest isBackground(background);
    const int h = image.height();
    const int w = image.width();

    int top = -1;
    for (int y = 0; y < h; y += 2) {
        if (rowHasContent(image, y, isBackground)) {
            top = y;
            break;
        }
    }
    if (top < 0) {
        qWarning() << "Top border not found";
        return image;
    }
    int bottom = -1;
    for (int y = h - 1; y >= 0; y -= 2) {
        if (rowHasContent(image, y, isBackground)) {
            bottom = y;
            break;
        }
    }
    if (bottom < 0) {
        qWarning() << "Bottom border not found";
        return image;
    }
    int left = -1;
    for (int x = 0; x < w; ++x) {
        if (columnHasContent(image, x, isBackground)) {
            left = x;
            break;
        }
    }
    if (left < 0) {
        qWarning() << "Left border not found";
        return image;
    }
    int right = -1;
    for (int x = w - 1; x >= 0; x -= 2) {
        if (columnHasContent(image, x, isBackground)) {
            right = x;
            break;
        }
    }
    if (right < 0) {
        qWarning() << "Right border not found";
        return image;
    }

    const QRect kept(QPoint(left, top), QPoint(right + 1, bottom + 1));
    if (!image.rect().contains(kept))
        return image;
    return image.copy(kept);
}

QImage recolorImage(const QImage& image, const QColor& ink, const QColor& background, const QColor& fill)
{
    QImage result(image.size(), QImage::Format_ARGB32);
    if (result.isNull())
        return result;
    result.fill(fill);

    const QRgb backgroundRgb = background.rgb();
    const QRgb inkRgb = ink.rgb();
    const int inkGrey = greyLevel(inkRgb);
    const int backgroundGrey = greyLevel(backgroundRgb);

    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == backgroundRgb)
                continue;
            if (pixel == inkRgb) {
                result.setPixel(x, y, pixel);
                continue;
            }
            const int alpha = inkAlpha(greyLevel(pixel), backgroundGrey, inkGrey);
            result.setPixel(x, y, qRgba(qRed(inkRgb), qGreen(inkRgb), qBlue(inkRgb), alpha));
        }
    }
    return result;
}

QImage addImageMargins(const QImage& image, int margin, const QColor& fill)
{
    QImage result(image.width() + 2 * margin, image.height() + 2 * margin, image.format());
    if (result.isNull())
        return result;
    result.fill(fill);
    QPainter painter(&result);
    painter.drawImage(QPoint(margin, margin), image);
    return result;
}

QColor contrastColor(const QColor& color)
{
    if (color.isValid() && color.rgba() == qRgba(255, 255, 255, 255))
        return QColor(kContrastBackground);
    return QColor(Qt::white);
}

QSize fitToWidth(const QSize& source, const QSize& box)
{
    if (source.width() == 0 || source.height() == 0)
        return source;
    // In floating point: a picture of an extreme shape must not overflow,
    // and neither side of the fitted size is ever below one pixel.
    const auto side = [](double value) { return int(qBound(1.0, value, double(std::numeric_limits<int>::max()))); };
    const double scale = double(box.width()) / double(source.width());
    const double scaledHeight = double(source.height()) * scale;
    if (std::trunc(scaledHeight) <= double(box.height()))
        return QSize(side(box.width()), side(scaledHeight + 1.0));
    return QSize(side(double(source.width()) * box.height() / source.height() + 1.0), side(box.height()));
}

QPixmap pixmapFromFile(const QString& path)
{
    if (path.isEmpty())
        return QPixmap();
    return QPixmap::fromImage(QImage(path));
}

QRegion roundedRegion(const QSize& size, int radius)
{
    const int w = size.width();
    const int h = size.height();
    const int r = radius;
    QRegion region(0, 0, w, h);
    if (r <= 0)
        return region;
    const QRect corners[4][2] = {
        {QRect(0, 0, r, r), QRect(0, 0, 2 * r, 2 * r)},
        {QRect(w - r, 0, r, r), QRect(w - 2 * r, 0, 2 * r, 2 * r)},
        {QRect(w - r, h - r, r, r), QRect(w - 2 * r, h - 2 * r, 2 * r, 2 * r)},
        {QRect(0, h - r, r, r), QRect(0, h - 2 * r, 2 * r, 2 * r)},
    };
    for (const auto& corner : corners)
        region -= QRegion(corner[0]).subtracted(QRegion(corner[1], QRegion::Ellipse));
    return region;
}

QColor confidenceColor(double confidence)
{
    if (confidence >= 0.5)
        return QColor("#66d945");
    if (confidence >= 0.2)
        return QColor("#f1c12c");
    if (confidence >= 0.0)
        return QColor("#fc3d3a");
    return QColor("#7d829c");
}

} // namespace utils
