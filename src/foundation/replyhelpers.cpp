/*
 * Draws reply bodies out as bytes or as a JSON object, and switches a disabled access manager back
 * on. The JSON reader takes its bytes through replyBody, which consumes them, so a body can be
 * read once. A handler that needs it again, say for a log line, must keep the bytes.
 */
#include "replyhelpers.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace utils {

void restoreNetworkAccess(QNetworkReply* reply)
{
    if (!reply)
        return;
    if (reply->error() != QNetworkReply::UnknownNetworkError)
        return;
    if (!reply->errorString().toLower().contains(QLatin1String("network access is disabled")))
        return;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (QNetworkAccessManager* manager = reply->manager())
        manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
}

QJsonObject replyJsonObject(QNetworkReply* reply)
{
    const QByteArray body = replyBody(reply);
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || document.isNull() || document.isEmpty()
        || !document.isObject())
        return {};
    return document.object();
}

QByteArray replyBody(QNetworkReply* reply)
{
    if (!reply || !reply->isOpen())
        return {};
    return reply->readAll();
}

QByteArray bodyForLog(const QByteArray& body)
{
    // A body of 500 bytes stays whole; one of 501 comes out as 503, the dots included.
    return body.size() > 500 ? body.left(500) + "..." : body;
}

} // namespace utils
