// The service JSON sender and the event log against the stand-in service:
// the failure objects, the hosts, the thread hop, batching by count and by
// time, batches kept with the token they were queued under, the waiting
// shutdown flush, feedback and the server-side settings, and the token of
// the running sign-in whatever happens to the settings file under it.
//
// No address override is set here: the manager below sends every request to
// the stand-in and keeps the address the application meant.
#include "apihandler.h"
#include "clientreports.h"
#include "crashreportclient.h"
#include "provider.h"
#include "serveraddresses.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinservice.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QNetworkInterface>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>

namespace {

class RedirectingManager : public QNetworkAccessManager
{
public:
    // Has to be set before the first request, since its scheme, host and port replace the original
    // ones even when they are empty.
    QUrl target;
    // Addresses as the application built them, in sending order. The list is cleared with the
    // recorded requests, so first() is the first request of the running case.
    QList<QUrl> meant;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override
    {
        meant.append(original.url());
        // The copy keeps the headers and attributes of the original, so authorization, user agent
        // and content type can be checked on arrival.
        QNetworkRequest request(original);
        QUrl url = original.url();
        url.setScheme(target.scheme());
        url.setHost(target.host());
        url.setPort(target.port());
        request.setUrl(url);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// What the callbacks of one send saw.
struct Outcome
{
    // Counters instead of flags, so that a second answer to the same call is noticed: settle()
    // accepts a total of exactly one.
    int successes = 0;
    int failures = 0;
    QJsonDocument document;
    QJsonObject failure;
    // The thread the last callback ran on; null until one has run.
    QThread* thread = nullptr;
};

QStringList warnings;
// Needed because Qt calls a message handler on whichever thread logs, and some cases log from
// workers.
QMutex warningsMutex;
QtMessageHandler previousHandler = nullptr;

// Keeps messages of every type, not just warnings, and passes only fatal ones on. The inner block
// ends the lock first, so the earlier handler does not run with the mutex held.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker locker(&warningsMutex);
        warnings.append(message);
    }
    if (previousHandler && type == QtFatalMsg)
        previousHandler(type, context, message);
}

// Writes the saved sign-in straight into the settings file, as another
// start in the same home (or a person with an editor) may do while the
// program runs; not through the program's settings code.
bool rewriteSavedSignIn(const QString& email, const QString& token)
{
    // Replaces the whole file, so other saved settings are lost until the caller puts them back.
    // With an email the section gets one AuthInfo line of email, comma and token; with an empty
    // email only the section header is written, which is how a removed sign-in looks.
    QFile file(QSettings().fileName());
    // Also when nothing has written a setting yet in this home.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray line = email.isEmpty() ? QByteArray() : "AuthInfo=" + email.toUtf8() + ", " + token.toUtf8() + "\n";
    // The header alone is 10 bytes, so a removed sign-in also counts as written. The local QFile
    // closes on return, which flushes the text before the caller reads the file again.
    return file.write("[General]\n" + line) > 0;
}

} // namespace

// The slots run in the order they are declared, with init() before every case and every data row.
class TestAPIHandler : public QObject
{
    Q_OBJECT

private:
    // Declared before the service, and so destroyed after it, because the registered routes work
    // on this state.
    standin::ServiceState state;
    standin::StandinService service;
    RedirectingManager network;
    // Read by the availability check that initTestCase() installs, so changing it takes effect at
    // the next call that asks.
    bool networkUp = true;
    standin::Account alice;
    standin::Account bob;
    QString aliceToken;
    QString bobToken;

    // Returns at once, usually before there is an answer; pass the result to settle(). Both
    // callbacks hold the outcome by shared pointer, so an answer that comes after the caller has
    // let go of it still writes to live memory.
    std::shared_ptr<Outcome> send(const QString& api, const QString& method, const QJsonObject& body = {})
    {
        auto outcome = std::make_shared<Outcome>();
        APIHandler::send(
            api, method, body,
            [outcome](QJsonDocument document) {
                ++outcome->successes;
                outcome->document = document;
                outcome->thread = QThread::currentThread();
            },
            [outcome](QJsonObject failure) {
                ++outcome->failures;
                outcome->failure = failure;
                outcome->thread = QThread::currentThread();
            });
        return outcome;
    }

    // Waits up to 10 seconds for the first callback, then handles what is already queued so that a
    // duplicate answer is counted too. False means either no answer or more than one.
    bool settle(const std::shared_ptr<Outcome>& outcome)
    {
        if (!QTest::qWaitFor([&] { return outcome->successes + outcome->failures > 0; }, 10000))
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return outcome->successes + outcome->failures == 1;
    }

    // Entries pile up over the whole run, so callers look at the tail, at a difference in size or
    // for one entry, not at the full list of alice. The guard is held until the returned list is
    // made.
    QList<QJsonObject> storedLogs(const QString& accountId)
    {
        auto guard = state.lock();
        return state.area<standin::ClientReports>().logEntriesOf(accountId);
    }

