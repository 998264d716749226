#pragma once

#include <QString>

namespace utils {

// The build's revision: source branch, build date, commit count and
// abbreviated commit hash joined by "-" (e.g. "main-20261212-42-1f3299f").
QString revisionText();

} // namespace utils
