// The stand-in service as a client sees it: recording of what was sent and
// every fault mode, through Qt's own network stack.
#include "standinservice.h"
#include "testmain.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <sys/socket.h>

using namespace standin;

// Starts one service on the loopback address and sends it requests through QNetworkAccessManager,
// or through a bare socket where a broken request is needed. Each test compares two views of the
// same exchange: the reply the client got and the request the service recorded. Faults are set on
// a method and route pattern before the request they should hit. init() clears the records and
// faults between tests, so counts start at zero, while routes stay registered.
class TestStandinService : public QObject
{
    Q_OBJECT

private:
    StandinService service;
    QNetworkAccessManager network;

    // Waits up to ten seconds and hands back the same reply; the caller still owns it. The spy
    // exists before the check, and signals arrive while the event loop runs in wait(), so the end
    // cannot slip between the two. After a timeout the unfinished reply is returned, and it is the
    // caller's checks that fail.
    QNetworkReply* finished(QNetworkReply* reply)
    {
        QSignalSpy spy(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            spy.wait(10000);
        return reply;
    }
    QNetworkRequest request(const QString& pathAndQuery)
    {
        return QNetworkRequest(QUrl(service.url().toString() + pathAndQuery));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        QVERIFY(service.port() > 0);
        QCOMPARE(service.url().host(), QString("127.0.0.1"));
        // The two routes answer with different codes, 200 and 201, so a test can tell from the
        // status that the POST route ran.
        service.route("GET", "/v1/things/{id}", [](const RecordedRequest& r) {
            return Reply::json(QJsonObject{{"id", r.pathParams.value("id")}});
        });
        service.route("POST", "/v1/things", [](const RecordedRequest& r) {
            return Reply::json(QJsonObject{{"echo", r.json()}}, 201);
        });
    }

    void init()
    {
        service.clearRequests();
        service.clearFaults();
    }

    void recordsMethodPathQueryHeadersAndBody()
    {
        QNetworkRequest req = request("/v1/things?a=1&b=x%20y");
        req.setRawHeader("Authorization", "Bearer token-1");
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(finished(network.post(req, R"({"k":"v"})")));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object()["echo"].toObject()["k"].toString(),
                 QString("v"));

        const QList<RecordedRequest> all = service.requests();
        QCOMPARE(all.size(), 1);
        const RecordedRequest& r = all.first();
        QCOMPARE(r.method, QString("POST"));
        QCOMPARE(r.path, QString("/v1/things"));
        // The raw query keeps "%20" as it was sent, while query() gives the decoded blank on the
        // next line.
        QCOMPARE(r.rawQuery, QString("a=1&b=x%20y"));
        QCOMPARE(r.query().queryItemValue("b"), QString("x y"));
        // Sent as "Authorization" and looked up in lower case: the lookup does not depend on the
        // spelling used by the client.
        QCOMPARE(r.header("authorization"), QByteArray("Bearer token-1"));
        QCOMPARE(r.body, QByteArray(R"({"k":"v"})"));
    }

    // A body cut short (the client stopped sending it) is not taken for a
    // whole one: the route does not run and nothing is recorded.
    void bodyCutShortIsNotServed()
    {
        // A bare socket, because QNetworkAccessManager would send a body that matches its
        // Content-Length.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, service.port());
        QVERIFY(socket.waitForConnected(10000));
        // Announces 286 bytes of body but sends 5, the characters {"k": and no more.
        socket.write("POST /v1/things HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Content-Length: 286\r\n\r\n{\"k\":");
        QVERIFY(socket.waitForBytesWritten(10000));
        // Closes just the sending direction, which tells the service that no more is coming. The
        // receiving direction stays open, so an answer could still be read below.
        QCOMPARE(::shutdown(int(socket.socketDescriptor()), SHUT_WR), 0);
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        QVERIFY(closed.wait(20000));
        const QByteArray answer = socket.readAll();
        // Closing without any answer passes too; what must not come is the 201 of the route.
        QVERIFY2(!answer.startsWith("HTTP/1.1 201"), answer.constData());
        QCOMPARE(service.requestCount(), 0);
    }

