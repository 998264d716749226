#include "imageutils.h"

#include "picturereader.h"

#include <QDebug>
#include <QPainter>

#include <cmath>
#include <cstring>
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

// The image's pixels as QImage::pixel() gives them (unpremultiplied ARGB),
// read a row at a time, not by a call for each pixel.
// The 32-bit formats are read in place; any other is converted once.
class PixelRows
{
public:
    explicit PixelRows(const QImage& image)
        : rows(image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                   ? image
                   : image.convertToFormat(QImage::Format_ARGB32))
        , opaqueBits(rows.format() == QImage::Format_RGB32 ? 0xff000000u : 0u)
    {
    }

    const QRgb* row(int y) const { return reinterpret_cast<const QRgb*>(rows.constScanLine(y)); }
    QRgb at(const QRgb* line, int x) const { return line[x] | opaqueBits; }

private:
    QImage rows;
    QRgb opaqueBits;
};

// The part of the image as an image of its own that shares its pixels: no
// copy is made until either is written to. A large picture's trim is then
// free, where a copy cost more in fresh memory than the trimming itself.
QImage sharedPart(const QImage& image, const QRect& part)
{
    if (image.depth() % 8 != 0)
        return image.copy(part);
    auto* owner = new QImage(image);
    const uchar* first = owner->constScanLine(part.top()) + part.left() * (owner->depth() / 8);
    QImage shared(
        first, part.width(), part.height(), owner->bytesPerLine(), owner->format(),
        [](void* held) { delete static_cast<QImage*>(held); }, owner);
    // Each setter copies the pixels: only what differs is set.
    if (shared.colorTable() != image.colorTable())
        shared.setColorTable(image.colorTable());
    if (shared.dotsPerMeterX() != image.dotsPerMeterX())
        shared.setDotsPerMeterX(image.dotsPerMeterX());
    if (shared.dotsPerMeterY() != image.dotsPerMeterY())
        shared.setDotsPerMeterY(image.dotsPerMeterY());
    shared.setDevicePixelRatio(image.devicePixelRatio());
    for (const QString& key : image.textKeys())
        shared.setText(key, image.text(key));
    return shared;
}

bool rowHasContent(const PixelRows& pixels, int y, int width, const BackgroundTest& isBackground)
{
    const QRgb* line = pixels.row(y);
    for (int x = 0; x < width; ++x) {
        if (!isBackground(pixels.at(line, x)))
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
    const PixelRows pixels(image);

    int top = -1;
    for (int y = 0; y < h; y += 2) {
        if (rowHasContent(pixels, y, w, isBackground)) {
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
        if (rowHasContent(pixels, y, w, isBackground)) {
            bottom = y;
            break;
        }
    }
    if (bottom < 0) {
        qWarning() << "Bottom border not found";
        return image;
    }
    // The left edge is the first column with content in any row, the right
    // one the first with content of the columns w - 1, w - 3, ...: found a
    // row at a time, each row looked at only where it could move them.
    int left = w;
    int right = -1;
    for (int y = 0; y < h; ++y) {
        const QRgb* line = pixels.row(y);
        for (int x = 0; x < left; ++x) {
            if (!isBackground(pixels.at(line, x))) {
                left = x;
                break;
            }
        }
        for (int x = w - 1; x > right; x -= 2) {
            if (!isBackground(pixels.at(line, x))) {
                right = x;
                break;
            }
        }
    }
    if (left == w) {
        qWarning() << "Left border not found";
        return image;
    }
    if (right < 0) {
        qWarning() << "Right border not found";
        return image;
    }

    const QRect kept(QPoint(left, top), QPoint(right + 1, bottom + 1));
    if (!image.rect().contains(kept))
        return image;
    return sharedPart(image, kept);
}

QImage recolorImage(QImage image, const QColor& ink, const QColor& background, const QColor& fill)
{
    // An image that is the caller's no longer (handed over with std::move)
    // is recoloured where it lies, sparing a copy's fresh memory.
    const QImage::Format format = image.format();
    const bool inPlace = (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32) && image.isDetached();
    const PixelRows pixels(inPlace ? QImage() : image);
    QImage result = inPlace ? std::move(image) : QImage(image.size(), QImage::Format_ARGB32);
    if (result.isNull())
        return result;
    const QRgb opaqueBits = inPlace && format == QImage::Format_RGB32 ? 0xff000000u : 0u;
    result.reinterpretAsFormat(QImage::Format_ARGB32);
    // Written to first: pixels that were shared read-only are copied now,
    // not between the reading of a row and its writing.
    result.bits();

    const QRgb fillArgb = fill.rgba();
    const QRgb backgroundRgb = background.rgb();
    const QRgb inkRgb = ink.rgb();
    const int inkGrey = greyLevel(inkRgb);
    const int backgroundGrey = greyLevel(backgroundRgb);

    const int width = result.width();
    for (int y = 0; y < result.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        const QRgb* line = inPlace ? out : pixels.row(y);
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = inPlace ? line[x] | opaqueBits : pixels.at(line, x);
            if (pixel == backgroundRgb)
                out[x] = fillArgb;
            else if (pixel == inkRgb)
                out[x] = pixel;
            else
                out[x] = qRgba(qRed(inkRgb), qGreen(inkRgb), qBlue(inkRgb),
                               inkAlpha(greyLevel(pixel), backgroundGrey, inkGrey));
        }
    }
    return result;
}

QImage addImageMargins(const QImage& image, int margin, const QColor& fill)
{
    QImage result(image.width() + 2 * margin, image.height() + 2 * margin, image.format());
    if (result.isNull())
        return result;
    result.setColorTable(image.colorTable());
    result.fill(fill);
    if (image.depth() % 8 != 0) {
        QPainter painter(&result);
        painter.drawImage(QPoint(margin, margin), image);
        return result;
    }
    // Copied row by row, as the pixels are: a painter blends them, slowly
    // for a large picture with alpha, and cannot paint on an indexed one.
    const int bytesPerPixel = image.depth() / 8;
    const auto rowBytes = static_cast<size_t>(image.width()) * bytesPerPixel;
    for (int y = 0; y < image.height(); ++y)
        memcpy(result.scanLine(y + margin) + margin * bytesPerPixel, image.constScanLine(y), rowBytes);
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

QPixmap pixmapFromFile(const QString& path, QString* failure)
{
    if (path.isEmpty())
        return QPixmap();
    PictureReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        qWarning().noquote() << reader.errorText();
        if (failure)
            *failure = reader.errorText();
    }
    return QPixmap::fromImage(picture);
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
