#pragma once

#include <QIcon>

// The application's icons, made from the logo in the resources.
namespace utils {

// The logo at 8, 16, 32, 48, 64 and 128 pixels.
QIcon appIcon();

// The same sizes, each with a red notification dot in the lower right area.
QIcon appIconWithBadge();

} // namespace utils
