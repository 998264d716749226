#pragma once

#include <QString>

// The multi-factor methods the service names.
enum class MfaMethod { None = 0, Email = 1, Totp = 2 };

// Exactly "email" or "totp"; anything else is None.
MfaMethod mfaMethodFromString(const QString& method);