    // Gives each entry one readable name: a log line goes by its message, anything else by its
    // event. An entry with event "log" and message "a" becomes "a", one with event "b" becomes
    // "b".
    static QStringList eventsOf(const QList<QJsonObject>& entries)
    {
        QStringList names;
        for (const QJsonObject& entry : entries)
            names.append(entry["event"].toString() == "log" ? entry["message"].toString() : entry["event"].toString());
        return names;
    }

    // Starts every case with an empty batch and the given sign-in.
    void signIn(const QString& token)
    {
        VelquorAPI::Provider::instance()->setToken(token);
        APIHandler::sendSimpleEvent("reset"); // adopts the token (sends what was pending)
        // The flush waits for its reply, so the upload of the "reset" event is already recorded
        // when the lists are cleared below. Without the wait it could arrive later and be counted
        // in the case.
        APIHandler::flushLogs();
        service.clearRequests();
        service.clearFaults();
        network.meant.clear();
    }

private slots:
    void initTestCase()
    {
        standin::registerServiceRoutes(service, state);
        // Sends the parsed body back under "echo", which gives the cases a plain successful call
        // and a way to see what arrived.
        service.route("POST", "/v1/echo", [](const standin::RecordedRequest& r) {
            return standin::Reply::json(QJsonObject{{"echo", r.json()}});
        });
        QVERIFY(service.start());
        // Read after start(), when the service has the address it listens on.
        network.target = service.url();
        alice = state.addAccount("alice@example.org", "a");
        bob = state.addAccount("bob@example.org", "b");
        aliceToken = state.issueToken(alice.id);
        bobToken = state.issueToken(bob.id);

        // Called on the main thread before any case starts a worker; a later case expects
        // callbacks on this thread even for calls made elsewhere.
        APIHandler::instance();
        APIHandler::setNetworkAccessManager(&network);
        // The check captures this object, so cleanupTestCase() has to remove it before the object
        // goes away.
        setNetworkAvailabilityCheck([this] { return networkUp; });
        previousHandler = qInstallMessageHandler(captureMessage);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        setNetworkAvailabilityCheck(nullptr);
    }

    void init()
    {
        // Comes before the sign-in because an earlier case may have left the network off, and the
        // sign-in uploads a batch.
        networkUp = true;
        // Undoes the short intervals some cases set, so that the timer does not send a batch in
        // the middle of a case that counts uploads.
        APIHandler::instance()->setFlushInterval(APIHandler::kDefaultFlushIntervalMs);
        signIn(aliceToken);
        // Cleared last, so messages logged during the sign-in do not count against the case.
        QMutexLocker locker(&warningsMutex);
        warnings.clear();
    }

    void failureObjects_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status"); // of an injected fault; -1 none, 0 dropped connection
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("api");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("failureId"); // empty: success
        QTest::addColumn<QString>("message");

