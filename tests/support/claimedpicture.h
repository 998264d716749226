#pragma once

// A small PNG whose header claims far more pixels than it holds: a 1-bit
// greyscale picture of side x side pixels of which only the first rows
// follow. Decoded whole it would take side * side / 8 bytes, and far more
// once made 32-bit to be scaled.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

namespace claimedpicture {

inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray typed = QByteArray(type) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(typed), crc.data());
    return out + typed + crc;
}

// The PNG of a 1-bit greyscale picture of side x side pixels whose rows,
// each a filter byte and then its pixels, are packed as one zlib stream.
inline QByteArray pngOfPackedRows(int side, const QByteArray& packed)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(side), header.data());
    qToBigEndian<quint32>(quint32(side), header.data() + 4);
    header[8] = 1; // bit depth; grey, no interlace
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
           chunk("IEND", QByteArray());
}

// A white row of a picture side pixels wide, unfiltered.
inline QByteArray whiteRow(int side)
{
    QByteArray row(1 + (side + 7) / 8, char(0xff));
    row[0] = 0;
    return row;
}

inline QByteArray png(int side, int rows = 16)
{
    // qCompress puts the length before a zlib stream, which PNG takes as it is.
    return pngOfPackedRows(side, qCompress(whiteRow(side).repeated(rows), 9).mid(4));
}

inline bool writePng(const QString& path, int side)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png(side)) > 0;
}

} // namespace claimedpicture
