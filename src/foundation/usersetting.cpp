/*
 * Streams the allowance record as one byte and a 32-bit count, and keeps it in the settings. Both
 * operators must agree on order and widths, or stored records stop being readable.
 */
#include "usersetting.h"

#include "settingskeys.h"

namespace utils {

QDataStream& operator<<(QDataStream& out, const UserSetting& setting)
{
    out << qint8(setting.limited) << qint32(setting.remainingVuzas);
    return out;
}

QDataStream& operator>>(QDataStream& in, UserSetting& setting)
{
    qint8 limited = 0;
    qint32 remaining = 0;
    in >> limited >> remaining;
    // A truncated record resets to the defaults instead of leaving half-read values.
    if (in.status() != QDataStream::Ok) {
        setting = UserSetting();
        return in;
    }
    setting.limited = quint8(limited); // the byte, zero-extended
    setting.remainingVuzas = remaining;
    return in;
}

UserSetting userSetting()
{
    return storedValueOr(settings::kUserSetting.value(), UserSetting());
}

void setUserSetting(const UserSetting& setting)
{
    settings::kUserSetting.setValue(QVariant::fromValue(setting));
}

} // namespace utils
