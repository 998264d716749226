#include "rowmemory.h"

#include "settingskeys.h"

namespace utils {

QDataStream& operator<<(QDataStream& out, const ROW_MEMORY& rows)
{
    out << qint32(rows.resultRow) << qint32(rows.dataRow) << qint32(rows.originalRow);
    return out;
}

QDataStream& operator>>(QDataStream& in, ROW_MEMORY& rows)
{
    qint32 resultRow = 0;
    qint32 dataRow = 0;
    qint32 originalRow = 0;
    in >> resultRow >> dataRow >> originalRow;
    if (in.status() != QDataStream::Ok) {
        rows = ROW_MEMORY();
        return in;
    }
    rows.resultRow = resultRow;
    rows.dataRow = dataRow;
    rows.originalRow = originalRow;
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
