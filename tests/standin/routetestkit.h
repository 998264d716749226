#pragma once

// What the stand-in route tests share: the answer of one call as a client
// sees it, taken from a reply once it has finished.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>

#include <memory>

namespace routetestkit {

struct Answer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // The "id" of the first entry of the service's error list.
    QString firstErrorId() const
    {
        return json().value(QStringLiteral("errors")).toArray().first().toObject().value(QStringLiteral("id")).toString();
    }
};

// Waits for the reply, takes its answer and deletes it.
inline Answer finish(QNetworkReply* sent)
{
    std::unique_ptr<QNetworkReply> reply(sent);
    QSignalSpy spy(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished())
        spy.wait(10000);
    return Answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
}

} // namespace routetestkit
