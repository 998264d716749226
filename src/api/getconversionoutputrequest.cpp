#include "getconversionoutputrequest.h"

#include "conversionoutputresult.h"
#include "replybounds.h"
#include "transferprogress.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace VelquorAPI {

namespace {

// "application/json; charset=utf-8" is JSON too: the MIME type without its
// parameters, compared without regard to case.
bool isJsonType(const QVariant& contentType)
{
    const QString mimeType = contentType.toString().section(QLatin1Char(';'), 0, 0).trimmed();
    return mimeType.compare(QLatin1String("application/json"), Qt::CaseInsensitive) == 0;
}

} // namespace

GetConversionOutputRequest::GetConversionOutputRequest(QNetworkAccessManager* manager, const QString& token,
                                                       QObject* parent)
    : Request(manager, token, parent)
{
}

QString GetConversionOutputRequest::className() const
{
    return QStringLiteral("GetConversionOutputRequest");
}

void GetConversionOutputRequest::exec(const QString& path)
{
    QNetworkRequest request = newRequest(path, Body::Json);
    utils::askForWholeAnswer(request);
    QNetworkReply* reply = get(request);
    connect(reply, &QNetworkReply::finished, this, &GetConversionOutputRequest::responseHandler);
    connect(reply, &QNetworkReply::downloadProgress, this, &GetConversionOutputRequest::downloadProgressHandler);
}

void GetConversionOutputRequest::responseHandler()
{
    auto result = std::make_shared<ConversionOutputResult>();
    QNetworkReply* reply = takeReply();
    if (!reply) {
        emit finished(result);
        return;
    }
    if (takeFailure(reply, httpStatus(reply), *result, ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit))) {
        emit finished(result);
        return;
    }
    const QByteArray body = reply->readAll();
    // An answer of the service is small: a body past the bound of JSON
    // answers is a file whatever its type says, and is never parsed.
    if (isJsonType(reply->header(QNetworkRequest::ContentTypeHeader))
        && body.size() <= utils::replyBound(utils::AnswerKind::Json).whole) {
        QJsonObject object;
        if (!parseObject(body, &object) || takeApiErrors(object, *result)) {
            emit finished(result);
            return;
        }
    }
    result->output = std::make_shared<VelquorConversionOutput>();
    result->output->data = body;
    if (body.isNull())
        logInvalidResults(body);
    emit finished(result);
}

void GetConversionOutputRequest::downloadProgressHandler(qint64 bytesReceived, qint64 bytesTotal)
{
    if (const std::optional<int> percent = transferPercent(bytesReceived, bytesTotal))
        emit progress(*percent);
}

} // namespace VelquorAPI
