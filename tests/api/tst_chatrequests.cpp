// The chat requests against the stand-in service: the question's body and
// headers, the answer's event stream however it is split into chunks (one
// emission per text event, bad events skipped, one final emission), the
// limit endings of the stream, and clearing the chat.
#include "clearchathistoryrequest.h"
#include "requesttestkit.h"
#include "sendmessagerequest.h"
#include "sendmessageresult.h"
#include "testmain.h"
#include "vuzarecords.h"
#include "vuzaroutes.h"

#include <QNetworkReply>

using namespace VelquorAPI;
using requesttestkit::idsOf;
using requesttestkit::LogCapture;

namespace {

QStringList logLinesStartingWith(const QString& start)
{
    QStringList lines;
    for (const QString& line : LogCapture::lines()) {
        // Comparing the start lets a caller pass just a class tag to get that class's lines, or
        // the tag and the message without the part that varies.
        if (line.startsWith(start))
            lines.append(line);
    }
    return lines;
}

// Builds one server-sent event: the field name, one blank, the JSON on a single line and the empty
// line that ends the event. QJsonObject sorts its keys, so textEvent("A") starts with data:
// {"generative":{"data":"A","type":"text"}}, which the rows that cut an event at a byte offset
// depend on.
QByteArray textEvent(const QString& text)
{
    const QJsonObject generative{{"type", "text"}, {"data", text}};
    // The compact form matters: indented JSON holds line feeds, and its later lines would arrive
    // without the field name in front.
    return "data: " + QJsonDocument(QJsonObject{{"generative", generative}}).toJson(QJsonDocument::Compact) +
           "\n\n";
}

// A reply whose stream the test feeds chunk by chunk: each push arrives as
// one readyRead, exactly as split.
class FakeStreamReply : public QNetworkReply
{
public:
    FakeStreamReply()
    {
        // QNetworkReply keeps this setter protected, so it takes a subclass to give a reply a
        // status without a real exchange.
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        // Unbuffered stops QIODevice from reading ahead into a buffer of its own, so pending holds
        // just what the request has not taken yet.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Sender and receiver live in one thread, so the connected slot runs inside the emit and is
    // done with this chunk before push() returns. Bytes the slot leaves unread stay in pending, in
    // front of the next chunk.
    void push(const QByteArray& chunk)
    {
        pending.append(chunk);
        emit readyRead();
    }

    void end()
    {
        // The state is set before the signal, so a slot that asks isFinished() already gets true.
        setFinished(true);
        emit finished();
    }

    // QNetworkReply declares this pure virtual, so it needs a body; there is no transfer here to
    // stop.
    void abort() override {}
    bool isSequential() const override { return true; }
    // The base class counts the bytes in QIODevice's own buffer, such as those put back after a
    // peek, so the sum covers both places.
    qint64 bytesAvailable() const override { return pending.size() + QIODevice::bytesAvailable(); }
    // The base class looks for a line end in its own buffer alone, so pending has to be searched
    // as well.
    bool canReadLine() const override { return pending.contains('\n') || QIODevice::canReadLine(); }

protected:
    // Hands out at most maxSize bytes and drops them from the front: with 5 pending and 3 asked
    // for, 3 are copied and 2 remain. With nothing pending it returns 0, which on a sequential
    // device means no data for now, where -1 would mean the end.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 size = qMin<qint64>(maxSize, pending.size());
        memcpy(data, pending.constData(), size_t(size));
        pending.remove(0, int(size));
        return size;
    }

private:
    QByteArray pending;
};

// The id of the one record initTestCase() stores; a question about another id finds no record.
const QString kVuzaId = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9");

} // namespace

// Qt Test calls initTestCase() once and init() before each test and each data row; a slot named
// like a test with _data at the end supplies that test's rows.
class TestChatRequests : public QObject
{
    Q_OBJECT

private:
    // Members are built in the order they are declared, and the references below bind to parts of
    // the kit, so it has to stay first.
    requesttestkit::Standin kit;
    standin::ServiceState& state = kit.state;
    standin::StandinService& service = kit.service;
    QNetworkAccessManager& network = kit.network;
    const QString& token = kit.token;

