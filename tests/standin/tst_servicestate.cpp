// The stand-in's shared state (accounts, tokens, area data) and the routes
// of client reports: token checks, validation, what is kept per account, and
// the reply shapes that fault injection gives.
#include "clientreports.h"
#include "routetestkit.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace standin;
using routetestkit::Answer;

namespace {

// A type known only to this test, used to show that the state can hold data for a type it was not
// written for.
struct CountingArea
{
    int hits = 0;
};

} // namespace

// The accounts, tokens, reports and settings live through the whole run; init() resets only faults
// and recorded requests. Tests that add data therefore compare with a count taken beforehand or
// look at the last entry. Two depend on what ran earlier: accountsAndTokens() expects alice's
// default settings, and logsAreKeptPerAccount() compares the full lists, so no other accepted log
// batch may precede it.
class TestServiceState : public QObject
{
    Q_OBJECT

private:
    ServiceState state;
    StandinService service;
    QNetworkAccessManager network;
    // Copies taken when the accounts were added. Later changes to the state do not reach them, so
    // tests use them for the ids and read current values through state.account().
    Account alice;
    Account bob;
    QString aliceToken;
    QString bobToken;

    // A null token sends no Authorization header, while an empty but non-null one would still send
    // "Bearer " with nothing after it. The body is dropped for GET; other methods, POST included,
    // go out as custom requests.
    Answer call(const QByteArray& method, const QString& path, const QString& token, const QByteArray& body = {})
    {
        QNetworkRequest request(QUrl(service.url().toString() + path));
        if (!token.isNull())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return routetestkit::finish(method == "GET" ? network.get(request)
                                                    : network.sendCustomRequest(request, method, body));
    }

    static QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(); }

