#pragma once

#include <QDataStream>
#include <QMetaType>

namespace utils {

// The result rows the vuza view remembers, one per tab. Kept in
// "LastSelectedRows".
struct ROW_MEMORY
{
    int resultRow = 0;   // "OCR" tab, its three copy-button rows first
    int dataRow = 0;     // "Data" tab
    int originalRow = 0; // "Original" tab

    bool operator==(const ROW_MEMORY& other) const
    {
        return resultRow == other.resultRow && dataRow == other.dataRow && originalRow == other.originalRow;
    }
    bool operator!=(const ROW_MEMORY& other) const { return !(*this == other); }
};

QDataStream& operator<<(QDataStream& out, const ROW_MEMORY& rows);
QDataStream& operator>>(QDataStream& in, ROW_MEMORY& rows);

// The stored rows; all zero when absent or unreadable.
ROW_MEMORY lastSelectedRows();
void setLastSelectedRows(const ROW_MEMORY& rows);

} // namespace utils

Q_DECLARE_METATYPE(utils::ROW_MEMORY)
