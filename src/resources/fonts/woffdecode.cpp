// Turns a WOFF 1.0 font file back into the TrueType/OpenType file it was
// made from, so that the application can carry it under a .ttf name.
// Usage: woffdecode <input.woff> <output.ttf>
#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One entry of the WOFF table directory: five big-endian 32-bit values, 20 bytes in all. The
// fields stand in file order, and main fills them by position, so their order must not change.
struct Table
{
    quint32 tag;
    quint32 offset;
    quint32 compLength;
    quint32 origLength;
    quint32 checksum;
};

// Checks no bounds: the caller must know that four bytes from `at` on lie inside the data.
quint32 u32(const QByteArray& data, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData() + at));
}

quint16 u16(const QByteArray& data, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData() + at));
}

void put32(QByteArray& out, quint32 value)
{
    uchar bytes[4];
    qToBigEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

void put16(QByteArray& out, quint16 value)
{
    uchar bytes[2];
    qToBigEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}

int fail(const char* what)
{
    std::fprintf(stderr, "woffdecode: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: woffdecode <input.woff> <output.ttf>");
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly))
        return fail("cannot read the input");
    const QByteArray woff = input.readAll();
    if (woff.size() < 44 || woff.left(4) != "wOFF")
        return fail("not a WOFF 1.0 file");

    const quint32 flavor = u32(woff, 4);
    const quint16 numTables = u16(woff, 12);
    // The directory starts after the 44-byte header. No tables at all is refused too, since the
    // search values below need at least one.
    if (numTables == 0 || 44 + 20 * int(numTables) > woff.size())
        return fail("bad table directory");

    std::vector<Table> tables;
    for (int i = 0; i < numTables; ++i) {
        const int at = 44 + 20 * i;
        Table table{u32(woff, at), u32(woff, at + 4), u32(woff, at + 8), u32(woff, at + 12), u32(woff, at + 16)};
        // Added in 64 bits, so that a huge offset can't wrap round and pass. Equal lengths mean
        // the table is stored unpacked.
        if (quint64(table.offset) + table.compLength > quint64(woff.size()) || table.compLength > table.origLength)
            return fail("table outside the file");
        tables.push_back(table);
    }

    // Offset table with the usual binary-search helpers.
    quint16 entrySelector = 0;
    // Finds the largest power of two not above the table count: 12 tables give entrySelector 3,
    // searchRange 8 * 16 = 128 and a last value of 192 - 128 = 64.
    while ((2u << entrySelector) <= numTables)
        ++entrySelector;
    const quint16 searchRange = quint16((1u << entrySelector) * 16);
    QByteArray out;
    put32(out, flavor);
    put16(out, numTables);
    put16(out, searchRange);
    put16(out, entrySelector);
    put16(out, quint16(numTables * 16 - searchRange));

    std::vector<QByteArray> bodies;
    // The first body follows the 12-byte header and one 16-byte record for each table.
    quint32 offset = 12 + 16 * numTables;
    for (const Table& table : tables) {
        QByteArray body = woff.mid(int(table.offset), int(table.compLength));
        if (table.compLength < table.origLength) {
            QByteArray packed;
            put32(packed, table.origLength); // qUncompress wants the size first
            body = qUncompress(packed + body);
        }
        // Also catches a failed qUncompress, which returns an empty array.
        if (quint32(body.size()) != table.origLength)
            return fail("table does not unpack to its size");
        put32(out, table.tag);
        put32(out, table.checksum);
        put32(out, offset);
        put32(out, table.origLength);
        // Rounded up to a multiple of four, as the padding below does: 53 bytes take 56. The
        // record itself keeps the unpadded length.
        offset += (table.origLength + 3) & ~3u;
        bodies.push_back(body);
    }
    // The bodies go out in the order of their records, or the offsets written above would be
    // wrong.
    for (QByteArray& body : bodies) {
        while (body.size() % 4)
            body.append('\0');
        out += body;
    }

    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) || output.write(out) != out.size())
        return fail("cannot write the output");
    return 0;
}
