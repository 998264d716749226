// The user request against the stand-in service: its headers (the system's
// architecture, the client id), the members it reads, and one resultReady
// followed by one finished for every reply.
#include "clientreports.h"
#include "provider.h"
#include "getuserrequest.h"
#include "requesttestkit.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "testmain.h"

#include <QSysInfo>

using namespace VelquorAPI;
using requesttestkit::idsOf;
using requesttestkit::LogCapture;

// Runs one request object at a time against a service inside the test kit and compares the typed
// result with what the service was told to answer. A case first arranges the service, by changing
// the account or by setting a fault on the route, and then calls ask(), which spins the event loop
// until the reply has been handled. What ask() returns is checked field by field, often together
// with the captured log or the request the service recorded. The kit is shared by the cases, so
// init() resets it before each of them. The last case sends nothing and calls the reply slot
// directly.
class TestGetUserRequest : public QObject
{
    Q_OBJECT

private:
    // Has to stay the first member: the references below bind to parts of it, and members are
    // initialised in the order of their declaration.
    requesttestkit::Standin kit;
    standin::ServiceState& state = kit.state;
    standin::StandinService& service = kit.service;
    QNetworkAccessManager& network = kit.network;
    const standin::Account& account = kit.account;
    const QString& token = kit.token;

    // Sends the request and checks the order and number of its signals;
    // the typed result, or null.
    GetUserResultPtr ask(GetUserRequest& request)
    {
        // The lambdas write to these locals by reference, so pass each request object to ask()
        // once only. After a timeout the caller's QVERIFY returns and destroys the request, which
        // ends the connections.
        QStringList order;
        GetUserResultPtr typed;
        ResultPtr plain;
        connect(&request, &GetUserRequest::resultReady, this, [&](GetUserResultPtr result) {
            order.append("resultReady");
            typed = result;
        });
        connect(&request, &Request::finished, this, [&](ResultPtr result) {
            order.append("finished");
            plain = result;
        });
        // wait() counts only signals that arrive while it waits. A finished emitted inside exec()
        // itself would therefore end in the timeout and a null return, so this also checks that
        // the answer comes asynchronously.
        QSignalSpy spy(&request, &Request::finished);
        request.exec();
        if (!spy.wait(10000))
            return nullptr;
        // Delivers what is still queued, so that a second resultReady or finished would be in the
        // list before it is compared.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Both signals have to carry the same result object, not two equal ones.
        if (order != QStringList{"resultReady", "finished"} || plain != typed)
            return nullptr;
        return typed;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(kit.start());
        // Set once for the whole run. headersAndTheUser() expects this name after init() has run,
        // so kit.reset() has to leave it in place.
        state.updateAccount(account.id, [](standin::Account& a) { a.username = "Ada Lovelace"; });
    }

    void init() { kit.reset(); }

