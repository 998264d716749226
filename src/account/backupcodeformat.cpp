#include "backupcodeformat.h"

#include <algorithm>

FormattedBackupCode formatBackupCode(const QString& text, int cursor)
{
    QString kept;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool asciiLetterOrDigit = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (asciiLetterOrDigit && kept.length() < 8)
            kept += c;
    }
    // Letters and digits in the wider sense before the cursor, so that a
    // removed accented letter still counts where the cursor stood.
    int before = 0;
    const int end = std::min(std::max(cursor, 0), int(text.length()));
    for (int i = 0; i < end; ++i) {
        if (text.at(i).isLetter() || text.at(i).isDigit())
            ++before;
    }
    FormattedBackupCode result;
    result.text = kept.length() >= 5 ? kept.left(4) + QLatin1Char('-') + kept.mid(4) : kept;
    result.cursor = std::min(before >= 5 ? before + 1 : before, int(result.text.length()));
    return result;
}
