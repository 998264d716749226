/*
 * Runs an HTTP server on the loopback address that records each request it serves and answers it
 * from registered routes, or as an injected fault dictates. The library's worker threads all end
 * up in Private::serve, which finds the route, records the request, takes a matching fault, and
 * then builds and sends the reply. Routes, faults and recorded requests share one mutex, handlers
 * run one at a time under another, and held requests wait on a condition variable. Reply bodies
 * are sent by callbacks that run after serve has returned, so they own copies of their data.
 */
#include "standinservice.h"

#include "filleranswer.h"

#include <httplib.h>

#include <QJsonArray>
#include <QRegularExpression>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace standin {

namespace {

// Turns a path pattern into an anchored expression with one named group for each placeholder.
// "/v1/pdfs/{id}" matches "/v1/pdfs/abc" with id "abc", but neither "/v1/pdfs/" nor
// "/v1/pdfs/abc/pages", since a group needs at least one character and stops at "/".
QRegularExpression patternToRegex(const QString& pattern)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QString regex;
    int last = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const auto match = it.next();
        // The text between placeholders is escaped, so a "." in a pattern matches only a dot.
        regex += QRegularExpression::escape(pattern.mid(last, match.capturedStart() - last));
        regex += QStringLiteral("(?<%1>[^/]+)").arg(match.captured(1));
        last = match.capturedEnd();
    }
    regex += QRegularExpression::escape(pattern.mid(last));
    return QRegularExpression(QStringLiteral("^%1$").arg(regex));
}

// The bytes as a gzip stream.
QByteArray gzipped(const QByteArray& data)
{
    z_stream stream{};
    // Adding 16 to the window bits (15, the largest window) makes zlib write a gzip header and
    // trailer instead of its own.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // Room for the worst case, so that a single deflate call with Z_FINISH can complete the
    // stream. Anything but Z_STREAM_END gives an empty result.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

// Sends the first half of the reply, then closes the connection (see
// Fault::cutHalfway). A streamed reply goes as one body, as a proxy that
// gathers it passes it on.
void sendHalf(const Reply& reply, const httplib::Request& req, httplib::Response& res)
{
    res.status = reply.status;
    res.set_header("Connection", "close");
    for (const auto& header : reply.headers)
        res.set_header(header.first.toStdString(), header.second.toStdString());
    const QByteArray body = reply.chunks.isEmpty() ? reply.body : reply.chunks.join();
    // Compression comes before the cut, so a client that accepts gzip gets a truncated gzip
    // stream, not a complete stream of half the text.
    const bool gzip = QByteArray::fromStdString(req.get_header_value("Accept-Encoding")).contains("gzip");
    const QByteArray whole = gzip ? gzipped(body) : body;
    if (gzip)
        res.set_header("Content-Encoding", "gzip");
    const QByteArray sent = whole.left(whole.size() / 2);
    // The full length is announced but only half is written: for 101 bytes the client is promised
    // 101 and gets 50. That mismatch is how it can tell that the reply was cut.
    res.set_content_provider(size_t(whole.size()), reply.contentType.toStdString(),
                             [sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0 && !sent.isEmpty())
                                     sink.write(sent.constData(), size_t(sent.size()));
                                 return false; // abandons the rest
                             });
}

// Sends the reply with no length and no chunks: its end is the end of the
// connection, so a client can't tell a cut from an end (see
// Fault::unframed). `half`: closed after the first half.
void sendUnframed(const Reply& reply, bool half, httplib::Response& res)
{
    res.status = reply.status;
    res.set_header("Connection", "close");
    for (const auto& header : reply.headers)
        res.set_header(header.first.toStdString(), header.second.toStdString());
    const QByteArray body = reply.chunks.isEmpty() ? reply.body : reply.chunks.join();
    const QByteArray sent = half ? body.left(body.size() / 2) : body;
    // Given no length, the library sends none, and "Connection: close" makes the closing mark the
    // end. The callback reports success even for half a body, so the cut looks like a normal end.
    res.set_content_provider(reply.contentType.toStdString(), [sent](size_t offset, httplib::DataSink& sink) {
        if (offset == 0 && !sent.isEmpty())
            sink.write(sent.constData(), size_t(sent.size()));
        sink.done();
        return true;
    });
}

// A registered route. Method and pattern text together identify it; the expression is compiled
// once, when it is added.
struct Route
{
    QString method;
    QString pattern;
    QRegularExpression regex;
    StandinService::Handler handler;
};

