#include "rowmemory.h"

#include "settingskeys.h"

#include <QIODevice>

namespace utils {

namespace {

// Marks the fourth field. The record was three int32 alone, and what follows
// them in a stream is not always the record's: the settings file's reader
// leaves the value's closing parenthesis after it.
constexpr qint32 kPreviousRowMark = 0x50524556; // "PREV"

} // namespace

QDataStream& operator<<(QDataStream& out, const ROW_MEMORY& rows)
{
    out << qint32(rows.resultRow) << qint32(rows.dataRow) << qint32(rows.originalRow);
    if (rows.previousResultRow >= 0)
        out << kPreviousRowMark << qint32(rows.previousResultRow);
    return out;
}

QDataStream& operator>>(QDataStream& in, ROW_MEMORY& rows)
{
    qint32 resultRow = 0;
    qint32 dataRow = 0;
    qint32 originalRow = 0;
    qint32 previousResultRow = -1;
    in >> resultRow >> dataRow >> originalRow;
    if (in.status() != QDataStream::Ok) {
        rows = ROW_MEMORY();
        return in;
    }
    QIODevice* device = in.device();
    if (device && device->bytesAvailable() >= 8) {
        QDataStream next(device->peek(8));
        next.setByteOrder(in.byteOrder());
        qint32 mark = 0;
        next >> mark;
        if (mark == kPreviousRowMark) {
            in.skipRawData(4);
            in >> previousResultRow;
        }
    }
    rows.resultRow = resultRow;
    rows.dataRow = dataRow;
    rows.originalRow = originalRow;
    rows.previousResultRow = previousResultRow >= 0 ? previousResultRow : -1;
    return in;
}

ROW_MEMORY lastSelectedRows()
{
    return storedValueOr(settings::kLastSelectedRows.value(), ROW_MEMORY());
}

void setLastSelectedRows(const ROW_MEMORY& rows)
{
    settings::kLastSelectedRows.setValue(QVariant::fromValue(rows));
}

} // namespace utils
