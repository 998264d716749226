#pragma once

#include <QNetworkReply>
#include <QString>

class QNetworkRequest;

// What every reader of an answer holds it to: a bound on its size, and for
// a download whose bytes are kept (a converted document, the installer, a
// picture), that it arrived whole. Qt does not report an answer that the
// server compressed and then cut short, so such downloads ask for the
// answer uncompressed and compare what came with what was announced.
//
//   QNetworkRequest request(address);
//   utils::askForWholeAnswer(request);          // a download that is kept
//   QNetworkReply* reply = manager->get(request);
//   utils::boundReply(reply);                   // every reply, right away
//   ...
//   if (utils::replyError(reply) != QNetworkReply::NoError)
//       fail(utils::replyErrorString(reply));
namespace utils {

// The most a JSON answer of the service may hold, and a kept download.
constexpr qint64 kJsonReplyBound = 8 * 1024 * 1024;
constexpr qint64 kFileReplyBound = qint64(1024) * 1024 * 1024;

// For a download whose bytes are kept, or a stream whose end must be seen:
// the request asks for the answer as it is (no compression), so that Qt
// sees where it was cut, and takes the larger bound of downloads.
void askForWholeAnswer(QNetworkRequest& request);

// Watches the reply's answer: once it grows past its bound (the file bound
// for a request that asked for a whole file, the JSON bound otherwise),
// the reply is aborted with one log line.
void boundReply(QNetworkReply* reply);

// The reply's failure: Qt's own error, an answer that grew past its bound
// (UnknownContentError), or a kept download that arrived short of its
// announced length (RemoteHostClosedError) or compressed although it was
// asked for as it is (ProtocolFailure). NoError for a whole answer.
QNetworkReply::NetworkError replyError(QNetworkReply* reply);
// The text of that failure: the reply's error text, or ours.
QString replyErrorString(QNetworkReply* reply);

} // namespace utils