// A fault waiting for matching requests. Its own copy of the Fault also serves as the counter of
// uses left, which takeFault lowers.
struct FaultEntry
{
    QString method;
    QString pattern;
    QRegularExpression regex;
    Fault fault;
};

} // namespace

// Gives the first part with that name, or nullptr. The pointer leads into this request's own list,
// so it must not be used after the request is gone.
const RecordedPart* RecordedRequest::part(const QString& name) const
{
    for (const RecordedPart& p : parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

Reply Reply::json(const QJsonObject& object, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

Reply Reply::json(const QJsonArray& array, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return reply;
}

// Builds the error list with messages made from the ids: "not_found" gets the message "Not
// found.".
Reply Reply::errors(int status, const QStringList& errorIds)
{
    QJsonArray list;
    for (const QString& id : errorIds) {
        QString message = id;
        message.replace(QLatin1Char('_'), QLatin1Char(' '));
        // An empty id has no first character to change.
        if (!message.isEmpty())
            message[0] = message[0].toUpper();
        list.append(QJsonObject{{"id", id}, {"message", message + QLatin1Char('.')}});
    }
    return json(QJsonObject{{"errors", list}}, status);
}

Reply Reply::error(int status, const QString& errorId, const QString& message)
{
    const QJsonObject entry{{"id", errorId}, {"message", message}};
    return json(QJsonObject{{"errors", QJsonArray{entry}}}, status);
}

Reply Reply::raw(int status, const QByteArray& body, const QByteArray& contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// With neither body nor content type, serve sets no content at all and sends just the status and
// headers.
Reply Reply::empty(int status)
{
    return raw(status, QByteArray(), QByteArray());
}

namespace {

// Connections served at once.
constexpr size_t kWorkers = 64;
// How long a connection may send nothing while a request is read.
constexpr time_t kReadTimeoutSeconds = 60;

} // namespace

// The server and everything its threads share. The code here takes recordMutex only for short list
// operations and lets go of it before a handler runs or a request waits, so a handler may itself
// call methods such as requests() or route().
struct StandinService::Private
{
    httplib::Server server;
    std::thread thread;
    quint16 port = 0;

    mutable std::mutex recordMutex; // requests, routes and faults
    std::mutex handlerMutex;        // one handler at a time
    QList<RecordedRequest> requests;
    QList<Route> routes;
    QList<FaultEntry> faults;
    std::atomic<qint64> fillerSent{0};
    // Held requests wait until released (Fault::held).
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    // One flag for all held faults: setting a held fault closes it, and release() opens it for
    // every waiting request.
    bool holdReleased = true;

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            holdReleased = true;
        }
        holdChanged.notify_all();
    }

    void serve(const QString& method, const httplib::Request& req, httplib::Response& res,
               const QByteArray& body, const QList<RecordedPart>& parts);
    bool takeFault(const QString& method, const QString& path, Fault* fault);
    bool findRoute(const QString& method, const QString& path, Handler* handler,
                   QMap<QString, QString>* params) const;
};

// Finds the oldest fault that fits the request; the method "*" fits all methods. At most one fault
// is taken per request, so several for the same path are used up in the order they were set.
bool StandinService::Private::takeFault(const QString& method, const QString& path, Fault* fault)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    for (int i = 0; i < faults.size(); ++i) {
        FaultEntry& entry = faults[i];
        if ((entry.method != QLatin1String("*") && entry.method != method) || !entry.regex.match(path).hasMatch())
            continue;
        *fault = entry.fault;
        // With times 2 the entry serves two requests and is then removed; with 0 or less it stays
        // until clearFaults(). The copy for the caller is made first, because removal ends the
        // entry's life.
        if (entry.fault.times > 0 && --entry.fault.times == 0)
            faults.removeAt(i);
        return true;
    }
    return false;
}

// Looks for the first route, in order of registration, that fits method and path. The handler is
// copied out so that the caller can run it after the lock is released. When nothing fits, both
// outputs stay untouched.
bool StandinService::Private::findRoute(const QString& method, const QString& path, Handler* handler,
                                        QMap<QString, QString>* params) const
{
    std::lock_guard<std::mutex> lock(recordMutex);
    for (const Route& route : routes) {
        if (route.method != method)
            continue;
        const auto match = route.regex.match(path);
        if (!match.hasMatch())
            continue;
        // The list of group names has an empty entry for the whole match and for unnamed groups.
        // Decoding happens after matching, so "a%2Fb" is one segment and reaches the handler as
        // "a/b".
        for (const QString& name : route.regex.namedCaptureGroups()) {
            if (!name.isEmpty())
                params->insert(name, QUrl::fromPercentEncoding(match.captured(name).toUtf8()));
        }
        *handler = route.handler;
        return true;
    }
    return false;
}

// Takes one request from recording to reply. The fault effects are checked in a fixed order:
// delay, hold, dropped connection, replaced answer, filler, unframed, cut, and slowed body. Those
// up to the dropped connection come before the handler, so a dropped request never reaches it.
void StandinService::Private::serve(const QString& method, const httplib::Request& req, httplib::Response& res,
                                    const QByteArray& body, const QList<RecordedPart>& parts)
{
    RecordedRequest recorded;
    recorded.method = method;
    // Routes see the path as sent: a percent-encoded "/" stays inside its
    // segment, and each "{name}" capture is decoded once.
    const QByteArray target = QByteArray::fromStdString(req.target);
    // The target "/v1/pdfs?page=2" gives the path "/v1/pdfs" and the raw query "page=2", without
    // the "?".
    const int question = target.indexOf('?');
    recorded.path = QString::fromLatin1(question >= 0 ? target.left(question) : target);
    if (question >= 0)
        recorded.rawQuery = QString::fromLatin1(target.mid(question + 1));
    // Header names are case-insensitive in HTTP; storing them in lower case gives every lookup one
    // spelling, such as "authorization" in ServiceState::bearerToken.
    for (const auto& header : req.headers)
        recorded.headers.insert(QByteArray::fromStdString(header.first).toLower(),
                                QByteArray::fromStdString(header.second));
    recorded.body = body;
    recorded.parts = parts;

    Handler handler;
    // Looked up before the request is recorded, so that the record includes the path parameters.
    const bool routed = findRoute(method, recorded.path, &handler, &recorded.pathParams);
    {
        // Recorded before any delay, hold or handler: a test can see that a held request has
        // arrived, and requests without a route are recorded too.
        std::lock_guard<std::mutex> lock(recordMutex);
        requests.append(recorded);
    }

    Fault fault;
    const bool faulty = takeFault(method, recorded.path, &fault);
    if (faulty && fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    if (faulty && fault.held) {
        std::unique_lock<std::mutex> lock(holdMutex);
        // The condition is tested before waiting and after each wake-up, so a release that came
        // earlier isn't missed and a spurious wake-up doesn't let the request through.
        holdChanged.wait(lock, [this] { return holdReleased; });
    }

    if (faulty && fault.dropConnection) {
        res.set_header("Connection", "close");
        // Promises 1024 bytes, writes 11 and gives up, so the client sees a connection that broke
        // inside the body.
        res.set_content_provider(
            1024, "application/json",
            [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("{\"partial\":", 11);
                return false; // abandons the reply half-way
            });
        return;
    }

    Reply reply;
    // A fault with a status takes the handler's place, so the request changes nothing in the
    // service's state. With exactBody even an empty body is sent as it is; otherwise an empty body
    // means an error list made from errorIds.
    if (faulty && fault.status != 0) {
        if (fault.exactBody)
            reply = Reply::raw(fault.status, fault.body, fault.body.isEmpty() ? QByteArray() : "application/json");
        else
            reply = fault.body.isEmpty() ? Reply::errors(fault.status, fault.errorIds)
                                         : Reply::raw(fault.status, fault.body, "application/json");
    } else if (routed) {
        // Handlers may change shared state, so they run one after another although many
        // connections are served at once. Delays and holds are over by now and don't block other
        // handlers.
        std::lock_guard<std::mutex> lock(handlerMutex);
        reply = handler(recorded);
    } else {
        reply = Reply::errors(404, {QStringLiteral("not_found")});
    }

    // From here on the reply exists and any handler has run, so its effects remain whatever
    // happens to the reply on its way out. Filler keeps only the status and content type.
    if (faulty && fault.fillerBytes > 0) {
        sendFiller(res, reply.status, reply.contentType, fault.fillerBytes, fault.fillerGzip, &fillerSent);
        return;
    }

    // Tested before the plain cut because sendUnframed does its own halving when both are set.
    if (faulty && fault.unframed) {
        sendUnframed(reply, fault.cutHalfway, res);
        return;
    }

    if (faulty && fault.cutHalfway) {
        sendHalf(reply, req, res);
        return;
    }

    // Makes a two-chunk reply with a pause in the middle: 5 bytes go out as 2, then 3 after
    // holdMs. Replies that already have chunks keep their own timing, and a body under 2 bytes
    // can't be split.
    if (faulty && fault.holdMs > 0 && reply.chunks.isEmpty() && reply.body.size() >= 2) {
        const int half = reply.body.size() / 2;
        reply.chunks = {reply.body.left(half), reply.body.mid(half)};
        reply.chunkIntervalMs = fault.holdMs;
        reply.body.clear();
    }

    res.status = reply.status;
    for (const auto& header : reply.headers)
        res.set_header(header.first.toStdString(), header.second.toStdString());
    if (!reply.chunks.isEmpty()) {
        // The callback runs after serve has returned and the reply is gone, so it captures copies.
        const QList<QByteArray> chunks = reply.chunks;
        const int interval = reply.chunkIntervalMs;
        res.set_chunked_content_provider(reply.contentType.toStdString(),
                                         [chunks, interval](size_t, httplib::DataSink& sink) {
                                             for (int i = 0; i < chunks.size(); ++i) {
                                                 // The pause falls between chunks only; the first
                                                 // goes out at once.
                                                 if (i > 0 && interval > 0)
                                                     std::this_thread::sleep_for(
                                                         std::chrono::milliseconds(interval));
                                                 // A failed write means that the client is no longer
                                                 // reading, so the remaining chunks and pauses are
                                                 // skipped.
                                                 if (!sink.write(chunks[i].constData(), chunks[i].size()))
                                                     return false;
                                             }
                                             sink.done();
                                             return true;
                                         });
        return;
    }
    // A content type with an empty body still sets content; only when both are empty is it left
    // out.
    if (!reply.body.isEmpty() || !reply.contentType.isEmpty())
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
}

StandinService::StandinService()
    : d(new Private)
{
    // Makes the handler for methods that carry a body. It reads the body through the library's
    // content reader, so it knows whether everything arrived before serve is called.
    auto withBody = [this](const char* method) {
        return [this, method](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
            QByteArray body;
            QList<RecordedPart> parts;
            bool whole = false;
            if (req.is_multipart_form_data()) {
                // The server parses multipart bodies itself; keep each part
                // as it arrives.
                whole = reader(
                    [&parts](const httplib::MultipartFormData& file) {
                        // Called once at the start of each part, before its data. The data
                        // callback below may come several times per part and appends to the newest
                        // one.
                        RecordedPart part;
                        part.name = QString::fromStdString(file.name);
                        part.fileName = QString::fromStdString(file.filename);
                        part.contentType = QByteArray::fromStdString(file.content_type);
                        parts.append(part);
                        return true;
                    },
                    [&parts](const char* data, size_t length) {
                        if (parts.isEmpty())
                            return false;
                        parts.last().data.append(data, int(length));
                        return true;
                    });
            } else {
                whole = reader([&body](const char* data, size_t length) {
                    body.append(data, int(length));
                    return true;
                });
            }
            // A body that did not arrive whole (the client went away, or
            // sent nothing for longer than the read timeout) is no request:
            // it is neither served nor recorded.
            if (!whole) {
                res.status = 408;
                return;
            }
            d->serve(QString::fromLatin1(method), req, res, body, parts);
        };
    };
    auto withoutBody = [this](const char* method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) {
            d->serve(QString::fromLatin1(method), req, res, QByteArray::fromStdString(req.body), {});
        };
    };
    // Every path goes to serve, which does its own matching. Paths without a route are therefore
    // recorded and get the service's 404 answer instead of the library's.
    d->server.Get(".*", withoutBody("GET"));
    d->server.Delete(".*", withoutBody("DELETE"));
    d->server.Post(".*", withBody("POST"));
    d->server.Put(".*", withBody("PUT"));
    d->server.Patch(".*", withBody("PATCH"));
    // 512 MiB, or 536870912 bytes, is the largest request body accepted.
    d->server.set_payload_max_length(512u * 1024u * 1024u);
    // A program on a busy machine may send a body seconds after its
    // headers (its GUI thread hands the body over): the library's five
    // seconds would cut it off where the service waits on.
    d->server.set_read_timeout(kReadTimeoutSeconds, 0);
    // Each connection the program keeps open holds one of the library's
    // workers until it closes; the program opens more than its default
    // few, and a request on a connection that waits for a worker would be
    // served, and recorded, seconds after it was sent. Like the real
    // service, this one serves every connection at once.
    d->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
}

// Stopping joins the server thread; destroying a std::thread that is still joinable would end the
// program.
StandinService::~StandinService()
{
    stop();
}

// Binds to the loopback address and begins serving on a thread of its own. Port 0 picks a free
// port, which port() and url() then report. While the service runs, another call returns true and
// ignores the port it is given; a port that can't be bound gives false.
bool StandinService::start(quint16 port)
{
    if (d->thread.joinable())
        return true;
    // The library's default also sets SO_REUSEPORT, which would let a
    // stand-in asking for a given port share it with one listening there.
    d->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    int bound = -1;
    if (port == 0)
        bound = d->server.bind_to_any_port("127.0.0.1");
    else
        bound = d->server.bind_to_port("127.0.0.1", port) ? port : -1;
    // Binding happens on the caller's thread, so a failure can be returned and the port is known
    // before the server thread exists.
    if (bound <= 0)
        return false;
    d->port = quint16(bound);
    // Set when the loop has ended, so the wait below also finishes if listening fails at once and
    // is_running() never turns true. Shared ownership keeps the flag alive for the thread after
    // this function returns.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    d->thread = std::thread([this, ended] {
        d->server.listen_after_bind();
        *ended = true;
    });
    // The server's stop() only ends a loop that has begun: one asked for
    // before the thread got there would be missed, and the loop would run
    // on for good. Whoever reads the address may stop the service at once.
    while (!d->server.is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Ends serving and waits for the server thread. It does nothing when the service isn't running, so
// the destructor may call it after an explicit stop.
void StandinService::stop()
{
    if (!d->thread.joinable())
        return;
    // Must come before the join: a held request occupies a worker until it is released, and the
    // server thread can't finish while a worker is blocked.
    d->release();
    d->server.stop();
    d->thread.join();
}

quint16 StandinService::port() const
{
    // Stays 0 until a start has succeeded.
    return d->port;
}

QUrl StandinService::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->port));
}

