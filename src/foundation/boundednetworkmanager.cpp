/*
 * Changes a copy of the outgoing request before the base class sends it, then bounds the new reply
 * before handing it to the caller.
 */
#include "boundednetworkmanager.h"

#include "replybounds.h"

#include <QNetworkReply>

BoundedNetworkManager::BoundedNetworkManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

QNetworkReply* BoundedNetworkManager::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* outgoingData)
{
    QNetworkRequest plain(request);
    utils::askForPlainAnswer(plain);
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, plain, outgoingData);
    utils::boundReply(reply);
    return reply;
}