    // Asks and collects every emission until the final one (completed or
    // failed), which is the last of the list.
    QList<std::shared_ptr<SendMessageResult>> ask(const QString& vuzaId, const QString& query)
    {
        SendMessageRequest request(&network, token);
        // The results are shared pointers and outlive the request, which is destroyed when this
        // function returns.
        QList<std::shared_ptr<SendMessageResult>> results;
        bool ended = false;
        connect(&request, &Request::finished, this, [&](ResultPtr result) {
            // A result of another type becomes null here. It is still stored and ends the wait, so
            // callers look for nullptr before they use the entries.
            auto typed = std::dynamic_pointer_cast<SendMessageResult>(result);
            results.append(typed);
            ended = ended || !typed || typed->isCompleted() || typed->isError();
        });
        // The content is the same text as in the stored record, and questionAndGrowingAnswer()
        // expects it back as vuza_content.
        request.exec(vuzaId, "\\( x^{2} \\)", query);
        // qWaitFor() keeps the event loop running while it waits. The null added on a timeout
        // makes an unfinished answer visible, where a merely shorter list could pass for a good
        // one.
        if (!QTest::qWaitFor([&] { return ended; }, 10000))
            results.append(nullptr);
        // Lets work that is already queued run while the request still exists, so a stray emission
        // after the final one lands in the list and upsets the callers' counts.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return results;
    }

    // The chat route answers with these chunks instead.
    void scriptStream(const QList<QByteArray>& chunks)
    {
        // The chunks are captured by value because the handler runs later, when the argument of
        // this call is gone.
        service.route("POST", "/v4/vuza-chat", [chunks](const standin::RecordedRequest&) {
            standin::Reply reply;
            reply.contentType = "text/event-stream";
            reply.chunks = chunks;
            // The pause helps the chunks reach the client apart. Five chunks span about 4 x 80 =
            // 320 ms, which the wait in deletedMidStream() is measured against.
            reply.chunkIntervalMs = 80;
            return reply;
        });
    }

    // Returns a copy made while the guard is held, so the caller can read it without the lock. An
    // unknown record gives an empty list just as a cleared chat does, so a test for emptiness
    // first has to know that the record had a chat.
    QList<QJsonObject> chatOf(const QString& id)
    {
        auto guard = state.lock();
        standin::VuzaRecords::Entry* entry = state.area<standin::VuzaRecords>().find(kit.account.id, id);
        return entry ? entry->chat : QList<QJsonObject>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(kit.start());
        {
            // The inner block limits how long the lock is held: it is released before the first
            // test asks the service anything.
            auto guard = state.lock();
            standin::VuzaRecords::Entry entry;
            entry.accountId = kit.account.id;
            entry.vuza = QJsonObject{{"id", kVuzaId}, {"status", "completed"}, {"text", "\\( x^{2} \\)"}};
            entry.completed = entry.vuza;
            // Stored once for the whole run. The tests use this record after init() has called
            // kit.reset(), so it has to survive that reset.
            state.area<standin::VuzaRecords>().entries.insert(kVuzaId, entry);
        }
    }

    void init()
    {
        kit.reset();
        standin::registerChatRoutes(service, state); // undoes a scripted stream
    }