void StandinService::route(const QString& method, const QString& pattern, Handler handler)
{
    std::lock_guard<std::mutex> lock(d->recordMutex);
    // A known method and pattern keeps its place in the list and only changes its handler, so a
    // test can override a route without altering which one matches first.
    for (Route& route : d->routes) {
        if (route.method == method && route.pattern == pattern) {
            route.handler = std::move(handler);
            return;
        }
    }
    d->routes.append(Route{method, pattern, patternToRegex(pattern), std::move(handler)});
}

void StandinService::setFault(const QString& method, const QString& pattern, const Fault& fault)
{
    // The gate closes before the fault is listed; the other way round, a request could take the
    // fault and pass while the gate was still open. The inner scope ends the first lock before the
    // second is taken.
    if (fault.held) {
        std::lock_guard<std::mutex> lock(d->holdMutex);
        d->holdReleased = false;
    }
    std::lock_guard<std::mutex> lock(d->recordMutex);
    d->faults.append(FaultEntry{method, pattern, patternToRegex(pattern), fault});
}

void StandinService::clearFaults()
{
    {
        // The faults go first, then the waiting requests are let on. A request that has already
        // taken its fault keeps its copy and still shows the remaining effects.
        std::lock_guard<std::mutex> lock(d->recordMutex);
        d->faults.clear();
    }
    d->release();
}

void StandinService::releaseHeld()
{
    d->release();
}

QList<RecordedRequest> StandinService::requests() const
{
    // Returns a copy taken under the lock, so the caller can go through it while further requests
    // arrive.
    std::lock_guard<std::mutex> lock(d->recordMutex);
    return d->requests;
}

// Filters by exact method and by a pattern in the same "{name}" syntax as routes. It works on a
// snapshot, so the lock isn't held while matching; the query string plays no part.
QList<RecordedRequest> StandinService::requests(const QString& method, const QString& pathPattern) const
{
    const QRegularExpression regex = patternToRegex(pathPattern);
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests()) {
        if (request.method == method && regex.match(request.path).hasMatch())
            matching.append(request);
    }
    return matching;
}

int StandinService::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->recordMutex);
    return d->requests.size();
}

void StandinService::clearRequests()
{
    // Forgets the recorded requests only; routes, faults and the filler count stay.
    std::lock_guard<std::mutex> lock(d->recordMutex);
    d->requests.clear();
}

qint64 StandinService::fillerBytesSent() const
{
    // The counter is atomic, so it can be read without a lock while a reply is still being sent.
    return d->fillerSent.load();
}

} // namespace standin
