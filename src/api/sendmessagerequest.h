#pragma once

#include "eventstreamreader.h"
#include "request.h"

namespace VelquorAPI {

// Asks a question about a vuza at "/v4/vuza-chat" and reads the answer as a
// server-sent event stream. `finished` comes once for every event that
// carries answer text (a SendMessageResult with the whole answer so far),
// and once more when the stream ends: completed with the last text, or with
// the network error (and for 402, 403 and 429 the service's limit error or
// message). Deleting the request ends the stream: nothing more arrives.
class SendMessageRequest : public Request
{
    Q_OBJECT

public:
    SendMessageRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    void exec(const QString& vuzaId, const QString& vuzaContent, const QString& query);

protected slots:
    void streamReceived();
    void streamFinished();

private:
    // One event's data: emits the answer it carries, or logs why not.
    void takeEvent(const QByteArray& payload);

    EventStreamReader m_events;
    QString text; // the latest answer text of the stream
};

} // namespace VelquorAPI
