#pragma once

#include <QString>
#include <QUrl>

// Addresses built from the service's base addresses and from what the
// service sends, and the one rule for what the program fetches from an
// address of the service or hands to the desktop opener.
namespace utils {

// `base` followed by `pathAndQuery` (a path below the base, perhaps with a
// query). Invalid (an empty QUrl) when the result would not lie on the base's
// scheme, host and port below the base's path: a path the service or the
// user sent such as "@host:port/x", ".other.host/x", ":8080/x" or one with a
// ".." segment. Nothing is ever sent to such an address.
QUrl addressBelow(const QString& base, const QString& pathAndQuery);

// An http or https address with a host: the only kind of address from the
// service that is fetched or opened.
bool isWebAddress(const QUrl& url);

// Hands an address the service gave to the desktop opener when it is a web
// address; anything else (file:, data:, a program's scheme) is refused with
// a log line that names `what`. True when it was handed over.
bool openWebAddress(const QUrl& url, const QString& what);

} // namespace utils
