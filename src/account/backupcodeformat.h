#pragma once

#include <QString>

// The backup code as it is typed: at most eight ASCII letters and digits,
// a dash after the fourth once there is a fifth, and the cursor kept after
// the same letter or digit.
struct FormattedBackupCode
{
    QString text;
    int cursor = 0;
};

FormattedBackupCode formatBackupCode(const QString& text, int cursor);
