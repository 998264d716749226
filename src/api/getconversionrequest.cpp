/*
 * Fetches one conversion by id: exec builds the path and sends it, and responseHandler fills a
 * ConversionResult from the reply through handleReply.
 */
#include "getconversionrequest.h"

#include "conversionresult.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace VelquorAPI {

GetConversionRequest::GetConversionRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString GetConversionRequest::className() const
{
    return QStringLiteral("GetConversionRequest");
}

void GetConversionRequest::exec(const QString& conversionId)
{
    const QString path = resourcePath(QStringLiteral("/v1/conversions/"), conversionId);
    // An empty path means the id could not be made part of an address, so nothing is sent and the
    // refusal carries an empty result.
    if (path.isEmpty())
        return refuse(std::make_shared<ConversionResult>(), conversionId);
    QNetworkReply* reply = get(newRequest(path));
    connect(reply, &QNetworkReply::finished, this, &GetConversionRequest::responseHandler);
}

void GetConversionRequest::responseHandler()
{
    auto result = std::make_shared<ConversionResult>();
    ReplyHandling how;
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit)
                     .also(404, ErrorPolicy::Test::RateLimit)
                     .keepingWholeList();
    how.read = [this, result](const QJsonObject& object, const QByteArray& body) {
        // The returned text is empty when the object could be read; otherwise it says what was
        // wrong and is logged with the body.
        const QString problem = result->readConversion(object);
        if (!problem.isEmpty())
            logInvalidResults(body, problem);
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
