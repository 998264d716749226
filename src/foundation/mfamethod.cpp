/*
 * Compares exactly, case included: "TOTP" or an empty text gives None.
 */
#include "mfamethod.h"

MfaMethod mfaMethodFromString(const QString& method)
{
    if (method == QLatin1String("email"))
        return MfaMethod::Email;
    if (method == QLatin1String("totp"))
        return MfaMethod::Totp;
    return MfaMethod::None;
}
