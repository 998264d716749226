#pragma once

#include <QJsonObject>
#include <QString>

class QNetworkReply;

namespace VelquorAPI {

// Milliseconds on the process-wide monotonic clock (elapsed time since its
// first use; never goes back). Every clock field of lastRequestInfo is read
// from it, so differences between them are elapsed times.
int clockMs();

// What is known of the last recognition: written by the recognition
// requests, the application and the vuza store, read once the result is on
// screen to send the "create_vuza" timing event. Every recognition
// overwrites all of it. GUI thread only.
struct LastRequestInfo
{
    QString requestId;                // the reply's "velquor-request-id" header
    QString vuzaId;                   // the reply's "id"
    int statusCode = -1;              // the reply's HTTP status (0 when absent)
    QString inputType;                // "crop" for a picture, "strokes" for handwriting
    int sendClock = -1;               // clockMs() when the request went out
    int replyClock = -1;              // clockMs() when the reply arrived
    int renderStartClock = -1;        // clockMs() when the result went to the main window
    int renderDoneClock = -1;         // clockMs() when the result had been rendered
    int serverReadRequestBodyMs = -1; // the service's "read_request_body" time
    int serverOcrApiResponseMs = -1;  // the service's "ocr_api_response" time

    // The reply's request id and status, failed or not.
    void recordReply(QNetworkReply* reply, int status);
    // The service's timings and the vuza id of a reply body, and the input.
    void recordBody(const QJsonObject& object, const QString& type);
};

extern LastRequestInfo lastRequestInfo;

} // namespace VelquorAPI
