#include "replybounds.h"

#include <QDebug>
#include <QNetworkRequest>

namespace utils {

namespace {

// On the request: a kept download. On the reply: the bytes received so far,
// and whether the answer was abandoned for its size.
const QNetworkRequest::Attribute kWholeFileAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 41);
const char kReceivedProperty[] = "velquorBytesReceived";
const char kTooLargeProperty[] = "velquorAnswerTooLarge";

bool isWholeFile(const QNetworkReply* reply)
{
    return reply->request().attribute(kWholeFileAttribute).toBool();
}

qint64 boundOf(const QNetworkReply* reply)
{
    return isWholeFile(reply) ? kFileReplyBound : kJsonReplyBound;
}

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

// What a kept download lacks to be whole; empty when it is whole.
QString incompleteness(QNetworkReply* reply, QNetworkReply::NetworkError* error)
{
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        *error = QNetworkReply::ProtocolFailure;
        return QStringLiteral("The download came compressed (%1) although it was asked for as it is.")
            .arg(QString::fromLatin1(encoding));
    }
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const QVariant received = reply->property(kReceivedProperty);
    if (announced.isValid() && received.isValid() && received.toLongLong() != announced.toLongLong()) {
        *error = QNetworkReply::RemoteHostClosedError;
        return QStringLiteral("The download ended after %1 of its %2 bytes.")
            .arg(received.toLongLong())
            .arg(announced.toLongLong());
    }
    return QString();
}

} // namespace

void askForWholeAnswer(QNetworkRequest& request)
{
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(kWholeFileAttribute, true);
}

void boundReply(QNetworkReply* reply)
{
    if (!reply)
        return;
    // The bytes that came count as they came (compressed, when the server
    // compressed them), and so does what they unpacked to and waits to be
    // read: a compressed answer is held to its bound as well.
    const auto check = [reply](qint64 received, qint64 total) {
        const qint64 held = reply->isOpen() ? reply->bytesAvailable() : 0;
        const qint64 bound = boundOf(reply);
        if ((received <= bound && total <= bound && held <= bound) || reply->property(kTooLargeProperty).toBool())
            return;
        reply->setProperty(kTooLargeProperty, true);
        qWarning().noquote() << "[Reply] The answer from" << reply->url().host() << "is larger than"
                             << sizeText(bound) + ": abandoned after" << qMax(received, held) << "bytes.";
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
    if (reply->property(kTooLargeProperty).toBool())
        return QNetworkReply::UnknownContentError;
    if (reply->error() != QNetworkReply::NoError || !isWholeFile(reply))
        return reply->error();
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    incompleteness(reply, &error);
    return error;
}

QString replyErrorString(QNetworkReply* reply)
{
    if (reply->property(kTooLargeProperty).toBool())
        return QStringLiteral("The answer is larger than %1.").arg(sizeText(boundOf(reply)));
    if (reply->error() != QNetworkReply::NoError || !isWholeFile(reply))
        return reply->errorString();
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    return incompleteness(reply, &error);
}

} // namespace utils
