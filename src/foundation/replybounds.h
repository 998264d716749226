#pragma once

#include <QNetworkReply>
#include <QString>

class QNetworkRequest;

// What every reader of an answer holds it to: a bound on what it may hold
// in memory and on its whole size, by the kind of answer, and for a
// download whose bytes are kept (a converted document, the installer, a
// picture), that it arrived whole.
//
// Every answer is asked for as it is (no compression): Qt unpacks a
// compressed answer a received block at a time into the reply's buffer,
// before any check of ours can run, so a few hundred kilobytes could grow
// to hundreds of megabytes there. An answer that comes compressed all the
// same is refused. The reply's read buffer is held to the bound too, so
// that Qt's network thread stops reading while the thread of the reply is
// busy, instead of gathering the answer in queued events.
//
//   QNetworkRequest request(address);
//   utils::askForWholeAnswer(request, utils::AnswerKind::File); // a download that is kept
//   QNetworkReply* reply = manager->get(request); // a BoundedNetworkManager bounds it
//   utils::boundReply(reply);                     // any other manager: right away
//   ...
//   if (utils::replyError(reply) != QNetworkReply::NoError)
//       fail(utils::replyErrorString(reply));
namespace utils {

enum class AnswerKind {
    Json,    // read whole when it has come
    Picture, // read whole and decoded
    File,    // read as it arrives and written to disk (or streamed events)
};

struct ReplyBound
{
    qint64 held = 0;  // the most it may hold in memory, unread
    qint64 whole = 0; // the most it may bring in all
};

// Json: 8 MB; Picture: 16 MB; File: 4 MB held, 1 GB in all.
ReplyBound replyBound(AnswerKind kind);
// Tests: another bound for the kind (replies made after the call); the
// previous one is returned.
ReplyBound setReplyBound(AnswerKind kind, const ReplyBound& bound);

// Asks for the answer as it is (no compression), unless the request names
// an encoding itself.
void askForPlainAnswer(QNetworkRequest& request);

// How the end of an answer asked for whole is told from a cut.
enum class EndCheck {
    Framing, // by its length or its chunks: one with neither (ended by closing
             // the connection) is refused, as a cut can't be told from an end
    Digest,  // by a digest the caller was given and holds the whole to
    Shown,   // not told: a stream shown as it arrives and not kept takes the
             // connection's end as its own
};

// For a download whose bytes are kept, or a stream whose end must be seen:
// the request asks for the answer as it is, so that Qt sees where it was
// cut, and takes the bound of its kind.
void askForWholeAnswer(QNetworkRequest& request, AnswerKind kind = AnswerKind::File,
                       EndCheck end = EndCheck::Framing);

// Watches the reply's answer (once; a second call does nothing): once what
// it holds (a file: only an error answer, the rest is read as it arrives)
// or what it brought grows past the bound of its kind, the reply is aborted
// with one log line. Its read buffer is set to the held bound and a little.
void boundReply(QNetworkReply* reply);

// The reply's failure: Qt's own error, an answer that grew past its bound
// (UnknownContentError), one that came compressed although it was asked
// for as it is (ProtocolFailure), or a kept download that arrived short of
// its announced length or, held to its framing, came with neither a length
// nor chunks (RemoteHostClosedError). NoError for a whole answer.
QNetworkReply::NetworkError replyError(QNetworkReply* reply);
// Whether the reply was abandoned because its answer grew past its bound.
bool answerTooLarge(QNetworkReply* reply);
// The text of that failure: the reply's error text, or ours.
QString replyErrorString(QNetworkReply* reply);

} // namespace utils
