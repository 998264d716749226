#pragma once

#include <QDataStream>
#include <QMetaType>

namespace utils {

// The vuza allowance the service last reported: limited 1 with the remaining
// count, or limited 0 when the service gave no count. Kept in "User Setting".
struct UserSetting
{
    quint8 limited = 1;
    int remainingVuzas = 50;

    bool operator==(const UserSetting& other) const
    {
        return limited == other.limited && remainingVuzas == other.remainingVuzas;
    }
    bool operator!=(const UserSetting& other) const { return !(*this == other); }
};

QDataStream& operator<<(QDataStream& out, const UserSetting& setting);
QDataStream& operator>>(QDataStream& in, UserSetting& setting);

// The stored record; {1, 50} when absent or unreadable.
UserSetting userSetting();
// Stores the record as given; callers normalise it.
void setUserSetting(const UserSetting& setting);

} // namespace utils

Q_DECLARE_METATYPE(utils::UserSetting)