    void questionAndGrowingAnswer()
    {
        const auto results = ask(kVuzaId, "What is this?");
        // Three is the least that gives two growing answers to compare and a final one.
        QVERIFY(results.size() >= 3);
        QVERIFY(!results.contains(nullptr));

        const standin::RecordedRequest sent = service.requests().last();
        QCOMPARE(sent.method, QString("POST"));
        QCOMPARE(sent.path, QString("/v4/vuza-chat"));
        QCOMPARE(sent.header("authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(sent.header("accept"), QByteArray("text/event-stream"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.header("user-agent"), QByteArray("Velquor Quillon Windows App v03.00.0160"));
        QVERIFY(sent.body.contains("\n    ")); // the indented form
        // Comparing parsed objects leaves key order and blanks out of it, while an extra or
        // missing member still fails.
        QCOMPARE(sent.json(),
                 (QJsonObject{
                     {"query", "What is this?"}, {"vuza_id", kVuzaId}, {"vuza_content", "\\( x^{2} \\)"}}));

        // Each event replaces the answer with a longer one; the last
        // emission is the completed answer.
        for (int i = 0; i + 1 < results.size(); ++i) {
            QVERIFY(!results[i]->isCompleted());
            QVERIFY(!results[i]->isError());
            QVERIFY(!results[i]->failed);
            if (i > 0) {
                // Starting with the previous text shows that nothing already given is taken back;
                // being longer shows that an unchanged answer is not emitted twice.
                QVERIFY(results[i]->text.startsWith(results[i - 1]->text));
                QVERIFY(results[i]->text.size() > results[i - 1]->text.size());
            }
        }
        const auto final = results.last();
        QVERIFY(final->isCompleted());
        QVERIFY(!final->isError());
        // The final emission brings no new text: it repeats the answer before it and adds the
        // completed state.
        QCOMPARE(final->text, results[results.size() - 2]->text);
        QVERIFY(final->text.contains("What is this?"));
        // An empty log means that no event of this stream was skipped as bad.
        QVERIFY(logLinesStartingWith("[SendMessageRequest]").isEmpty());

        // The service kept the exchange.
        const QList<QJsonObject> chat = chatOf(kVuzaId);
        // Counting exactly one exchange relies on the record's chat being empty when the test
        // starts.
        QCOMPARE(chat.size(), 1);
        // The stored answer is JSON kept as a string inside the exchange, so it needs a second
        // parse before its text can be compared.
        const QJsonObject answer =
            QJsonDocument::fromJson(chat.first().value("answer").toString().toUtf8()).object();
        QCOMPARE(answer.value("data").toString(), final->text);
    }

    void unknownVuzaEndsWithANetError()
    {
        const auto results = ask("ffffffffffffffffffffffffffffffff", "Hello?");
        QCOMPARE(results.size(), 1);
        // The null check is needed because a timed-out ask() can also return a list of one entry,
        // a null one, which passes the count above.
        QVERIFY(results.first() && results.first()->netError.isError());
        QVERIFY(!results.first()->isCompleted());
        QCOMPARE(logLinesStartingWith("[SendMessageRequest] Net error:").size(), 1);
    }

    // The stream however it arrives: `texts` are the emitted answers before
    // the final one, whose text is the last of them.
    void streamChunks_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("warnings");

        QTest::newRow("one event a chunk")
            << QList<QByteArray>{textEvent("A"), textEvent("A b"), textEvent("A b c")}
            << QStringList{"A", "A b", "A b c"} << QStringList();
        // Events that arrive together give one emission with the newest text, so "One" is not
        // expected on its own.
        QTest::newRow("two events in one chunk")
            << QList<QByteArray>{textEvent("One") + textEvent("One two"), textEvent("One two three")}
            << QStringList{"One two", "One two three"} << QStringList();
        const QByteArray whole = textEvent("Split answer");
        // The 17 bytes of the first chunk are data: {"generativ and the next 9 are e":{"data, so
        // both cuts fall inside the JSON and no chunk but the last completes a line.
        QTest::newRow("a line split between chunks")
            << QList<QByteArray>{whole.left(17), whole.mid(17, 9), whole.mid(26)}
            << QStringList{"Split answer"} << QStringList();
        // The prefix with its blank is 6 bytes. It closes the first chunk, and mid(6) supplies the
        // rest of that line in the second.
        QTest::newRow("split after the prefix")
            << QList<QByteArray>{textEvent("First") + "data: ", whole.mid(6)}
            << QStringList{"First", "Split answer"} << QStringList();
        // Lines that start with a colon are comments, and the event and id fields carry no answer;
        // they pass without a warning. The second chunk holds no data, so it adds no emission.
        QTest::newRow("names, comments and blank lines")
            << QList<QByteArray>{": keep-alive\n\nevent: message\nid: 7\n" + textEvent("Named"),
                                 "\n\n: done\n\n"}
            << QStringList{"Named"} << QStringList();
        QTest::newRow("CRLF line ends") << QList<QByteArray>{textEvent("Crlf").replace("\n", "\r\n")}
                                        << QStringList{"Crlf"} << QStringList();
        // Five of the seven events are bad, each in its own way, and each costs one warning but no
        // emission. The array [1, 2] is valid JSON, yet it is reported as a parse failure because
        // it is not an object. The warnings quote the data without its field name.
        QTest::newRow("bad events skipped")
            << QList<QByteArray>{textEvent("Good"),
                                 "data: {\"generative\": {\"type\": \"te\n\n",
                                 "data: {\"other\": 1}\n\n",
                                 "data: {\"generative\": {\"type\": \"image\", \"data\": \"x.png\"}}\n\n",
                                 "data: {\"generative\": {\"type\": \"text\", \"data\": 5}}\n\n",
                                 "data: [1, 2]\n\n",
                                 textEvent("Good again")}
            << QStringList{"Good", "Good again"}
            << QStringList{
                   "[SendMessageRequest] Failed to parse json: {\"generative\": {\"type\": \"te",
                   "[SendMessageRequest] Invalid json body: {\"other\": 1}",
                   "[SendMessageRequest] Answer type is not supported: {\"generative\": {\"type\": "
                   "\"image\", "
                   "\"data\": \"x.png\"}}",
                   "[SendMessageRequest] Answer text field is not correct: {\"generative\": {\"type\": "
                   "\"text\", \"data\": 5}}",
                   "[SendMessageRequest] Failed to parse json: [1, 2]"};
        // With no text event the completed result is the sole emission, and its text is empty.
        QTest::newRow("no text at all")
            << QList<QByteArray>{": nothing\n\n"} << QStringList() << QStringList();
        // What is left unread when the stream ends still counts as an event: it gives its own
        // emission before the completed one.
        QTest::newRow("last event without its line end")
            << QList<QByteArray>{textEvent("Kept"),
                                 "data: {\"generative\": {\"type\": \"text\", \"data\": \"Also read\"}}"}
            << QStringList{"Kept", "Also read"} << QStringList();
        // chopped(1) removes the second of the two line feeds: the data line has ended, but the
        // empty line that closes the event is missing.
        QTest::newRow("last event without its blank line")
            << QList<QByteArray>{textEvent("Kept"), textEvent("Ended").chopped(1)}
            << QStringList{"Kept", "Ended"} << QStringList();
        // The event stream format makes the blank after the colon optional. The replacement
        // touches just the field name, since the compact JSON writes its own "data" member without
        // a blank after the colon.
        QTest::newRow("no blank after the colon")
            << QList<QByteArray>{QByteArray(textEvent("Tight")).replace("data: ", "data:")}
            << QStringList{"Tight"} << QStringList();
        QTest::newRow("bare CR line ends") << QList<QByteArray>{textEvent("Cr").replace("\n", "\r")}
                                           << QStringList{"Cr"} << QStringList();
        // The first chunk ends in a CR whose LF opens the second. "One" has to come out on the CR
        // alone: if it were held back until the LF, both events would fall into the second chunk
        // and just "Two" would be emitted.
        QTest::newRow("CR LF split between chunks")
            << QList<QByteArray>{textEvent("One").replace("\n", "\r\n").chopped(1), "\n" + textEvent("Two")}
            << QStringList{"One", "Two"} << QStringList();
        // Several data lines of one event are joined with a line feed, which is allowed between
        // JSON tokens, so the two halves parse as one object.
        QTest::newRow("data over several lines")
            << QList<QByteArray>{"data: {\"generative\":\ndata: {\"type\": \"text\", \"data\": \"Joined\"}}\n\n"}
            << QStringList{"Joined"} << QStringList();
    }

    void streamChunks()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, warnings);
        SendMessageRequest request(&network, token);
        QList<std::shared_ptr<SendMessageResult>> results;
        connect(&request, &Request::finished, this, [&](ResultPtr result) {
            results.append(std::dynamic_pointer_cast<SendMessageResult>(result));
        });
        auto* reply = new FakeStreamReply;
        // The slots find the reply through the signal's sender, so they are connected and not
        // called. Connecting by name goes through the meta-object and needs no access to the slots
        // from here.
        connect(reply, SIGNAL(readyRead()), &request, SLOT(streamReceived()));
        connect(reply, SIGNAL(finished()), &request, SLOT(streamFinished()));
        for (const QByteArray& chunk : chunks)
            reply->push(chunk);
        // The signals run directly in this thread, so the list is complete when end() returns and
        // no event loop is needed.
        reply->end();