        const QString networkText = APIHandler::kNetworkErrorText;
        const QString genericText = APIHandler::kGenericErrorText;
        QTest::newRow("no network") << false << "alice" << -1 << QByteArray() << "/v1/echo" << false
                                    << "network_unreachable" << networkText;
        QTest::newRow("no token") << true << "" << -1 << QByteArray() << "/v1/echo" << false << "token_missing"
                                  << "Token is missing.";
        QTest::newRow("no token, log upload")
            << true << "" << -1 << QByteArray() << "/v1/logs" << false << "token_missing" << "Token is missing.";
        // A failed call's message is for the user: the service's own, else
        // what the status or the broken connection means.
        QTest::newRow("500 with errors") << true << "alice" << 500
                                         << QByteArray(R"({"errors":[{"id":"x","message":"m"}]})") << "/v1/echo"
                                         << true << "network_reply_error" << "m";
        QTest::newRow("500 without errors")
            << true << "alice" << 500 << QByteArray("down") << "/v1/echo" << true << "network_reply_error"
            << "The service ran into an error (HTTP 500). Please try again later.";
        // An empty expected message on a failure row means that only the presence of some text is
        // checked, not its wording.
        QTest::newRow("unknown token") << true << "stale" << -1 << QByteArray() << "/v1/logs" << true
                                       << "network_reply_error" << QString();
        QTest::newRow("dropped") << true << "alice" << 0 << QByteArray() << "/v1/echo" << true
                                 << "network_reply_error"
                                 << "The connection was cut before the service's whole answer arrived. Please try "
                                    "again.";
        // A reply with status 200 whose body is not usable JSON is a failure as well, and it
        // carries the same id as having no network; only the message tells the two apart.
        QTest::newRow("200 empty") << true << "alice" << 200 << QByteArray() << "/v1/echo" << true
                                   << "network_unreachable" << genericText;
        QTest::newRow("200 not json") << true << "alice" << 200 << QByteArray("<html>") << "/v1/echo" << true
                                      << "network_unreachable" << genericText;
        QTest::newRow("200 errors") << true << "alice" << 200
                                    << QByteArray(R"({"errors":[{"id":"first","message":"m","extra":1},)"
                                                  R"({"id":"second","message":"n"}]})")
                                    << "/v1/echo" << true << "first" << "m";
        // An empty error list is no error: the call succeeds and hands over the document.
        QTest::newRow("200 empty errors") << true << "alice" << 200 << QByteArray(R"({"errors":[],"a":1})")
                                          << "/v1/echo" << true << QString() << QString();
        QTest::newRow("200 good") << true << "alice" << -1 << QByteArray() << "/v1/echo" << true << QString()
                                  << QString();
    }

    void failureObjects()
    {
        QFETCH(bool, up);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, api);
        QFETCH(bool, sent);
        QFETCH(QString, failureId);
        QFETCH(QString, message);

        networkUp = up;
        // Rows can only name the token, so "alice" stands for the one issued at the start. Other
        // values are used as they are: empty means signed out, and "stale" was never issued.
        VelquorAPI::Provider::instance()->setToken(token == "alice" ? aliceToken : token);
        // Status -1 injects nothing and the route answers itself. Status 0 drops the connection,
        // and a positive status sends exactly the row's body, even an empty one. The fault applies
        // once, to any method on the path.
        if (status >= 0) {
            standin::Fault fault;
            fault.times = 1;
            fault.dropConnection = status == 0;
            fault.status = status;
            fault.body = body;
            fault.exactBody = status > 0;
            service.setFault("*", api, fault);
        }
        const auto outcome = send(api, "POST", QJsonObject{{"k", "v"}});
        QVERIFY(settle(outcome));
        // Tells a failure found before sending from one that came back: without network or token
        // the service must not see a request.
        QCOMPARE(service.requestCount(), sent ? 1 : 0);
        if (failureId.isEmpty()) {
            QCOMPARE(outcome->successes, 1);
            QVERIFY(!outcome->document.isNull());
            return;
        }
        QCOMPARE(outcome->failures, 1);
        QCOMPARE(outcome->failure["id"].toString(), failureId);
        if (!message.isEmpty())
            QCOMPARE(outcome->failure["message"].toString(), message);
        else
            QVERIFY(!outcome->failure["message"].toString().isEmpty());
        // Comparing the whole object, with its "extra" member, shows that the first entry is
        // handed on as it came and not rebuilt from id and message.
        if (failureId == "first") // the service's own object, unchanged
            QCOMPARE(outcome->failure, (QJsonObject{{"id", "first"}, {"message", "m"}, {"extra", 1}}));
    }

    void hostsHeadersAndBodies_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("mainApi");
        QTest::newRow("logs") << "/v1/logs" << "POST" << true;
        QTest::newRow("events") << "/v1/events" << "POST" << false;
        QTest::newRow("settings get") << "/v1/user/settings" << "GET" << false;
        QTest::newRow("settings patch") << "/v1/user/settings" << "PATCH" << false;
        QTest::newRow("search") << "/v1/search/vuzas" << "POST" << false;
        QTest::newRow("solve") << "/v1/solve" << "POST" << false;
        QTest::newRow("delete") << "/v1/things/1" << "DELETE" << false;
        // Only the exact path "/v1/logs" goes to the main API address; with a query added it no
        // longer matches and takes the gateway like the rest.
        QTest::newRow("logs with query goes to the gateway") << "/v1/logs?x=1" << "POST" << false;
    }

    void hostsHeadersAndBodies()
    {
        QFETCH(QString, api);
        QFETCH(QString, method);
        QFETCH(bool, mainApi);
        const QJsonObject body{{"improve_velquor", true}};
        const auto outcome = send(api, method, body);
        QVERIFY(settle(outcome));
        QCOMPARE(network.meant.size(), 1);
        QCOMPARE(network.meant.first().toString(), (mainApi ? utils::apiUrl() : utils::gatewayUrl()) + api);
        // If both addresses were equal, the host comparison above would pass whichever one was
        // chosen.
        QVERIFY(utils::apiUrl() != utils::gatewayUrl());

        const standin::RecordedRequest request = service.requests().first();
        QCOMPARE(request.method, method);
        QCOMPARE(request.header("authorization"), "Bearer " + aliceToken.toUtf8());
        QCOMPARE(request.header("user-agent"), utils::userAgent().toUtf8());
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        // A GET loses the body it was given, while the other methods, DELETE included, carry it as
        // indented JSON. The comparison is by bytes, so a change of format fails here.
        QCOMPARE(request.body, method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Indented));
    }

    void unsupportedMethodSendsNothing()
    {
        const auto outcome = send("/v1/echo", "PUT");
        // A request sent after it is answered alone: the PUT never went out.
        QVERIFY(settle(send("/v1/echo", "POST")));
        QCOMPARE(service.requestCount(), 1);
        QCOMPARE(service.requests().first().method, QStringLiteral("POST"));
        // The caller of an unsupported method hears nothing at all, neither success nor failure,
        // so code that waits for a callback would wait forever.
        QCOMPARE(outcome->successes + outcome->failures, 0);
    }

    // One "network" breadcrumb per request that goes out; none for a call
    // that fails before sending.
    void breadcrumbPerSend()
    {
        CrashReportOptions options;
        options.databasePath = TestEnvironment::home() + "/crash-db";
        options.release = utils::userAgent();
        options.captureCrashes = false;
        QVERIFY(CrashReportClient::init(options));
        auto crumbs = [] { return CrashReportClient::scope()["breadcrumbs"].toArray(); };
        // Taken after init() and used as a base, so the checks do not depend on the list being
        // empty at the start.
        const int before = crumbs().size();

        // The first call fails for lack of network. The network is then turned back on before the
        // second, so that one fails for lack of a token. Both are answered, yet neither may leave
        // a breadcrumb.
        networkUp = false;
        QVERIFY(settle(send("/v1/echo", "POST")));
        VelquorAPI::Provider::instance()->setToken(QString());
        networkUp = true;
        QVERIFY(settle(send("/v1/echo", "POST")));
        QCOMPARE(crumbs().size(), before);

        VelquorAPI::Provider::instance()->setToken(aliceToken);
        QVERIFY(settle(send("/v1/echo", "POST")));
        QCOMPARE(crumbs().size(), before + 1);
        const QJsonObject crumb = crumbs().last().toObject();
        QCOMPARE(crumb["category"].toString(), QString("network"));
        QCOMPARE(crumb["message"].toString(), QString("POST /v1/echo"));
        CrashReportClient::shutdown();
    }

    void workerThreadCallsRunOnTheGuiThread()
    {
        std::shared_ptr<Outcome> fromWorker;
        QThread* worker = QThread::create([&] { fromWorker = send("/v1/echo", "POST", QJsonObject{{"n", 1}}); });
        worker->start();
        // The main thread is blocked here and handles no events, so the send on the worker has to
        // return without waiting for it. Once wait() returns, the worker has finished and its
        // result can be read without a lock.
        QVERIFY(worker->wait(10000));
        delete worker;
        QVERIFY(settle(fromWorker));
        QCOMPARE(fromWorker->successes, 1);
        QCOMPARE(fromWorker->thread, QCoreApplication::instance()->thread());
        QCOMPARE(fromWorker->document.object()["echo"].toObject()["n"].toInt(), 1);
    }

    void entriesAndTheirShapes()
    {
        APIHandler::sendLog("line one", "info", "");
        APIHandler::sendLog("line two", "error", "details");
        APIHandler::sendEvent("copy_to_clipboard", QJsonObject{{"format", "latex"}, {"delimiter", "$"}});
        APIHandler::sendSimpleEvent("app_start");
        // Taken after queueing and before the flush: a timestamp no later than this belongs to the
        // moment the entry was logged, not to the upload.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        APIHandler::flushLogs();
        QTRY_COMPARE(service.requests("POST", "/v1/logs").size(), 1);
        const QJsonArray logs = service.requests("POST", "/v1/logs").value(0).json()["logs"].toArray();
        QCOMPARE(logs.size(), 4);
        const QJsonObject one = logs[0].toObject();
        // keys() comes back sorted, so the order here says nothing about the order sent. An empty
        // error text leaves out "error_info" altogether, while the second entry has it.
        QCOMPARE(one.keys(), (QStringList{"event", "level", "message", "timestamp"}));
        QCOMPARE(one["event"].toString(), QString("log"));
        QCOMPARE(one["level"].toString(), QString("info"));
        QVERIFY(qint64(one["timestamp"].toDouble()) <= before);
        // The one-minute window also fixes the unit: a time in seconds would be about a thousand
        // times too small and fail.
        QVERIFY(qint64(one["timestamp"].toDouble()) > before - 60000);
        QCOMPARE(logs[1].toObject()["error_info"].toString(), QString("details"));
        QCOMPARE(logs[2].toObject()["data"].toObject(), (QJsonObject{{"format", "latex"}, {"delimiter", "$"}}));
        // A simple event has no "data" member at all, not an empty one.
        QCOMPARE(logs[3].toObject().keys(), (QStringList{"event", "timestamp"}));
    }

    void createVuzaEvent_data()
    {
        QTest::addColumn<QString>("requestId");
        QTest::addColumn<QString>("vuzaId");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("inputType");
        QTest::addColumn<QList<int>>("clocks"); // send, reply, render start, render done
        QTest::addColumn<int>("readBody");
        QTest::addColumn<int>("ocr");
        QTest::addColumn<bool>("queued");
        const QList<int> clocks{100, 350, 400, 475};
        QTest::newRow("complete") << "r1" << "v1" << 200 << "crop" << clocks << 12 << 30 << true;
        QTest::newRow("no server timings") << "r1" << "v1" << 200 << "strokes" << clocks << -1 << -1 << true;
        // Zero is a valid status and a valid clock value; only -1 marks something as missing.
        QTest::newRow("zero everywhere") << "r1" << "v1" << 0 << "crop" << QList<int>{0, 0, 0, 0} << 0 << 0 << true;
        QTest::newRow("status -1") << "r1" << "v1" << -1 << "crop" << clocks << 1 << 1 << false;
        QTest::newRow("no vuza id") << "r1" << "" << 200 << "crop" << clocks << 1 << 1 << false;
        QTest::newRow("no request id") << "" << "v1" << 200 << "crop" << clocks << 1 << 1 << false;
        QTest::newRow("no input type") << "r1" << "v1" << 200 << "" << clocks << 1 << 1 << false;
        QTest::newRow("render not done") << "r1" << "v1" << 200 << "crop" << QList<int>{100, 350, 400, -1} << 1 << 1
                                         << false;
        QTest::newRow("never sent") << "r1" << "v1" << 200 << "crop" << QList<int>{-1, 350, 400, 500} << 1 << 1
                                    << false;
    }

    void createVuzaEvent()
    {
        QFETCH(QString, requestId);
        QFETCH(QString, vuzaId);
        QFETCH(int, status);
        QFETCH(QString, inputType);
        QFETCH(QList<int>, clocks);
        QFETCH(int, readBody);
        QFETCH(int, ocr);
        QFETCH(bool, queued);
        APIHandler::sendCreateVuzaEvent(requestId, vuzaId, status, inputType, clocks[0], clocks[1], clocks[2],
                                        clocks[3], readBody, ocr);
        // An event that was refused leaves the batch empty, and flushing an empty batch sends
        // nothing, so the count of uploads tells whether it was queued.
        APIHandler::flushLogs();
        const QList<standin::RecordedRequest> uploads = service.requests("POST", "/v1/logs");
        QCOMPARE(uploads.size(), queued ? 1 : 0);
        if (!queued)
            return;
        const QJsonObject entry = uploads.first().json()["logs"].toArray().first().toObject();
        QCOMPARE(entry["event"].toString(), QString("create_vuza"));
        QCOMPARE(entry["data"].toObject(), (QJsonObject{{"request_id", requestId},
                                                        {"vuza_id", vuzaId},
                                                        {"status_code", status},
                                                        {"input_type", inputType}}));
        // With clocks 100, 350, 400 and 475 the response took 350 - 100 = 250 and rendering 475 -
        // 400 = 75; the 50 between reply and render start is not reported.
        QJsonObject times{{"vuza_api_response", clocks[1] - clocks[0]}, {"rendering", clocks[3] - clocks[2]}};
        // A server timing of -1 leaves its member out, while 0 is reported as 0.
        if (readBody >= 0)
            times.insert("server_read_request_body", readBody);
        if (ocr >= 0)
            times.insert("server_ocr_api_response", ocr);
        QCOMPARE(entry["time_ms"].toObject(), times);
    }

    void tenEntriesGoAtOnce()
    {
        for (int i = 1; i <= 9; ++i)
            APIHandler::sendLog(QString("entry %1").arg(i), "info", "");
        // Gives an upload that was started too early the chance to show before the count is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(service.requests("POST", "/v1/logs").size(), 0);
        APIHandler::sendLog("entry 10", "info", "");
        QTRY_COMPARE(service.requests("POST", "/v1/logs").size(), 1);
        QCOMPARE(service.requests("POST", "/v1/logs").first().json()["logs"].toArray().size(), 10);
        // Nothing is left for the timer.
        APIHandler::flushLogs();
        QCOMPARE(service.requests("POST", "/v1/logs").size(), 1);
    }

    void batchGoesAfterTheInterval()
    {
        APIHandler::instance()->setFlushInterval(200);
        QElapsedTimer clock;
        // Started before the first entry, so the measured time can be longer than the timer's wait
        // but not shorter.
        clock.start();
        APIHandler::sendLog("a", "info", "");
        APIHandler::sendSimpleEvent("b");
        APIHandler::sendEvent("c", QJsonObject{{"n", 1}});
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("POST", "/v1/logs").size(), 1, 10000);
        // A coarse timer may fire up to 5% early, and the clock counts whole
        // milliseconds (189 ms seen for 200).
        QVERIFY2(clock.elapsed() >= 189, qPrintable(QString::number(clock.elapsed())));
        // Earlier cases have stored entries for alice too, so only the last three are compared,
        // which also checks their order.
        QCOMPARE(eventsOf(storedLogs(alice.id)).mid(eventsOf(storedLogs(alice.id)).size() - 3),
                 (QStringList{"a", "b", "c"}));
    }

    void entriesFromWorkerThreads()
    {
        APIHandler::instance()->setFlushInterval(100);
        const int before = storedLogs(alice.id).size();
        QList<QThread*> workers;
        for (int t = 0; t < 4; ++t) {
            // The number is captured by value because the loop variable changes while the worker
            // runs.
            workers.append(QThread::create([t] {
                for (int i = 0; i < 24; ++i)
                    APIHandler::sendLog(QString("worker %1 line %2").arg(t).arg(i), "info", "");
            }));
            workers.last()->start();
        }
        for (QThread* worker : workers) {
            QVERIFY(worker->wait(10000));
            delete worker;
        }
        // Four workers with 24 lines each make 96. Full batches of ten go at once, and what is
        // left, six if the timer has not fired in between, needs the short interval to go out.
        QTRY_COMPARE_WITH_TIMEOUT(storedLogs(alice.id).size(), before + 96, 10000);
        QMutexLocker locker(&warningsMutex);
        // Qt warns that timers cannot be started or stopped from another thread. Such a line would
        // mean that a worker touched the flush timer directly.
        for (const QString& line : warnings)
            QVERIFY2(!line.contains("Timers"), qPrintable(line));
    }

    // A batch goes out with the token it was queued under: after a switch of
    // user the earlier entries stay the earlier user's.
    void switchOfUserKeepsEntriesApart()
    {
        APIHandler::sendLog("alice 1", "info", "");
        APIHandler::sendSimpleEvent("alice 2");
        VelquorAPI::Provider::instance()->setToken(bobToken);
        APIHandler::sendLog("bob 1", "info", "");

        // There has been no flush yet: queueing an entry under a different token is what sends the
        // earlier batch.
        QTRY_COMPARE(service.requests("POST", "/v1/logs").size(), 1);
        const standin::RecordedRequest aliceBatch = service.requests("POST", "/v1/logs").first();
        QCOMPARE(aliceBatch.header("authorization"), "Bearer " + aliceToken.toUtf8());
        QCOMPARE(eventsOf({aliceBatch.json()["logs"].toArray()[0].toObject(),
                           aliceBatch.json()["logs"].toArray()[1].toObject()}),
                 (QStringList{"alice 1", "alice 2"}));
        QCOMPARE(aliceBatch.json()["logs"].toArray().size(), 2);

        APIHandler::flushLogs();
        const standin::RecordedRequest bobBatch = service.requests("POST", "/v1/logs").last();
        QCOMPARE(bobBatch.header("authorization"), "Bearer " + bobToken.toUtf8());
        QCOMPARE(bobBatch.json()["logs"].toArray().size(), 1);
        // An exact comparison works for bob because each case begins signed in as alice and only
        // this one logs under his token.
        QCOMPARE(eventsOf(storedLogs(bob.id)), QStringList{"bob 1"});
        QVERIFY(!eventsOf(storedLogs(bob.id)).contains("alice 1"));
        QVERIFY(eventsOf(storedLogs(alice.id)).contains("alice 2"));
    }

    // After a sign-out the earlier entries still reach the service under the
    // signed-out user's token; what is logged while signed out is dropped.
    void signOutKeepsTheEarlierBatch()
    {
        APIHandler::sendLog("before sign-out", "info", "");
        VelquorAPI::Provider::instance()->setToken(QString());
        // This call does two things: it finds the token changed and sends the earlier batch, and
        // its own entry is dropped for want of a token.
        APIHandler::sendLog("while signed out", "info", "");
        QTRY_COMPARE(service.requests("POST", "/v1/logs").size(), 1);
        const standin::RecordedRequest batch = service.requests("POST", "/v1/logs").first();
        QCOMPARE(batch.header("authorization"), "Bearer " + aliceToken.toUtf8());
        QVERIFY(eventsOf(storedLogs(alice.id)).contains("before sign-out"));

        APIHandler::flushLogs();
        QCOMPARE(service.requests("POST", "/v1/logs").size(), 1);
        QVERIFY(!eventsOf(storedLogs(alice.id)).contains("while signed out"));
    }

    // The shutdown flush returns only once the reply has been handled, with
    // no event loop running around it.
    void shutdownFlushWaitsForItsReply()
    {
        APIHandler::sendLog("last words", "info", "");
        // Status 0 without a drop leaves the normal answer in place, held back by 300 ms and for
        // one request only.
        service.setFault("POST", "/v1/logs", standin::Fault{0, {}, {}, 300, false, 1});
        QElapsedTimer clock;
        clock.start();
        APIHandler::flushLogs();
        // Nothing here runs an event loop, so a flush that only started the upload would return
        // well before the 300 ms are over.
        QVERIFY(clock.elapsed() >= 300);
        QCOMPARE(service.requests("POST", "/v1/logs").size(), 1);
        QVERIFY(eventsOf(storedLogs(alice.id)).contains("last words"));

        // An empty batch sends nothing and does not wait.
        APIHandler::flushLogs();
        QCOMPARE(service.requests("POST", "/v1/logs").size(), 1);
    }

    void ocrFeedbackBodies_data()
    {
        QTest::addColumn<int>("rating");
        QTest::addColumn<QJsonObject>("category");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject allFalse{{"recognition", false}, {"formatting", false}, {"other", false}};
        const QJsonObject formatting{{"recognition", false}, {"formatting", true}, {"other", false}};
        QTest::newRow("thumbs up") << 1 << QJsonObject() << QString()
                                   << QJsonObject{{"vuza_id", "v9"}, {"ocr_feedback", 1}};
        // A category with nothing checked is left out, and so is an empty comment.
        QTest::newRow("nothing checked") << 0 << allFalse << QString()
                                         << QJsonObject{{"vuza_id", "v9"}, {"ocr_feedback", 0}};
        QTest::newRow("formatting and comment")
            << 0 << formatting << "fraction lost"
            << QJsonObject{{"vuza_id", "v9"}, {"ocr_feedback", 0}, {"mistake_category", formatting},
                           {"comment", "fraction lost"}};
        // Only a JSON true counts as checked. The text "true" does not, so the whole category is
        // left out and just the comment remains.
        QTest::newRow("true as text is not true")
            << 0 << QJsonObject{{"other", "true"}} << "x"
            << QJsonObject{{"vuza_id", "v9"}, {"ocr_feedback", 0}, {"comment", "x"}};
    }

    void ocrFeedbackBodies()
    {
        QFETCH(int, rating);
        QFETCH(QJsonObject, category);
        QFETCH(QString, comment);
        QFETCH(QJsonObject, expected);
        APIHandler::sendOcrFeedback("v9", rating, category, comment);
        QTRY_COMPARE(service.requests("POST", "/v1/user/ocr_feedback").size(), 1);
        QCOMPARE(service.requests("POST", "/v1/user/ocr_feedback").first().json(), expected);
        QCOMPARE(network.meant.first().toString(), utils::gatewayUrl() + "/v1/user/ocr_feedback");
        auto guard = state.lock();
        // The list keeps the feedback of earlier rows, so the last one belongs to this row.
        QCOMPARE(state.area<standin::ClientReports>().ocrFeedback.last().object, expected);
    }

    void improveOcrSetting()
    {
        bool pending = false;
        APIHandler::setImproveOcr(false, &pending);
        QVERIFY(pending);
        // No event has been handled since the call, so the local setting changes at once, without
        // waiting for the service.
        QCOMPARE(settings::kImproveVelquorOCR.value(), false);
        QTRY_VERIFY(!pending);
        QCOMPARE(state.account(alice.id)->settings["improve_velquor"], QJsonValue(false));
        QCOMPARE(service.requests("PATCH", "/v1/user/settings").first().json(),
                 (QJsonObject{{"improve_velquor", false}}));

        // A failure ends the wait too, so whoever waits on the flag goes on;
        // the local setting stays as set. So does a dropped connection.
        service.setFault("PATCH", "/v1/user/settings", standin::Fault{500, {"boom"}, {}, 0, false, 1});
        APIHandler::setImproveOcr(true, &pending);
        QVERIFY(pending);
        QTRY_VERIFY(!pending);
        QCOMPARE(service.requests("PATCH", "/v1/user/settings").size(), 2);
        QCOMPARE(settings::kImproveVelquorOCR.value(), true);
        service.setFault("PATCH", "/v1/user/settings", standin::Fault{0, {}, {}, 0, true, 1});
        APIHandler::setImproveOcr(true, &pending);
        QVERIFY(pending);
        QTRY_VERIFY(!pending);
        QCOMPARE(service.requests("PATCH", "/v1/user/settings").size(), 3);

        // A flag owned by an object that is gone is not written.
        auto* owner = new QObject;
        bool ownedPending = false;
        // The delay leaves time to delete the owner while the request is still under way.
        service.setFault("PATCH", "/v1/user/settings", standin::Fault{0, {}, {}, 200, false, 1});
        APIHandler::setImproveOcr(true, &ownedPending, owner);
        QVERIFY(ownedPending);
        delete owner;
        // The service still holds false from the first call, as the two after it failed. Seeing
        // true therefore proves that this last request got through.
        QTRY_COMPARE(state.account(alice.id)->settings["improve_velquor"], QJsonValue(true));
        QCoreApplication::processEvents();
        // Still true, because the answer found the owner gone and left the flag alone. Code that
        // waits on such a flag must not outlive the owner it passed.
        QVERIFY(ownedPending);
    }

    void fetchUserSettings_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("true") << QByteArray(R"({"improve_velquor": true})") << false << true;
        QTest::newRow("false") << QByteArray(R"({"improve_velquor": false})") << true << false;
        // A valid reply without the member turns the setting off, unlike a failed request, which
        // leaves it as it was.
        QTest::newRow("missing member") << QByteArray(R"({"other": 1})") << true << false;
        QTest::newRow("failure keeps it") << QByteArray() << true << true;
    }

    void fetchUserSettings()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, before);
        QFETCH(bool, after);
        settings::kImproveVelquorOCR.setValue(before);
        if (reply.isEmpty())
            service.setFault("GET", "/v1/user/settings", standin::Fault{503, {"down"}, {}, 0, false, 1});
        else
            service.setFault("GET", "/v1/user/settings", standin::Fault{200, {}, reply, 0, false, 1, true});
        APIHandler::fetchUserSettings();
        QTRY_COMPARE(service.requests("GET", "/v1/user/settings").size(), 1);
        QTRY_COMPARE(settings::kImproveVelquorOCR.value(), after);
        // In the failure row the setting has the expected value from the start, so the check above
        // passes at once. Handling the queued events and checking again catches a late change.
        QCoreApplication::processEvents();
        QCOMPARE(settings::kImproveVelquorOCR.value(), after);
    }

    // Search, solver, events and the log batch are made when they are sent:
    // each carries the token the provider holds for the running sign-in,
    // not what the settings file says by then (another user, or nobody).
    void tokenOfTheRunningSignIn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("otherUser");
        const QList<QPair<QString, QString>> requests{
            {"search", "/v1/search/vuzas"}, {"solver", "/v1/solve"}, {"event", "/v1/events"}, {"log", "/v1/logs"}};
        // Two rows for each of the four paths, eight in all.
        for (const auto& request : requests) {
            QTest::addRow("%s, another user saved", qPrintable(request.first)) << request.second << true;
            QTest::addRow("%s, sign-in removed", qPrintable(request.first)) << request.second << false;
        }
    }

    void tokenOfTheRunningSignIn()
    {
        QFETCH(QString, path);
        QFETCH(bool, otherUser);
        QFile settingsFile(QSettings().fileName());
        // A settings file that does not exist yet is treated as empty.
        const QByteArray saved = settingsFile.open(QIODevice::ReadOnly) ? settingsFile.readAll() : QByteArray();
        settingsFile.close();
        // A failing check returns from the function early, so a plain write at the end would be
        // skipped and later cases would find the changed file.
        const auto restore = qScopeGuard([&] {
            if (settingsFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
                settingsFile.write(saved);
        });

        // Only the file changes; the provider is not told and goes on holding alice's token.
        QVERIFY(rewriteSavedSignIn(otherUser ? bob.email : QString(), bobToken));
        // The change is in the file, for anything that reads it from there.
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        QCOMPARE(settingsFile.readAll().contains(bobToken.toUtf8()), otherUser);
        // Closed again because an open QFile cannot be opened a second time, which the restore
        // needs to do.
        settingsFile.close();

        // Log entries go through the batch, so they need a flush to be sent now; the other paths
        // are sent directly, with one body that has a field for search and one for the solver.
        if (path == "/v1/logs") {
            APIHandler::sendLog("after the change", "info", "");
            APIHandler::flushLogs();
        } else {
            send(path, "POST", QJsonObject{{"query", "x"}, {"latex", "x^2"}});
        }
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("POST", path).size(), 1, 10000);
        QCOMPARE(service.requests("POST", path).first().header("authorization"), "Bearer " + aliceToken.toUtf8());
    }

    void networkCheckDefault()
    {
        // A null check brings back the built-in one, which looks at the machine's interfaces.
        setNetworkAvailabilityCheck(nullptr);
        bool expected = false;
        for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
            // Available means at least one interface that is up, is not loopback and has an
            // address. The expectation is worked out on the spot, so the case holds on machines
            // with and without a network.
            if (i.flags().testFlag(QNetworkInterface::IsUp) && !i.flags().testFlag(QNetworkInterface::IsLoopBack)
                && !i.addressEntries().isEmpty())
                expected = true;
        }
        QCOMPARE(isNetworkAvailable(), expected);
        // Puts the switchable check back, since init() only sets the flag and relies on this being
        // installed.
        setNetworkAvailabilityCheck([this] { return networkUp; });
        networkUp = false;
        QVERIFY(!isNetworkAvailable());
    }
};

VELQUOR_TEST_MAIN(TestAPIHandler)
#include "tst_apihandler.moc"
