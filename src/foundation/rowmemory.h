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
    // The "OCR" row the user chose before `resultRow`, -1 when none: the
    // TSV-copy and MS-Word-MathML rows are not in every vuza, and a vuza
    // without the row last chosen takes this one when it has it (a table's
    // TSV copy leaves the formulas their own row).
    int previousResultRow = -1;

    bool operator==(const ROW_MEMORY& other) const
    {
        return resultRow == other.resultRow && dataRow == other.dataRow && originalRow == other.originalRow
               && previousResultRow == other.previousResultRow;
    }
    bool operator!=(const ROW_MEMORY& other) const { return !(*this == other); }
};

// Three int32 in the order of the fields; the previous result row follows,
// after a mark, only when there is one: a record without it keeps the stored
// form of old, and a reader of the three fields reads either.
QDataStream& operator<<(QDataStream& out, const ROW_MEMORY& rows);
QDataStream& operator>>(QDataStream& in, ROW_MEMORY& rows);

// The stored rows; all zero when absent or unreadable.
ROW_MEMORY lastSelectedRows();
void setLastSelectedRows(const ROW_MEMORY& rows);

} // namespace utils

Q_DECLARE_METATYPE(utils::ROW_MEMORY)
