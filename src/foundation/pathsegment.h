#pragma once

#include <QString>

namespace utils {

// A value from the service (a vuza, PDF or conversion id) made into one
// segment of a request path: percent-encoded, so "/", "?", "#" and "%" stay
// inside the segment and cannot reach another path of the host. Empty when
// the value cannot name a resource at all (empty, "." or ".."): such a
// request is not sent.
QString pathSegment(const QString& value);

// A value from the service or the user made into the value of a query item:
// percent-encoded, so "&", "#", "=", "/", " " and ")" stay inside it (also
// where the address sits in a Markdown link or an HTML attribute).
QString queryValue(const QString& value);

} // namespace utils
