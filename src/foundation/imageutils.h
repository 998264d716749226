#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QSize>

// Picture helpers: cleaning up rendered results, scaling boxes, rounded
// clips and the colours that go with them.
namespace utils {

// The near-black background on which white text is rendered.
constexpr const char kContrastBackground[] = "#000001";

// The image cropped to its content (sharing the image's pixels until either
// is written to). With a valid colour a pixel is background when it equals
// that colour; with an invalid one when its grey level is above 250. The
// unchanged image when a border is not found or the content touches the
// right or bottom edge.
QImage trimImageBorders(const QImage& image, const QColor& background = QColor());

// A 32-bit ARGB copy on the fill colour in which every pixel becomes the ink
// colour with an alpha that grows with its grey level's distance from the
// background's, reaching 255 at the ink's: background pixels stay as
// filled, ink pixels are copied. An image handed over with std::move that is
// 32-bit and not shared is recoloured in its own memory.
QImage recolorImage(QImage image, const QColor& ink, const QColor& background, const QColor& fill);

// A copy larger by margin pixels on every side, filled with the fill colour;
// a null image when the larger one cannot be made.
QImage addImageMargins(const QImage& image, int margin, const QColor& fill);

// kContrastBackground for white, white for every other colour.
QColor contrastColor(const QColor& color);

// The box into which a picture of the source size is scaled (aspect ratio
// kept) so that it fills the box's width, the box's height being the limit.
QSize fitToWidth(const QSize& source, const QSize& box);

// The rectangle of that size at the origin with its corners rounded.
QRegion roundedRegion(const QSize& size, int radius);

// The picture in a file, or a null pixmap, read by PictureReader (one of
// too many pixels is refused; why it gave nothing is logged and put in
// failure). Unlike QPixmap's own loading it does not enter the
// process-wide pixmap cache, which would keep the last ten megabytes of
// decoded pictures (each capture's among them) alive after nothing shows
// them any more.
QPixmap pixmapFromFile(const QString& path, QString* failure = nullptr);

// The colour that grades a recognition's confidence.
QColor confidenceColor(double confidence);

} // namespace utils
