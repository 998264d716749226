/*
 * Compares result-format records, streams them and keeps them in the settings. The setting holds
 * an untyped variant whose default is invalid, so a missing value ends as the default record.
 */
#include "resultformat.h"

#include "settingskeys.h"

namespace utils {

bool ResultFormat::operator==(const ResultFormat& other) const
{
    return flag0 == other.flag0 && flag1 == other.flag1 && flag2 == other.flag2 &&
           nonNumbered == other.nonNumbered && numbered == other.numbered && custom == other.custom &&
           customStart == other.customStart && customEnd == other.customEnd &&
           inlineDelim == other.inlineDelim && blockDelim == other.blockDelim &&
           numberedDelim == other.numberedDelim;
}

// The record carries no version or mark, so the order and widths here must match operator>>
// exactly, or stored records are misread.
QDataStream& operator<<(QDataStream& out, const ResultFormat& format)
{
    // The custom flag follows the three choices, ahead of its two strings.
    out << format.flag0 << format.flag1 << format.flag2 << format.nonNumbered << format.numbered
        << qint8(format.inlineDelim) << qint8(format.blockDelim) << qint8(format.numberedDelim)
        << format.custom << format.customStart << format.customEnd;
    return out;
}

QDataStream& operator>>(QDataStream& in, ResultFormat& format)
{
    ResultFormat read;
    // The delimiter choices are int in the record but one byte each in the stream, so they pass
    // through qint8 on the way in.
    qint8 inlineDelim = 0;
    qint8 blockDelim = 0;
    qint8 numberedDelim = 0;
    in >> read.flag0 >> read.flag1 >> read.flag2 >> read.nonNumbered >> read.numbered >> inlineDelim >>
        blockDelim >> numberedDelim >> read.custom >> read.customStart >> read.customEnd;
    // Copied without a range check: a stored 9 arrives as 9.
    read.inlineDelim = inlineDelim;
    read.blockDelim = blockDelim;
    read.numberedDelim = numberedDelim;
    // A short or damaged record reads as the default one.
    format = in.status() == QDataStream::Ok ? read : ResultFormat();
    return in;
}

ResultFormat resultFormat()
{
    return storedValueOr(settings::kResultFormat.value(), ResultFormat());
}

void setResultFormat(const ResultFormat& format)
{
    settings::kResultFormat.setValue(QVariant::fromValue(format));
}

} // namespace utils
