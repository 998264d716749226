#pragma once

#include <QByteArray>
#include <QJsonObject>

class QNetworkReply;

// Helpers every reply handler uses to read a reply and to recover after the
// access manager switched itself off.
namespace utils {

// A reply that failed because the manager considers the network disabled
// (unknown network error whose text says so) turns the manager back on, so
// the next request goes out. The failed request itself is not repeated.
void restoreNetworkAccess(QNetworkReply* reply);

// The body as a JSON object; anything that is not a non-empty object gives
// an empty object.
QJsonObject replyJsonObject(QNetworkReply* reply);

// The whole remaining body while the reply is open, else an empty array.
QByteArray replyBody(QNetworkReply* reply);

// At most the first 500 bytes of a body, for a log line ("..." after a cut).
QByteArray bodyForLog(const QByteArray& body);

} // namespace utils
