#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>

// The replies below `owner` (a network access manager, or an object that
// holds one) still running, whose address's path starts with `path` (any
// path when it is empty): requests the service may not have seen yet. A test that
// checks that something was not sent waits for this to be 0 after the
// moment it would have been sent, instead of a fixed time.
inline int repliesOnTheirWay(const QObject* owner, const QString& path = QString())
{
    int running = 0;
    for (const QNetworkReply* reply : owner->findChildren<QNetworkReply*>()) {
        if (reply->isRunning() && reply->url().path().startsWith(path))
            ++running;
    }
    return running;
}
