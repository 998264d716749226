/*
 * Keeps the process-wide record of the last recognition and the clock its times are read from.
 */
#include "lastrequestinfo.h"

#include <QElapsedTimer>
#include <QNetworkReply>

namespace VelquorAPI {

LastRequestInfo lastRequestInfo;

int clockMs()
{
    // Started once, by the first call, which therefore returns about 0.
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return int(clock.elapsed());
}

void LastRequestInfo::recordReply(QNetworkReply* reply, int status)
{
    requestId = QString::fromUtf8(reply->rawHeader("velquor-request-id"));
    statusCode = status;
}

void LastRequestInfo::recordBody(const QJsonObject& object, const QString& type)
{
    // A missing section or time reads as 0, not as the -1 the field starts with.
    serverReadRequestBodyMs =
        object.value(QLatin1String("read_request_body")).toObject().value(QLatin1String("time_ms")).toInt();
    serverOcrApiResponseMs =
        object.value(QLatin1String("ocr_api_response")).toObject().value(QLatin1String("time_ms")).toInt();
    vuzaId = object.value(QLatin1String("id")).toString();
    inputType = type;
}

} // namespace VelquorAPI
