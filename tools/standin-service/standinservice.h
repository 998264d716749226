#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace standin {

// One part of a multipart/form-data body.
struct RecordedPart
{
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray data;
};

// One request as the service received it.
struct RecordedRequest
{
    QString method;
    QString path;                         // as sent: percent-encoded segments stay encoded
    QString rawQuery;                     // as sent, without the '?'
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;                      // raw body (empty for multipart bodies)
    QList<RecordedPart> parts;            // the parts of a multipart body, in order
    QMap<QString, QString> pathParams;    // "{id}" captures of the matching route

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QUrlQuery query() const { return QUrlQuery(rawQuery); }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    const RecordedPart* part(const QString& name) const;
};

// What a route answers.
struct Reply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    // A streamed reply: when not empty, the chunks are sent with chunked
    // transfer encoding, one after the other, chunkIntervalMs apart.
    QList<QByteArray> chunks;
    int chunkIntervalMs = 0;

    static Reply json(const QJsonObject& object, int status = 200);
    static Reply json(const QJsonArray& array, int status = 200);
    // The service's error shape: {"errors": [{"id": ..., "message": ...}, ...]},
    // each message a readable text made from its id.
    static Reply errors(int status, const QStringList& errorIds);
    // One error with a message of its own: {"errors": [{"id", "message"}]}.
    static Reply error(int status, const QString& errorId, const QString& message);
    static Reply raw(int status, const QByteArray& body, const QByteArray& contentType);
    static Reply empty(int status = 200);
};

// A fault that replaces the normal answer of a route.
struct Fault
{
    int status = 0;          // answer with this status and an "errors" body (0: no status fault)
    QStringList errorIds;    // ids of that body
    QByteArray body;         // or this body instead, when not empty
    int delayMs = 0;         // wait before answering (normal or faulty)
    bool dropConnection = false; // start the reply, then close the connection
    int times = -1;          // how many requests it applies to; -1: every one
    bool exactBody = false;  // answer `body` exactly as it stands, even an empty one (a 2xx
                             // with an empty or non-JSON body); needs a status
    int holdMs = 0;          // work the answer out at once, but send its second half this
                             // much later (what it says is read before later requests change it)
    bool cutHalfway = false; // work the answer out, then send half of it and close: gzip-encoded
                             // when the client accepts gzip (as most servers answer), with the
                             // Content-Length of the whole; a streamed answer goes as one body
    bool unframed = false;   // answer with neither a Content-Length nor chunks, ended by closing the
                             // connection (HTTP/1.1 allows it); with cutHalfway, closed after half
    qint64 fillerBytes = 0;  // answer this many blanks in place of the route's body, with its status and
                             // type, made as they go out (an answer too large to hold)
    bool fillerGzip = false; // those blanks as one gzip stream with "Content-Encoding: gzip", sent
                             // whatever the client accepts: a few kilobytes that unpack to the whole
    bool held = false;       // after the delay, wait until releaseHeld() (or clearFaults(), or the
                             // service stops) before answering
};

class StandinService
{
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    StandinService();
    ~StandinService();
    StandinService(const StandinService&) = delete;
    StandinService& operator=(const StandinService&) = delete;

    // Binds 127.0.0.1 on the given port (0: a free one) and serves from a
    // thread of its own. Returns false when the port cannot be bound.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;
    QUrl url() const; // "http://127.0.0.1:<port>"

    // Routes: method and a path pattern in which "{name}" matches one path
    // segment. Handlers run one at a time, so route state needs no lock of
    // its own. A later route for the same method and pattern replaces the
    // earlier one. Unknown paths answer 404 {"errors":[{"id":"not_found"}]}.
    void route(const QString& method, const QString& pattern, Handler handler);

    // Faults, matched by method and pattern like routes ("*" for any method).
    void setFault(const QString& method, const QString& pattern, const Fault& fault);
    void clearFaults();
    // Lets the requests held by a fault (Fault::held) be answered, those
    // waiting and those that come until a held fault is set again.
    void releaseHeld();

    // The record of every request, oldest first.
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& method, const QString& pathPattern) const;
    int requestCount() const;
    void clearRequests();

    // The bytes of filler answers (Fault::fillerBytes) handed to the
    // network so far, as sent (compressed ones compressed); a block counts
    // from the moment its write begins, so what a client received never
    // exceeds it.
    qint64 fillerBytesSent() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace standin
