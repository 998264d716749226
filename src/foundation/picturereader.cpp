/*
 * Decodes a picture from a path or from bytes in memory, checking the size its header claims
 * before any pixel is decoded. Both read methods go through admitted(), which resets the error
 * state that errorText() and tooLarge() report. readScaled() lets the JPEG decoder shrink while it
 * decodes, and passes other formats to scaledInto() after a whole decode.
 */
#include "picturereader.h"

namespace {

// A large picture is sampled down to this many times the wanted size before
// it is smoothed: enough pixels for the smoothing to blend.
constexpr int kSampledFactor = 4;

QSize fittedSize(const QSize& source, const QSize& box)
{
    const QSize fitted = source.scaled(box, Qt::KeepAspectRatio);
    // A very thin picture rounds to zero on one side: 10000 x 10 into 100 x 100 gives 100 x 0,
    // raised here to 100 x 1.
    return QSize(qMax(fitted.width(), 1), qMax(fitted.height(), 1));
}

} // namespace

PictureReader::PictureReader(const QString& path) : reader(path), name(path)
{
    reader.setDecideFormatFromContent(true);
}

// The buffer must point at the member, which the parameter hides, and the member must be declared
// before the buffer.
PictureReader::PictureReader(const QByteArray& bytes)
    : bytes(bytes), buffer(&this->bytes), name(QStringLiteral("A picture of %1 bytes").arg(bytes.size()))
{
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
}

QSize PictureReader::size()
{
    return reader.size();
}

bool PictureReader::admitted()
{
    error.clear();
    refused = false;
    const QSize claimed = reader.size();
    if (!claimed.isValid() || claimed.isEmpty()) {
        error = QStringLiteral("%1 cannot be read as a picture (%2).").arg(name, reader.errorString());
        return false;
    }
    // Multiplied in 64 bits: 50000 x 50000 would overflow an int.
    if (qint64(claimed.width()) * claimed.height() > kMaxPixels) {
        error =
            QStringLiteral(
                "%1 is refused: it is %2 x %3 pixels, more than the %4 million pixels a picture may have.")
                .arg(name)
                .arg(claimed.width())
                .arg(claimed.height())
                .arg(kMaxPixels / 1'000'000);
        refused = true;
        return false;
    }
    return true;
}

QImage PictureReader::read()
{
    if (!admitted())
        return QImage();
    const QImage picture = reader.read();
    if (picture.isNull())
        error = QStringLiteral("%1 cannot be read as a picture (%2).").arg(name, reader.errorString());
    return picture;
}

QImage PictureReader::readScaled(const QSize& box)
{
    if (!admitted())
        return QImage();
    const QSize source = reader.size();
    const QSize target = fittedSize(source, box);
    if (target.width() >= source.width() && target.height() >= source.height())
        return read();
    // The JPEG reader decodes at a fraction of the size; the others decode
    // whole and would make the whole picture 32-bit to smooth it.
    if (reader.format() == "jpeg") {
        reader.setScaledSize(target);
        return read();
    }
    const QImage picture = read();
    return picture.isNull() ? picture : scaledInto(picture, target);
}

QImage PictureReader::scaledInto(const QImage& picture, const QSize& box)
{
    const QSize target = fittedSize(picture.size(), box);
    if (target == picture.size())
        return picture;
    // For a 500 x 250 target, 8000 x 4000 is sampled to 2000 x 1000 first; boundedTo keeps this
    // step from enlarging.
    const QSize sampled = (target * kSampledFactor).boundedTo(picture.size());
    const QImage near = sampled == picture.size()
                            ? picture
                            : picture.scaled(sampled, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return near.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
