#pragma once

#include <QString>

// What the vuza view copied last; reported as the usage event
// "copy_to_clipboard" when the window loses the focus.
struct CopiedFormatRecord
{
    QString format; // format key; empty when nothing was copied since the last report
    int kind = 0;   // 0 an "OCR" row, 1 a data row or table button, 2 an "Original" row, 3 a picture
    QString delimiter; // for kind 0: the delimiter text of the row

    bool isEmpty() const { return format.isEmpty(); }
    void clear()
    {
        format.clear();
        delimiter.clear();
    }
};
