#include "replybounds.h"

#include <QDebug>
#include <QMutex>
#include <QNetworkRequest>

namespace utils {

namespace {

// On the request: the kind of answer, when asked for whole. On the reply:
// the bytes received so far, whether it is watched, and the bound the answer
// passed when it was abandoned for its size.
const QNetworkRequest::Attribute kKindAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 41);
const QNetworkRequest::Attribute kEndAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 42);
const char kReceivedProperty[] = "velquorBytesReceived";
const char kBoundedProperty[] = "velquorBounded";
const char kTooLargeProperty[] = "velquorAnswerTooLarge";

constexpr qint64 kMB = 1024 * 1024;
constexpr qint64 kReadMargin = kMB;

QMutex boundsMutex;
ReplyBound bounds[] = {
    {8 * kMB, 8 * kMB},       // Json
    {16 * kMB, 16 * kMB},     // Picture
    {4 * kMB, 1024 * kMB},    // File
};

bool isWholeFile(const QNetworkReply* reply)
{
    return reply->request().attribute(kKindAttribute).isValid();
}

AnswerKind kindOf(const QNetworkReply* reply)
{
    const QVariant kind = reply->request().attribute(kKindAttribute);
    return kind.isValid() ? AnswerKind(kind.toInt()) : AnswerKind::Json;
}

QString sizeText(qint64 bytes)
{
    return bytes >= kMB ? QStringLiteral("%1 MB").arg(bytes / kMB) : QStringLiteral("%1 bytes").arg(bytes);
}

bool askedPlain(const QNetworkReply* reply)
{
    return reply->request().rawHeader("Accept-Encoding").trimmed().toLower() == "identity";
}

// An answer that came compressed although it was asked for as it is; empty
// when it came as asked.
QString compression(QNetworkReply* reply)
{
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity" || !askedPlain(reply))
        return QString();
    return QStringLiteral("The %1 came compressed (%2) although it was asked for as it is.")
        .arg(isWholeFile(reply) ? QStringLiteral("download") : QStringLiteral("answer"), QString::fromLatin1(encoding));
}

// Whether the finished answer said where it ends: by its length, its chunks,
// or HTTP/2's frames. An error answer of the service is read whole whatever
// its framing.
bool framed(QNetworkReply* reply)
{
    if (!reply->isFinished() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400
        || reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
        return true;
    return reply->header(QNetworkRequest::ContentLengthHeader).isValid()
           || reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
}

// What a kept download lacks to be whole; empty when it is whole.
QString incompleteness(QNetworkReply* reply)
{
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const QVariant received = reply->property(kReceivedProperty);
    if (announced.isValid() && received.isValid() && received.toLongLong() != announced.toLongLong())
        return QStringLiteral("The download ended after %1 of its %2 bytes.")
            .arg(received.toLongLong())
            .arg(announced.toLongLong());
    if (EndCheck(reply->request().attribute(kEndAttribute).toInt()) == EndCheck::Framing && !framed(reply))
        return QStringLiteral("The download came with neither its length nor chunks: where it was cut can't be told "
                              "from its end.");
    return QString();
}

} // namespace

ReplyBound replyBound(AnswerKind kind)
{
    QMutexLocker lock(&boundsMutex);
    return bounds[int(kind)];
}

ReplyBound setReplyBound(AnswerKind kind, const ReplyBound& bound)
{
    QMutexLocker lock(&boundsMutex);
    const ReplyBound previous = bounds[int(kind)];
    bounds[int(kind)] = bound;
    return previous;
}

void askForPlainAnswer(QNetworkRequest& request)
{
    if (!request.hasRawHeader("Accept-Encoding"))
        request.setRawHeader("Accept-Encoding", "identity");
}

void askForWholeAnswer(QNetworkRequest& request, AnswerKind kind, EndCheck end)
{
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(kKindAttribute, int(kind));
    request.setAttribute(kEndAttribute, int(end));
}

void boundReply(QNetworkReply* reply)
{
    if (!reply || reply->property(kBoundedProperty).toBool())
        return;
    reply->setProperty(kBoundedProperty, true);
    const AnswerKind kind = kindOf(reply);
    const ReplyBound bound = replyBound(kind);
    // Qt's network thread hands on no more than this unread, and stops
    // short of it by as much as a block it received: the margin lets what
    // it hands on pass the bound, which shows that the answer is larger.
    reply->setReadBufferSize(bound.held + kReadMargin);
    // The bytes that came count as they came, and so does what waits to
    // be read.
    // A file is read as it arrives, except an error answer of the service;
    // Qt hands on what came in one go while the thread was busy, up to the
    // read buffer, so what a file holds passes its bound on its way.
    const auto check = [reply, bound, kind](qint64 received, qint64 total) {
        const bool readAsItArrives = kind == AnswerKind::File
                                     && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400;
        const qint64 held = reply->isOpen() && !readAsItArrives ? reply->bytesAvailable() : 0;
        if ((received <= bound.whole && total <= bound.whole && held <= bound.held)
            || reply->property(kTooLargeProperty).isValid())
            return;
        const qint64 passed = held > bound.held ? bound.held : bound.whole;
        reply->setProperty(kTooLargeProperty, passed);
        qWarning().noquote() << "[Reply] The answer from" << reply->url().host() << "is larger than"
                             << sizeText(passed) + ": abandoned after" << qMax(received, held) << "bytes.";
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, check](qint64 received, qint64 total) {
        reply->setProperty(kReceivedProperty, received);
        check(received, total);
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, check] {
        check(reply->property(kReceivedProperty).toLongLong(), 0);
    });
}

QNetworkReply::NetworkError replyError(QNetworkReply* reply)
{
    if (reply->property(kTooLargeProperty).isValid())
        return QNetworkReply::UnknownContentError;
    if (reply->error() != QNetworkReply::NoError)
        return reply->error();
    if (!compression(reply).isEmpty())
        return QNetworkReply::ProtocolFailure;
    if (isWholeFile(reply) && !incompleteness(reply).isEmpty())
        return QNetworkReply::RemoteHostClosedError;
    return QNetworkReply::NoError;
}

bool answerTooLarge(QNetworkReply* reply)
{
    return reply->property(kTooLargeProperty).isValid();
}

QString replyErrorString(QNetworkReply* reply)
{
    const QVariant passed = reply->property(kTooLargeProperty);
    if (passed.isValid())
        return QStringLiteral("The answer is larger than %1.").arg(sizeText(passed.toLongLong()));
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    const QString compressed = compression(reply);
    if (!compressed.isEmpty())
        return compressed;
    return isWholeFile(reply) ? incompleteness(reply) : QString();
}

} // namespace utils
