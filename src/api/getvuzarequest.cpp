/*
 * Fetches one vuza by id: exec sends the GET, and responseHandler has the VuzaResult read the
 * reply's object through handleReply.
 */
#include "getvuzarequest.h"

#include "vuzaresult.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace VelquorAPI {

GetVuzaRequest::GetVuzaRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString GetVuzaRequest::className() const
{
    return QStringLiteral("GetVuzaRequest");
}

void GetVuzaRequest::exec(const QString& vuzaId)
{
    const QString path = resourcePath(QStringLiteral("/v1/vuzas/"), vuzaId);
    // An id that yields no path is refused before anything reaches the network.
    if (path.isEmpty())
        return refuse(std::make_shared<VuzaResult>(), vuzaId);
    QNetworkReply* reply = get(newRequest(path));
    connect(reply, &QNetworkReply::finished, this, &GetVuzaRequest::responseHandler);
}

void GetVuzaRequest::responseHandler()
{
    auto result = std::make_shared<VuzaResult>();
    ReplyHandling how;
    how.policy = ErrorPolicy::none();
    how.read = [this, result](const QJsonObject& object, const QByteArray& body) {
        // A false return means the object could not be read as a vuza; the body is then logged.
        if (!result->read(object))
            logInvalidResults(body);
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