    void headersAndTheUser()
    {
        settings::kClientID.setValue("5f0c1a2e-client");
        state.updateAccount(account.id, [](standin::Account& a) { a.remainingVuzas = 12; });
        GetUserRequest request(&network, token);
        QCOMPARE(request.className(), QString("GetUserRequest"));
        const GetUserResultPtr result = ask(request);
        QVERIFY(result);
        QVERIFY(!result->isError());
        QVERIFY(result->isCompleted());
        QCOMPARE(result->username, QString("Ada Lovelace"));
        QVERIFY(result->hasRemainingVuzas);
        QCOMPARE(result->remainingVuzas, 12);

        const standin::RecordedRequest sent = service.requests().last();
        QCOMPARE(sent.method, QString("GET"));
        QCOMPARE(sent.path, QString("/v1/user"));
        QCOMPARE(sent.header("authorization"), "Bearer " + token.toUtf8());
        // Compared as a whole, platform and version included, so a change in either fails here.
        QCOMPARE(sent.header("user-agent"), QByteArray("Velquor Quillon Windows App v03.00.0160"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.header("client-id"), QByteArray("5f0c1a2e-client"));
        // The system's architecture, as this machine has it.
        const QByteArray architecture =
            QSysInfo::currentCpuArchitecture().contains("64") ? QByteArray("64-bit") : QByteArray("32-bit");
        // The name describes the machine, not the build: "x86_64" and "arm64" contain 64 and give
        // 64-bit, while "i386" gives 32-bit.
        QCOMPARE(sent.header("os-architecture"), architecture);
    }

    void unknownTokenIsANetError()
    {
        GetUserRequest request(&network, "not-a-token");
        const GetUserResultPtr result = ask(request);
        // A refused request still delivers a result object; the failure is inside it, and the
        // user's members keep their empty values.
        QVERIFY(result);
        QVERIFY(result->isError());
        QVERIFY(result->netError.isError());
        QVERIFY(result->username.isEmpty());
        QVERIFY(!result->hasRemainingVuzas);
        QVERIFY(LogCapture::has("[GetUserRequest] Net error:"));
    }

    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("hasRemaining");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<QStringList>("apiErrors");
        QTest::addColumn<bool>("netError");
        QTest::addColumn<QString>("log");

        // Two entries, so that keeping the whole list can be told from keeping only the first.
        const QByteArray errors =
            R"({"errors":[{"id":"a","message":"First"},{"id":"vuza_max_limit","message":"Second"}]})";
        QTest::newRow("both") << 200 << QByteArray(R"({"username":"kim","remaining_vuzas":3})") << "kim"
                              << true << 3 << QStringList() << false << QString();
        QTest::newRow("no remaining") << 200 << QByteArray(R"({"username":"kim"})") << "kim" << false << 0
                                      << QStringList() << false << QString();
        // hasRemaining separates a zero that was sent from a member that was absent; the number is
        // 0 in both rows.
        QTest::newRow("remaining zero") << 200 << QByteArray(R"({"remaining_vuzas":0})") << "" << true << 0
                                        << QStringList() << false << QString();
        // The member's presence alone sets the flag: "many" gives true with the number 0.
        QTest::newRow("remaining not a number") << 200 << QByteArray(R"({"remaining_vuzas":"many"})") << ""
                                                << true << 0 << QStringList() << false << QString();
        QTest::newRow("numeric username") << 200 << QByteArray(R"({"username":42,"remaining_vuzas":1})") << ""
                                          << true << 1 << QStringList() << false << QString();
        // An error list in a 200 answer wins over the fields beside it: "kim" and 3 are not taken,
        // and there is no network error.
        QTest::newRow("errors, no fields")
            << 200
            << QByteArray(R"({"username":"kim","remaining_vuzas":3,"errors":[{"id":"a","message":"m"}]})")
            << "" << false << 0 << QStringList{"a"} << false << "[GetUserRequest] Received error:";
        // Valid JSON, but an array: it is logged as a parse failure, yet the result counts as no
        // error.
        QTest::newRow("not an object") << 200 << QByteArray("[1]") << "" << false << 0 << QStringList()
                                       << false << "[GetUserRequest] Failed to parse json:";
        QTest::newRow("403 keeps every entry")
            << 403 << errors << "" << false << 0 << QStringList{"a", "vuza_max_limit"} << true
            << "[GetUserRequest] Net error:";
        QTest::newRow("429 keeps every entry")
            << 429 << errors << "" << false << 0 << QStringList{"a", "vuza_max_limit"} << true
            << "[GetUserRequest] Net error:";
        // The same body as in the two rows above, but with this status its list is not taken over.
        QTest::newRow("500 keeps none")
            << 500 << errors << "" << false << 0 << QStringList() << true << "[GetUserRequest] Net error:";
    }

    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, username);
        QFETCH(bool, hasRemaining);
        QFETCH(int, remaining);
        QFETCH(QStringList, apiErrors);
        QFETCH(bool, netError);
        QFETCH(QString, log);
        standin::Fault fault;
        fault.status = status;
        fault.body = body;
        fault.exactBody = true;
        service.setFault("GET", "/v1/user", fault);
        GetUserRequest request(&network, token);
        const GetUserResultPtr result = ask(request);
        QVERIFY(result);
        QCOMPARE(result->username, username);
        QCOMPARE(result->hasRemainingVuzas, hasRemaining);
        QCOMPARE(result->remainingVuzas, remaining);
        QCOMPARE(idsOf(result->apiErrors), apiErrors);
        QCOMPARE(result->netError.isError(), netError);
        // Either source is enough. The 200 row with id "a" is an error without a network error,
        // the 500 row is one without ids, and "[1]" has neither.
        QCOMPARE(result->isError(), netError || !apiErrors.isEmpty());
        // An empty column means the log is not checked, not that it has to be empty.
        if (!log.isEmpty())
            QVERIFY2(LogCapture::has(log), qPrintable(LogCapture::lines().join('\n')));
    }

    // A failure the service does not explain also goes to the remote log.
    void unexplainedFailureIsLoggedRemotely()
    {
        standin::Fault fault;
        fault.status = 500;
        fault.body = "{}";
        fault.exactBody = true;
        service.setFault("GET", "/v1/user", fault);
        // The entries are looked up by account id below, so the application's own sign-in is set
        // to the same account and token as the request's.
        utils::setAuthInfo(account.email, token);
        VelquorAPI::Provider::instance()->setToken(token);
        APIHandler::flushLogs(); // nothing of earlier cases stays in the batch
        GetUserRequest request(&network, token);
        QVERIFY(ask(request));
        // Sends the batch now, so that the entry is with the service before the list is read.
        APIHandler::flushLogs();
        auto guard = state.lock();
        const QList<QJsonObject> entries = state.area<standin::ClientReports>().logEntriesOf(account.id);
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.last().value("level").toString(), QString("error"));
    }

    // An answer past the bound of JSON answers is abandoned while it
    // arrives: a network error, one log line that says why, and no member
    // read from it. Below the bound it is read as usual.
    void answerPastItsBoundIsAbandoned_data()
    {
        // The size is that of the padding alone. 12 MB is 12582912 bytes, above the bound of
        // 8388608, and 1 MB is 1048576, well below it.
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("12 MB") << 12 * 1024 * 1024 << true;
        QTest::newRow("1 MB") << 1024 * 1024 << false;
    }

    void answerPastItsBoundIsAbandoned()
    {
        QFETCH(int, size);
        QFETCH(bool, abandoned);
        // The username stands before the padding, so it arrives long before the bound is reached;
        // an empty name below shows that the part received was not used.
        QByteArray body = "{\"username\": \"Big\", \"remaining_vuzas\": 3, \"padding\": \"";
        body += QByteArray(size, 'x') + "\"}";
        kit.answerExactly("GET", "/v1/user", body);
        GetUserRequest request(&network, token);
        const GetUserResultPtr result = ask(request);
        QVERIFY(result);
        QCOMPARE(result->netError.isError(), abandoned);
        QCOMPARE(result->username, abandoned ? QString() : QString("Big"));
        // Checked both ways: the line has to be there for 12 MB and absent for 1 MB.
        QCOMPARE(LogCapture::has("[Reply] The answer from 127.0.0.1 is larger than 8 MB: abandoned after"), abandoned);
        if (abandoned) {
            QCOMPARE(result->netError.code, int(QNetworkReply::UnknownContentError));
            // Giving up on the size must not look like a timeout to callers that treat the two
            // differently.
            QCOMPARE(result->netError.isTimeout(), false);
            QVERIFY(LogCapture::has("[GetUserRequest] Net error: QNetworkReply::UnknownContentError"));
        }
    }

    void invalidSenderAnswersOnceEach()
    {
        GetUserRequest request(&network, token);
        QSignalSpy ready(&request, &GetUserRequest::resultReady);
        QSignalSpy finished(&request, &Request::finished);
        // Called without a reply's signal behind it, the slot has no sender. The call is direct
        // within one thread, so the counts can be read without running the event loop.
        QVERIFY(QMetaObject::invokeMethod(&request, "responseHandler"));
        QCOMPARE(ready.count(), 1);
        QCOMPARE(finished.count(), 1);
        // Compares the whole captured log, so a second line of whatever kind fails the case.
        QCOMPARE(LogCapture::lines(), QStringList{"[GetUserRequest] Invalid sender"});
        const auto result = ready.first().first().value<GetUserResultPtr>();
        QVERIFY(result && !result->isError() && !result->hasRemainingVuzas);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the .moc include below has to stay, or
// its meta-object code is missing at link time.
VELQUOR_TEST_MAIN(TestGetUserRequest)
#include "tst_getuserrequest.moc"
