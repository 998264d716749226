#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

// Reads a picture that came from outside the program: a download, a file
// the person gave, a file another run wrote. Its header is read first, and
// a picture that claims more pixels than kMaxPixels is refused before
// anything is decoded: a few hundred kilobytes of PNG can claim
// billions of pixels. Where only a smaller copy is wanted, it is made
// without a 32-bit copy of the whole picture.
//
//   PictureReader reader(bytes);
//   const QImage small = reader.readScaled(utils::fitToWidth(reader.size(), box));
//   if (small.isNull())
//       fail(reader.errorText());
//
// (Qt 5.15's QImageReader has no allocation limit of its own; the bound is
// this class's.)
class PictureReader
{
public:
    // Past a capture of every screen and a 48-megapixel camera's photo; a
    // 32-bit picture of this size takes 200 MB.
    static constexpr qint64 kMaxPixels = 50'000'000;

    explicit PictureReader(const QString& path);
    explicit PictureReader(const QByteArray& bytes);
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    // The size the header claims; invalid when it cannot be read.
    QSize size();
    // The whole picture; a null image when it cannot be read or is refused.
    QImage read();
    // A copy at the size of the picture scaled into box (aspect ratio
    // kept, at least one pixel a side), never larger than the picture;
    // a JPEG is decoded at that size.
    QImage readScaled(const QSize& box);
    // Why the last read gave a null image, in words for a log line or a
    // person ("... is refused: it is 40000 x 40000 pixels, more than ...");
    // the reader logs nothing itself.
    QString errorText() const { return error; }
    // Whether it was refused for its pixels.
    bool tooLarge() const { return refused; }

    // The decoded picture scaled into box (aspect ratio kept, at least one
    // pixel a side), smaller or larger. One much larger than the box is
    // first brought near the size by sampling in its own format, then
    // smoothed, so that a 1-bit picture is never made 32-bit whole.
    static QImage scaledInto(const QImage& picture, const QSize& box);

private:
    bool admitted();

    QByteArray bytes;
    QBuffer buffer;
    QImageReader reader;
    QString name;
    QString error;
    bool refused = false;
};
