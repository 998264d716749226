#pragma once

#include <QUrl>

namespace utils {

// The address of the result editor page in the resources.
QUrl editorPageUrl();

} // namespace utils