    void routeCapturesPathSegments()
    {
        std::unique_ptr<QNetworkReply> reply(finished(network.get(request("/v1/things/ab%20c"))));
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object()["id"].toString(), QString("ab c"));
        // Records are picked by the route's pattern, not by the path as sent: "/v1/things/ab%20c"
        // is found under "/v1/things/{id}".
        QCOMPARE(service.requests("GET", "/v1/things/{id}").size(), 1);
        QCOMPARE(service.requests("POST", "/v1/things").size(), 0);
    }

    void unknownPathIsNotFound()
    {
        std::unique_ptr<QNetworkReply> reply(finished(network.get(request("/v1/nothing"))));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        // Qt reports a 404 as this error, so a client that looks at error() instead of the status
        // notices it as well.
        QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError);
    }

    void recordsMultipartParts()
    {
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       R"(form-data; name="file"; filename="capture.jpg")");
        file.setHeader(QNetworkRequest::ContentTypeHeader, "image/jpeg");
        // Holds a line break followed by two dashes, the way a multipart boundary begins. A parser
        // that splits there instead of at the real boundary would cut the file short.
        const QByteArray bytes("\xff\xd8\xff\r\n--not-a-boundary\r\n\x00\x01", 22);
        file.setBody(bytes);
        QHttpPart options;
        options.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="options_json")");
        options.setBody(R"({"math":true})");
        multi->append(file);
        multi->append(options);
        std::unique_ptr<QNetworkReply> reply(finished(network.post(request("/v1/things"), multi)));
        // The reply reads the multipart while sending, so it must live as long as the reply does;
        // as its child it is deleted with it.
        multi->setParent(reply.get());

        const RecordedRequest r = service.requests().first();
        QCOMPARE(r.parts.size(), 2);
        QCOMPARE(r.parts[0].name, QString("file"));
        QCOMPARE(r.parts[0].fileName, QString("capture.jpg"));
        QCOMPARE(r.parts[0].contentType, QByteArray("image/jpeg"));
        QCOMPARE(r.parts[0].data, bytes);
        // Checked first, since the next line dereferences the result.
        QVERIFY(r.part("options_json"));
        QCOMPARE(r.part("options_json")->data, QByteArray(R"({"math":true})"));
    }

    void statusFaultAnswersWithErrorIds()
    {
        // In order: the status, the error ids, a field left empty here, the delay in milliseconds,
        // whether to drop the connection, and how many requests it applies to.
        service.setFault("GET", "/v1/things/{id}", Fault{429, {"rate_limit", "other"}, {}, 0, false, 1});
        std::unique_ptr<QNetworkReply> faulty(finished(network.get(request("/v1/things/1"))));
        QCOMPARE(faulty->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 429);
        const QJsonArray errors = QJsonDocument::fromJson(faulty->readAll()).object()["errors"].toArray();
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors[0].toObject()["id"].toString(), QString("rate_limit"));

        // The fault was for one request only.
        std::unique_ptr<QNetworkReply> normal(finished(network.get(request("/v1/things/1"))));
        QCOMPARE(normal->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // A request answered by a fault is recorded like a normal one, so both count.
        QCOMPARE(service.requestCount(), 2);
    }

    void delayFaultHoldsTheReply()
    {
        // Status 0 leaves the route's own answer in place, so the reply comes late but still
        // carries id 2. The "*" covers any method.
        service.setFault("*", "/v1/things/{id}", Fault{0, {}, {}, 300, false, -1});
        QElapsedTimer timer;
        // Started before the request is sent, so the whole 300 ms hold falls within the measured
        // time.
        timer.start();
        std::unique_ptr<QNetworkReply> reply(finished(network.get(request("/v1/things/2"))));
        QVERIFY(timer.elapsed() >= 300);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object()["id"].toString(), QString("2"));
    }

    // A held request is answered once released, and only then; others of
    // the route meanwhile are answered at once.
    void heldFaultWaitsForTheRelease()
    {
        Fault held;
        held.held = true;
        held.times = 1;
        service.setFault("GET", "/v1/things/{id}", held);
        // Not passed through finished(), which would wait for an answer that is held until
        // releaseHeld().
        std::unique_ptr<QNetworkReply> first(network.get(request("/v1/things/4")));
        // The fault applies to one request. Waiting until the first is recorded makes sure that it
        // takes the fault, and not the second one, which might otherwise overtake it.
        QTRY_COMPARE(service.requestCount(), 1);
        std::unique_ptr<QNetworkReply> second(finished(network.get(request("/v1/things/5"))));
        QCOMPARE(second->error(), QNetworkReply::NoError);
        QVERIFY(!first->isFinished());
        service.releaseHeld();
        finished(first.get());
        QCOMPARE(first->error(), QNetworkReply::NoError);
        QCOMPARE(QJsonDocument::fromJson(first->readAll()).object()["id"].toString(), QString("4"));
    }

    void droppedConnectionIsANetworkError()
    {
        service.setFault("GET", "/v1/things/{id}", Fault{0, {}, {}, 0, true, 1});
        std::unique_ptr<QNetworkReply> reply(finished(network.get(request("/v1/things/3"))));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        // The request had arrived and was recorded before the connection was dropped.
        QCOMPARE(service.requests().size(), 1);
    }

    void streamedReplyArrivesInChunks()
    {
        // init() does not remove routes, so this one has a path of its own and does not affect the
        // other tests.
        service.route("GET", "/v1/stream", [](const RecordedRequest&) {
            Reply reply;
            reply.contentType = "text/event-stream";
            reply.chunks = {"data: one\n\n", "data: two\n\n"};
            reply.chunkIntervalMs = 100;
            return reply;
        });
        std::unique_ptr<QNetworkReply> reply(network.get(request("/v1/stream")));
        QByteArray received;
        int reads = 0;
        // Connected before the event loop runs again, so that no chunk is missed. Each signal
        // takes what has arrived so far and counts as one read.
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
            received += reply->readAll();
            ++reads;
        });
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        // Picks up anything that came in after the last readyRead.
        received += reply->readAll();
        QCOMPARE(received, QByteArray("data: one\n\ndata: two\n\n"));
        // The two chunks are 100 ms apart. A service that gathered them into one write could
        // deliver the same 22 bytes in a single read, which the comparison above would not notice.
        QVERIFY(reads >= 2);
    }
};

VELQUOR_TEST_MAIN(TestStandinService)
#include "tst_standinservice.moc"