private slots:
    void initTestCase()
    {
        registerServiceRoutes(service, state);
        QVERIFY(service.start());
        alice = state.addAccount("alice@example.org", "secret-a");
        // Bob is given a username and alice is not, so accountsAndTokens() can check both the
        // given name and the one taken from the mail address.
        bob = state.addAccount("bob@example.org", "secret-b", "Bob");
        aliceToken = state.issueToken(alice.id);
        bobToken = state.issueToken(bob.id);
    }

    // Qt Test runs this before each test function and again before each data row, so a fault that
    // was set but not used up cannot answer a request of the next row.
    void init()
    {
        service.clearFaults();
        service.clearRequests();
    }

    void accountsAndTokens()
    {
        QVERIFY(alice.id != bob.id);
        QCOMPARE(alice.username, QString("alice"));
        QCOMPARE(bob.username, QString("Bob"));
        // Adding a known address again returns the existing account, even with another password.
        QCOMPARE(state.addAccount("alice@example.org", "other").id, alice.id);
        // The lookup by address ignores case.
        QCOMPARE(state.accountByEmail("ALICE@example.org")->id, alice.id);
        QVERIFY(!state.account("account-999"));
        QCOMPARE(alice.settings["improve_velquor"], QJsonValue(true));

        QVERIFY(!aliceToken.isEmpty());
        QVERIFY(aliceToken != bobToken);
        QCOMPARE(state.session(aliceToken)->accountId, alice.id);
        QCOMPARE(state.session(aliceToken)->scope, ServiceState::kUserScope);
        // An unknown account gets no token: issueToken() reports it with an empty string,
        // addToken() with false.
        QVERIFY(state.issueToken("account-999").isEmpty());
        QVERIFY(!state.addToken("x", "account-999"));

        // The change is made to the stored account inside the callback. The member bob keeps its
        // old value, hence the fresh read on the next line.
        QVERIFY(state.updateAccount(bob.id, [](Account& a) { a.remainingVuzas = 3; }));
        QCOMPARE(state.account(bob.id)->remainingVuzas, 3);
        QVERIFY(!state.updateAccount("account-999", [](Account&) {}));

        {
            // The guard covers each access to the area and is released at the closing brace.
            auto guard = state.lock();
            // Each call must return the same object by reference: 0 + 2 + 1 gives 3, whereas a
            // copy or a new object per call would lose the additions.
            state.area<CountingArea>().hits += 2;
            state.area<CountingArea>().hits += 1;
            QCOMPARE(state.area<CountingArea>().hits, 3);
        }
    }

    void tokenChecks_data()
    {
        // The whole header value, scheme included; a null string means that no header is sent.
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("status");
        QTest::newRow("no header") << QString() << 401;
        QTest::newRow("not bearer") << "Basic abc" << 401;
        QTest::newRow("unknown token") << "Bearer nobody" << 401;
        QTest::newRow("empty bearer") << "Bearer " << 401;
        // This token exists and belongs to alice, so it is refused for its scope, not for being
        // unknown.
        QTest::newRow("other scope") << "Bearer mfa-step-token" << 401;
        // One operand must be a QString, because two plain literals cannot be joined with +.
        QTest::newRow("valid") << "Bearer " + QString("alice-fixed") << 200;
    }

    void tokenChecks()
    {
        QFETCH(QString, header);
        QFETCH(int, status);
        // Fixed token names let the table above spell them out, which the strings from
        // issueToken() would not. They are added again for each row.
        state.addToken("mfa-step-token", alice.id, "mfa");
        state.addToken("alice-fixed", alice.id);
        // Reading and changing settings must apply the same check. In the valid row the empty
        // object sent by PATCH is accepted and changes nothing that later tests rely on.
        for (const QByteArray& method : {QByteArray("GET"), QByteArray("PATCH")}) {
            QNetworkRequest request(QUrl(service.url().toString() + "/v1/user/settings"));
            if (!header.isNull())
                request.setRawHeader("Authorization", header.toUtf8());
            std::unique_ptr<QNetworkReply> reply(
                method == "GET" ? network.get(request) : network.sendCustomRequest(request, method, "{}"));
            QSignalSpy spy(reply.get(), &QNetworkReply::finished);
            // The reply may already be finished when the spy is attached; the spy would then see
            // no signal and wait() would run its full ten seconds, so isFinished() is asked first.
            QVERIFY(reply->isFinished() || spy.wait(10000));
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
            const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
            QVERIFY(!body.isEmpty());
            if (status == 401) {
                const QJsonObject error = body["errors"].toArray().first().toObject();
                QCOMPARE(error["id"].toString(), QString("unauthorized"));
                QVERIFY(!error["message"].toString().isEmpty());
            }
        }
    }

    // Uses a token of its own, so that aliceToken stays valid for the other tests. The first
    // request proves that the token worked, so the 401 after it comes from the revocation.
    void revokedTokenIsRefused()
    {
        const QString token = state.issueToken(alice.id);
        QCOMPARE(call("GET", "/v1/user/settings", token).status, 200);
        state.revokeToken(token);
        QCOMPARE(call("GET", "/v1/user/settings", token).status, 401);
    }

    void logsAreKeptPerAccount()
    {
        // The timestamps are written as doubles because they do not fit a 32-bit int; they are
        // whole numbers below 2 to the power 53, so they compare exactly after the trip through
        // JSON.
        const QJsonObject line{{"timestamp", 1700000000000.0}, {"event", "log"}, {"message", "m"}, {"level", "info"}};
        const QJsonObject warning{{"timestamp", 1700000000000.0}, {"event", "log"}, {"message", "w"}, {"level", "warn"}};
        // An event other than "log" needs neither message nor level.
        const QJsonObject event{{"timestamp", 1700000000001.0}, {"event", "app_start"}};
        Answer answer = call("POST", "/v1/logs", aliceToken, json({{"logs", QJsonArray{line, warning, event}}}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json()["received"].toInt(), 3);
        answer = call("POST", "/v1/logs", bobToken, json({{"logs", QJsonArray{event}}}));
        QCOMPARE(answer.status, 200);

        // Taken only after both replies are in, and held to the end because reports refers into
        // the shared state.
        auto guard = state.lock();
        const ClientReports& reports = state.area<ClientReports>();
        // The outer parentheses are needed: the macro would otherwise split its arguments at the
        // commas inside the braces. The list must also keep the order in which the entries were
        // sent.
        QCOMPARE(reports.logEntriesOf(alice.id), (QList<QJsonObject>{line, warning, event}));
        QCOMPARE(reports.logEntriesOf(bob.id), QList<QJsonObject>{event});
    }

    void invalidLogBatches_data()
    {
        // From "entry not object" on, each body holds a filled list and breaks one rule for its
        // entry, so a row points to the check that failed.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("logs please");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("no logs") << QByteArray("{}");
        QTest::newRow("empty logs") << QByteArray(R"({"logs": []})");
        QTest::newRow("entry not object") << QByteArray(R"({"logs": [1]})");
        QTest::newRow("no timestamp") << QByteArray(R"({"logs": [{"event": "x"}]})");
        QTest::newRow("no event") << QByteArray(R"({"logs": [{"timestamp": 5}]})");
        QTest::newRow("log without level") << QByteArray(R"({"logs": [{"timestamp": 5, "event": "log", "message": "m"}]})");
        // "info" and "warn" pass in logsAreKeptPerAccount(), but "debug" is not an accepted level.
        QTest::newRow("log bad level")
            << QByteArray(R"({"logs": [{"timestamp": 5, "event": "log", "message": "m", "level": "debug"}]})");
        QTest::newRow("data not object") << QByteArray(R"({"logs": [{"timestamp": 5, "event": "e", "data": 1}]})");
    }

    void invalidLogBatches()
    {
        QFETCH(QByteArray, body);
        int before = 0;
        {
            // Counts the entries of all accounts. The guard ends with this block, before the
            // request is sent, so that a handler needing the state does not have to wait for the
            // test.
            auto guard = state.lock();
            before = state.area<ClientReports>().logEntries.size();
        }
        const Answer answer = call("POST", "/v1/logs", aliceToken, body);
        QCOMPARE(answer.status, 400);
        // Only the prefix is fixed, since the rows may fail with different ids.
        QVERIFY(answer.firstErrorId().startsWith("invalid_"));
        auto guard = state.lock();
        // A refused batch must leave nothing behind.
        QCOMPARE(state.area<ClientReports>().logEntries.size(), before);
    }

    void ocrFeedback_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("minimal") << QJsonObject{{"vuza_id", "v1"}, {"ocr_feedback", 1}} << 200;
        QTest::newRow("full") << QJsonObject{{"vuza_id", "v1"},
                                             {"ocr_feedback", 0},
                                             {"mistake_category", QJsonObject{{"recognition", true}}},
                                             {"comment", "wrong x"}}
                              << 200;
        QTest::newRow("no vuza id") << QJsonObject{{"ocr_feedback", 1}} << 400;
        // The string "1" is refused although it reads as a number; the rating must be a JSON
        // integer.
        QTest::newRow("rating not integer") << QJsonObject{{"vuza_id", "v1"}, {"ocr_feedback", "1"}} << 400;
        QTest::newRow("category not object")
            << QJsonObject{{"vuza_id", "v1"}, {"ocr_feedback", 0}, {"mistake_category", true}} << 400;
    }

    void ocrFeedback()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const Answer answer = call("POST", "/v1/user/ocr_feedback", bobToken, json(body));
        QCOMPARE(answer.status, status);
        QVERIFY(!answer.json().isEmpty());
        if (status == 200) {
            auto guard = state.lock();
            // An accepted report is appended, so the one just sent is the last. Comparing the
            // whole object shows that optional fields such as the comment are kept too.
            const ClientReports::Entry last = state.area<ClientReports>().ocrFeedback.last();
            QCOMPARE(last.accountId, bob.id);
            QCOMPARE(last.object, body);
        }
    }

    void milestoneEvents_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        const QJsonObject install{{"app_id", "0123456789abcdef0123456789abcdef"},
                                  {"name", "install"},
                                  {"platform", "windows"},
                                  {"version", "03.00.0160"}};
        QTest::newRow("without metadata") << install << 200;
        // Each variant is a copy with its own change; altering it leaves install as it was, so a
        // row differs from the valid body only where its name says.
        QJsonObject login = install;
        login.insert("name", "initial_login");
        login.insert("metadata", QJsonObject{{"user_email", "bob@velquor.example"}});
        QTest::newRow("with metadata") << login << 200;
        QJsonObject noName = install;
        noName.remove("name");
        QTest::newRow("no name") << noName << 400;
        QJsonObject badMetadata = install;
        badMetadata.insert("metadata", "bob");
        QTest::newRow("metadata not an object") << badMetadata << 400;
    }

    void milestoneEvents()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        int before = 0;
        {
            auto guard = state.lock();
            before = state.area<ClientReports>().events.size();
        }
        QCOMPARE(call("POST", "/v1/events", bobToken, json(body)).status, status);
        // The same body without a token gives 401 even in the rows whose body is invalid, so the
        // token is checked before the body.
        QCOMPARE(call("POST", "/v1/events", QString(), json(body)).status, 401);
        auto guard = state.lock();
        const QList<ClientReports::Entry>& events = state.area<ClientReports>().events;
        // Two requests were sent, but at most one may be kept: with 2 events before, a valid body
        // leaves 3 and an invalid one 2. The request without a token never counts.
        QCOMPARE(events.size(), before + (status == 200 ? 1 : 0));
        if (status == 200) {
            QCOMPARE(events.last().accountId, bob.id);
            QCOMPARE(events.last().object, body);
        }
    }

    void settingsRoundTrip()
    {
        // Bob's setting stays false for the rest of the run, so later tests cannot expect his
        // default.
        Answer answer = call("PATCH", "/v1/user/settings", bobToken, json({{"improve_velquor", false}}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json()["improve_velquor"], QJsonValue(false));
        QCOMPARE(call("GET", "/v1/user/settings", bobToken).json()["improve_velquor"], QJsonValue(false));
        // Another account's setting is its own.
        QCOMPARE(call("GET", "/v1/user/settings", aliceToken).json()["improve_velquor"], QJsonValue(true));

        // Three refusals: a wrong type for a known key, an unknown key, and a body that is not
        // JSON.
        QCOMPARE(call("PATCH", "/v1/user/settings", bobToken, json({{"improve_velquor", "yes"}})).status, 400);
        QCOMPARE(call("PATCH", "/v1/user/settings", bobToken, json({{"colour", "red"}})).status, 400);
        QCOMPARE(call("PATCH", "/v1/user/settings", bobToken, "nope").status, 400);
        // Comparing the whole object shows that the refused changes left no trace, neither the
        // string "yes" nor the key "colour".
        QCOMPARE(state.account(bob.id)->settings, (QJsonObject{{"improve_velquor", false}}));
    }

    void faultShapes_data()
    {
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QByteArray>("faultBody");
        // When true, the fault body is sent as it stands, even if empty. When false, as in the
        // last two rows, the reply is built from the ids.
        QTest::addColumn<bool>("exact");
        QTest::addColumn<QByteArray>("expectedBody");
        QTest::newRow("200 empty") << 200 << QStringList() << QByteArray() << true << QByteArray();
        QTest::newRow("200 not json") << 200 << QStringList() << QByteArray("<html>") << true << QByteArray("<html>");
        QTest::newRow("500 empty") << 500 << QStringList() << QByteArray() << true << QByteArray();
        // The message is derived from the id: underscores become spaces, the first letter a
        // capital, and a full stop is added, so "vuza_max_limit" gives "Vuza max limit." An error
        // list can come with status 200.
        QTest::newRow("200 errors") << 200 << QStringList{"vuza_max_limit"} << QByteArray() << false
                                    << QByteArray(R"({"errors":[{"id":"vuza_max_limit","message":"Vuza max limit."}]})");
        // Several ids keep their order. The two raw strings are joined by the compiler into one
        // compact JSON text without line breaks.
        QTest::newRow("429 rate")
            << 429 << QStringList{"too_many_requests_day", "vuza_max_limit"} << QByteArray() << false
            << QByteArray(R"({"errors":[{"id":"too_many_requests_day","message":"Too many requests day."},)"
                          R"({"id":"vuza_max_limit","message":"Vuza max limit."}]})");
    }

    void faultShapes()
    {
        QFETCH(int, faultStatus);
        QFETCH(QStringList, ids);
        QFETCH(QByteArray, faultBody);
        QFETCH(bool, exact);
        QFETCH(QByteArray, expectedBody);
        Fault fault;
        fault.status = faultStatus;
        fault.errorIds = ids;
        fault.body = faultBody;
        fault.exactBody = exact;
        // One use is enough, as the test sends a single request.
        fault.times = 1;
        service.setFault("GET", "/v1/user/settings", fault);
        // The token is valid, so without the fault this request would return alice's settings with
        // 200.
        const Answer answer = call("GET", "/v1/user/settings", aliceToken);
        QCOMPARE(answer.status, faultStatus);
        // Compares raw bytes, not parsed JSON, because some of the bodies are empty or not JSON at
        // all; spacing and key order therefore count.
        QCOMPARE(answer.body, expectedBody);
    }
};

VELQUOR_TEST_MAIN(TestServiceState)
#include "tst_servicestate.moc"
