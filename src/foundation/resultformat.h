#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QString>

namespace utils {

// Which result rows are offered and with which delimiters (the settings
// dialog's result-format page). Kept in the setting "ResultFormat".
struct ResultFormat
{
    bool flag0 = true; // the three leading flags are kept as true
    bool flag1 = true;
    bool flag2 = true;
    bool nonNumbered = true; // display-math row
    bool numbered = true;    // numbered-equation row
    bool custom = false;     // row in the user's own delimiters
    QString customStart;
    QString customEnd;
    int inlineDelim = 0;   // 0 "$x$", 1 "\(x\)"
    int blockDelim = 0;    // display style 0 to 3
    int numberedDelim = 0; // numbered style 0 or 1

    bool operator==(const ResultFormat& other) const;
    bool operator!=(const ResultFormat& other) const { return !(*this == other); }
};

QDataStream& operator<<(QDataStream& out, const ResultFormat& format);
QDataStream& operator>>(QDataStream& in, ResultFormat& format);

// The stored "ResultFormat"; the default record when absent or unreadable.
ResultFormat resultFormat();
void setResultFormat(const ResultFormat& format);

} // namespace utils

Q_DECLARE_METATYPE(utils::ResultFormat)
