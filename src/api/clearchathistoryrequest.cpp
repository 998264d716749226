/*
 * Sends the delete for one vuza's chat and reports the outcome as a Result: exec builds the path
 * and posts the request, then responseHandler parses the reply and emits finished.
 */
#include "clearchathistoryrequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace VelquorAPI {

ClearChatHistoryRequest::ClearChatHistoryRequest(QNetworkAccessManager* manager, const QString& token,
                                                 QObject* parent)
    : Request(manager, token, parent)
{
}

QString ClearChatHistoryRequest::className() const
{
    return QStringLiteral("ClearChatHistoryRequest");
}

void ClearChatHistoryRequest::exec(const QString& vuzaId)
{
    const QString path = resourcePath(QStringLiteral("/v4/vuzas/"), vuzaId, QStringLiteral("/chat"));
    // With no usable path, exec passes a fresh Result and the id to refuse and returns before any
    // reply exists, so responseHandler is not connected.
    if (path.isEmpty())
        return refuse(std::make_shared<Result>(), vuzaId);
    QNetworkReply* reply = deleteResource(newRequest(path));
    connect(reply, &QNetworkReply::finished, this, &ClearChatHistoryRequest::responseHandler);
}

void ClearChatHistoryRequest::responseHandler()
{
    auto result = std::make_shared<Result>();
    // Without a reply the parsing is skipped, but finished is still emitted, with the Result as
    // constructed.
    if (QNetworkReply* reply = takeReply()) {
        QJsonDocument document;
        parseReply(reply, document, *result);
    }
    emit finished(result);
}

} // namespace VelquorAPI
