#pragma once

#include <QString>

namespace utils {

// Leaves a breadcrumb (no particular type) with the category and the
// message in the crash-reporting trail.
void addBreadcrumb(const QString& category, const QString& message);

} // namespace utils