        QVERIFY(!results.contains(nullptr));
        // One emission for each expected text and one final one; checking the count first keeps
        // the indexing below within the list.
        QCOMPARE(results.size(), texts.size() + 1);
        QStringList emitted;
        for (int i = 0; i < texts.size(); ++i) {
            emitted.append(results[i]->text);
            QVERIFY(!results[i]->isCompleted() && !results[i]->isError());
        }
        QCOMPARE(emitted, texts);
        QVERIFY(results.last()->isCompleted());
        QVERIFY(!results.last()->isError());
        QCOMPARE(results.last()->text, texts.isEmpty() ? QString() : texts.last());
        // The whole list is compared, so the order of the warnings counts, and a row without
        // warnings also proves that nothing was logged.
        QCOMPARE(logLinesStartingWith("[SendMessageRequest]"), warnings);
    }

    // The same through the network: events sent one by one by the
    // stand-in, each on its own.
    void streamOverTheNetwork()
    {
        scriptStream({textEvent("A") + textEvent("A b"), textEvent("A b c")});
        const auto results = ask(kVuzaId, "Q");
        QVERIFY(!results.contains(nullptr));
        // The network may join the two chunks, which would leave one growing answer and the final
        // one, so the count is a lower bound and the texts are checked from the end.
        QVERIFY(results.size() >= 2);
        QCOMPARE(results[results.size() - 2]->text, QString("A b c"));
        QVERIFY(results.last()->isCompleted());
        QCOMPARE(results.last()->text, QString("A b c"));
    }

    // How a refused question ends: one emission with the network error and
    // the limit error or the service's message.
    void limitEndings_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("apiErrors");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("log");

        // Builds the service's error body with one entry for each id. The rows choose compact or
        // indented output to show that the layout makes no difference.
        auto errors = [](const QStringList& ids, QJsonDocument::JsonFormat format = QJsonDocument::Compact) {
            QJsonArray list;
            for (const QString& id : ids)
                list.append(QJsonObject{{"id", id}, {"message", "about " + id}});
            return QJsonDocument(QJsonObject{{"errors", list}}).toJson(format);
        };
        // The log says 429 although the status is 402: the line follows from the rate limit id in
        // the body, not from the status itself.
        QTest::newRow("402 rate limit") << 402 << errors({"too_many_requests_day"}, QJsonDocument::Compact)
                                        << QStringList{"too_many_requests_day"} << ""
                                        << "Found 429.";
        QTest::newRow("402 indented body")
            << 402 << errors({"too_many_requests_month"}, QJsonDocument::Indented)
            << QStringList{"too_many_requests_month"} << ""
            << "Found 429.";
        // Two entries are sent and the first is kept; the second would be a limit id in its own
        // right under 403.
        QTest::newRow("429 first only")
            << 429 << errors({"too_many_requests_minute", "vuza_max_limit"}, QJsonDocument::Compact)
            << QStringList{"too_many_requests_minute"} << ""
            << "Found 429.";
        QTest::newRow("403 max limit") << 403 << errors({"vuza_max_limit"}, QJsonDocument::Indented)
                                       << QStringList{"vuza_max_limit"} << ""
                                       << "Found 403.";
        QTest::newRow("403 delinquent")
            << 403 << errors({"delinquent_user"}, QJsonDocument::Compact) << QStringList() << ""
            << "Net error:";
        // The same id that counts as a limit under 403 is not kept under 402: status and id have
        // to fit together.
        QTest::newRow("402 max limit")
            << 402 << errors({"vuza_max_limit"}, QJsonDocument::Compact) << QStringList() << ""
            << "Net error:";
        QTest::newRow("403 message") << 403 << QByteArray("{\n  \"message\": \"Upgrade to keep chatting\"\n}")
                                     << QStringList() << "Upgrade to keep chatting"
                                     << "Net error:";
        // An empty error list is treated like none, so the message beside it is used.
        QTest::newRow("429 empty list, message")
            << 429 << QByteArray(R"({"errors": [], "message": "Slow down"})") << QStringList() << "Slow down"
            << "Net error:";
        // The 500 answer has a message too, but it is not taken over, unlike those of 403 and 429.
        QTest::newRow("500 message ignored")
            << 500 << QByteArray(R"({"message": "Broken"})") << QStringList() << ""
            << "Net error:";
    }

    void limitEndings()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, apiErrors);
        QFETCH(QString, message);
        QFETCH(QString, log);
        standin::Fault fault;
        fault.status = status;
        fault.body = body;
        // The rows differ in blanks and line feeds, so the body has to go out just as it is
        // written there.
        fault.exactBody = true;
        service.setFault("POST", "/v4/vuza-chat", fault);
        const auto results = ask(kVuzaId, "Q");
        QCoreApplication::processEvents();
        QCOMPARE(results.size(), 1);
        const auto result = results.first();
        QVERIFY(result);
        QVERIFY(result->netError.isError());
        QVERIFY(result->isError());
        QVERIFY(!result->isCompleted());
        QCOMPARE(idsOf(result->apiErrors), apiErrors);
        QCOMPARE(result->message, message);
        QVERIFY(result->text.isEmpty());
        // On a failure this prints the captured log, which shows the line that came in place of
        // the expected one.
        QVERIFY2(!logLinesStartingWith("[SendMessageRequest] " + log).isEmpty(),
                 qPrintable(LogCapture::lines().join('\n')));
        // The error body is never taken for events.
        QVERIFY(logLinesStartingWith("[SendMessageRequest] Failed to parse json:").isEmpty());
    }

    void droppedStreamKeepsNoCompletion()
    {
        standin::Fault fault;
        fault.dropConnection = true;
        service.setFault("POST", "/v4/vuza-chat", fault);
        const auto results = ask(kVuzaId, "Q");
        // The number of emissions is left open; what counts is that the last one is an error and
        // not a completed answer.
        QVERIFY(!results.isEmpty() && results.last());
        QVERIFY(results.last()->netError.isError());
        QVERIFY(!results.last()->isCompleted());
    }

    // Deleting the request mid-stream ends the stream: the reply goes with
    // it and nothing more arrives.
    void deletedMidStream()
    {
        scriptStream({textEvent("1"), textEvent("1 2"), textEvent("1 2 3"), textEvent("1 2 3 4"),
                      textEvent("1 2 3 4 5")});
        auto* request = new SendMessageRequest(&network, token);
        int emissions = 0;
        connect(request, &Request::finished, this, [&] { ++emissions; });
        request->exec(kVuzaId, "content", "Q");
        // The reply is a child of the request as soon as exec() returns. QPointer turns null when
        // the reply is destroyed, so the check right after the delete shows that it went at once
        // and not at some later turn of the event loop.
        QPointer<QNetworkReply> reply = request->findChild<QNetworkReply*>();
        QVERIFY(reply);
        QTRY_VERIFY(emissions >= 1);
        // Read directly before the delete, with no event processing between, so the number cannot
        // grow unnoticed.
        const int seen = emissions;
        delete request;
        QVERIFY(reply.isNull());
        // The stream would have sent its remaining events by now.
        QTimer past;
        past.setSingleShot(true);
        // wait() runs the event loop for the 500 ms, which gives a leftover part of the stream, at
        // most about 320 ms long, its chance to arrive.
        QSignalSpy passed(&past, &QTimer::timeout);
        past.start(500);
        QVERIFY(passed.wait(5000));
        QCOMPARE(emissions, seen);
    }

    void invalidSender()
    {
        SendMessageRequest request(&network, token);
        QSignalSpy spy(&request, &Request::finished);
        // Invoked this way the slot has no sender. While receiving, that gives just a log line; at
        // the end of the stream, one result is still emitted, so whoever waits for finished gets
        // its signal.
        QVERIFY(QMetaObject::invokeMethod(&request, "streamReceived"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(QMetaObject::invokeMethod(&request, "streamFinished"));
        QCOMPARE(spy.count(), 1);
        const auto result =
            std::dynamic_pointer_cast<SendMessageResult>(spy.first().first().value<ResultPtr>());
        QVERIFY(result && !result->isCompleted() && !result->isError());
        QCOMPARE(LogCapture::lines(),
                 (QStringList{"[SendMessageRequest] Invalid sender", "[SendMessageRequest] Invalid sender"}));
    }

    void sendMessageResultTests()
    {
        SendMessageResult result;
        QVERIFY(!result.isError());
        QVERIFY(!result.isCompleted());
        // Each flag is tried on its own: failed alone makes an error, done alone a completed
        // result, and a network error makes an error even while done is still set.
        result.failed = true;
        QVERIFY(result.isError());
        result.failed = false;
        result.done = true;
        QVERIFY(result.isCompleted());
        result.netError = NetError{2, "closed"};
        QVERIFY(result.isError());
    }

    void clearChat()
    {
        // The chat is filled first, because an empty chat after the request proves nothing unless
        // there was something to clear.
        QVERIFY(!ask(kVuzaId, "Keep this?").isEmpty());
        QVERIFY(!chatOf(kVuzaId).isEmpty());
        ClearChatHistoryRequest request(&network, token);
        QCOMPARE(request.className(), QString("ClearChatHistoryRequest"));
        QSignalSpy progress(&request, &ClearChatHistoryRequest::progress);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(kVuzaId);
        QVERIFY(spy.wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
        // Clearing reports no progress, although the class has the signal.
        QCOMPARE(progress.count(), 0);
        QVERIFY(!spy.first().first().value<ResultPtr>()->isError());
        QVERIFY(chatOf(kVuzaId).isEmpty());
        const standin::RecordedRequest sent = service.requests().last();
        QCOMPARE(sent.method, QString("DELETE"));
        QCOMPARE(sent.path, "/v4/vuzas/" + kVuzaId + "/chat");
        QCOMPARE(sent.header("authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(sent.header("user-agent"), QByteArray("Velquor Quillon Windows App v03.00.0160"));
    }

    void clearChatReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("netError");
        QTest::addColumn<QStringList>("apiErrors");
        QTest::addColumn<QString>("log");
        const QByteArray two = R"({"errors":[{"id":"a","message":"A"},{"id":"b","message":"B"}]})";
        QTest::newRow("ok") << 200 << QByteArray(R"({"success":true})") << false << QStringList()
                            << QString();
        // Errors can come with status 200: the result is then an error through its entries while
        // netError stays unset.
        QTest::newRow("errors") << 200 << two << false << QStringList{"a", "b"} << "Received error:";
        // An empty body is logged as a parse failure, yet the result is not an error: with status
        // 200 the clearing counts as done.
        QTest::newRow("empty body") << 200 << QByteArray() << false << QStringList()
                                    << "Failed to parse json:";
        // The same body is kept in full under 403 and dropped under 404, where just the network
        // error remains.
        QTest::newRow("403 keeps all") << 403 << two << true << QStringList{"a", "b"} << "Net error:";
        QTest::newRow("404") << 404 << two << true << QStringList() << "Net error:";
    }

    void clearChatReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, netError);
        QFETCH(QStringList, apiErrors);
        QFETCH(QString, log);
        standin::Fault fault;
        fault.status = status;
        fault.body = body;
        fault.exactBody = true;
        // The fault is set for the route's pattern, which the path built from kVuzaId matches.
        service.setFault("DELETE", "/v4/vuzas/{id}/chat", fault);
        ClearChatHistoryRequest request(&network, token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(kVuzaId);
        QVERIFY(spy.wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
        const ResultPtr result = spy.first().first().value<ResultPtr>();
        QCOMPARE(result->netError.isError(), netError);
        QCOMPARE(idsOf(result->apiErrors), apiErrors);
        // The request fails in exactly two ways, through the network error or through entries in
        // the body.
        QCOMPARE(result->isError(), netError || !apiErrors.isEmpty());
        if (!log.isEmpty())
            QVERIFY(!logLinesStartingWith("[ClearChatHistoryRequest] " + log).isEmpty());
    }

    void clearUnknownVuza()
    {
        ClearChatHistoryRequest request(&network, token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec("ffffffffffffffffffffffffffffffff");
        QVERIFY(spy.wait(10000));
        QVERIFY(spy.first().first().value<ResultPtr>()->netError.isError());
    }
};

// The Q_OBJECT class is declared in this source file and not in a header, so the moc output is
// included after it.
VELQUOR_TEST_MAIN(TestChatRequests)
#include "tst_chatrequests.moc"
