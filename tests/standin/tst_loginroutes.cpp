// The stand-in's sign-in helpers: the accounts site's page where a person
// completes a browser login, the routes tests use to complete or expire a
// login process and to open a multi-factor step, and how long a login
// process lives.
#include "loginarea.h"
#include "routetestkit.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using routetestkit::Answer;

// Takes login processes from their start to their end over HTTP: newProcess() opens one for a
// client, the page's form or a "/standin/" route completes or expires it, and status() asks for it
// as the waiting client would. The processes and multi-factor sessions live in the state's
// LoginArea, which is read and changed directly only under the state's lock. init() puts a fresh
// area in place before each slot and data row, while the account made in initTestCase() stays for
// the whole run.
class TestLoginRoutes : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    standin::Account account;

    // The path goes into the address as given, so callers encode what needs it. The content type
    // is set only when there is a body to describe.
    Answer call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = QByteArray(),
                const QByteArray& contentType = "application/json")
    {
        QNetworkRequest request(QUrl(service.url().toString() + pathAndQuery));
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return routetestkit::finish(network.sendCustomRequest(request, method, body));
    }

    // Gives an empty string when the answer holds no uuid, for instance because the service
    // refused the request.
    QString newProcess(const QString& clientId)
    {
        return call("POST", "/v1/user/logins", QJsonDocument(QJsonObject{{"client_id", clientId}}).toJson())
            .json()
            .value("uuid")
            .toString();
    }

    Answer status(const QString& uuid, const QString& clientId)
    {
        return call("GET", QString("/v1/user/logins/%1?client_id=%2").arg(uuid, clientId));
    }

private slots:
    void initTestCase()
    {
        standin::registerServiceRoutes(service, state);
        QVERIFY(service.start());
        // The password holds the characters a form treats specially: "p@ss word+1" travels as
        // "p%40ss+word%2B1". A decoder that kept '+' as it is, or turned "%2B" into a space, would
        // fail the sign-in below.
        account = state.addAccount("person@example.org", "p@ss word+1");
    }

    void init()
    {
        auto guard = state.lock();
        // Replacing the whole area also undoes the lifetime of -1 that one row of processesEnd()
        // sets; otherwise later processes would be over as soon as they began.
        state.area<standin::LoginArea>() = standin::LoginArea();
    }

    void personSignsInOnThePage()
    {
        const QString uuid = newProcess("desk");
        QVERIFY(!uuid.isEmpty());
        const Answer page = call("GET", "/login?login_id=" + uuid);
        QCOMPARE(page.status, 200);
        QVERIFY(page.contentType.startsWith("text/html"));
        QVERIFY(page.body.contains("name=\"login_id\" value=\"" + uuid.toUtf8() + "\""));

        const QByteArray wrong = "login_id=" + uuid.toUtf8() + "&email=person%40example.org&password=nope";
        QCOMPARE(call("POST", "/login", wrong, "application/x-www-form-urlencoded").status, 403);
        // A wrong password does not end the process: it stays pending, and the next attempt with
        // the same uuid succeeds.
        QCOMPARE(status(uuid, "desk").json().value("status").toString(), QString("pending"));

        // The form's encoding: '+' for a space, the rest percent-encoded.
        const QByteArray form = "login_id=" + uuid.toUtf8() + "&email=+Person%40Example.org&password=p%40ss+word%2B1";
        const Answer signedIn = call("POST", "/login", form, "application/x-www-form-urlencoded");
        QCOMPARE(signedIn.status, 200);
        const QJsonObject completed = status(uuid, "desk").json();
        QCOMPARE(completed.value("status").toString(), QString("completed"));
        QCOMPARE(completed.value("email").toString(), account.email);
        const std::optional<standin::Session> session = state.session(completed.value("token").toString());
        QVERIFY(session);
        // The token must open a full user session and not the limited one that a multi-factor step
        // gets.
        QCOMPARE(session->scope, standin::ServiceState::kUserScope);
        QCOMPARE(session->accountId, account.id);
    }

    void processesEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("expired by a test") << "expire";
        QTest::newRow("lifetime over") << "lifetime";
        QTest::newRow("other client") << "client";
        QTest::newRow("unknown uuid") << "unknown";
    }

    void processesEnd()
    {
        QFETCH(QString, how);
        QString uuid = newProcess("desk");
        QString client = "desk";
        if (how == "expire") {
            QCOMPARE(call("POST", "/standin/logins/" + uuid + "/expire").status, 200);
        } else if (how == "lifetime") {
            // The guard ends with this branch, so the lock is released before the status request
            // below is made.
            auto guard = state.lock();
            // With a lifetime below zero even a process opened in this very millisecond has
            // outlived it, and the row needs no waiting.
            state.area<standin::LoginArea>().processLifetimeMs = -1;
        } else if (how == "client") {
            client = "elsewhere";
        } else {
            uuid = "no-such-process";
        }
        const Answer answer = status(uuid, client);
        QCOMPARE(answer.status, 400);
        // The four rows share one error id, so a client is not told whether the process has ended,
        // belongs to another client or never was.
        QCOMPARE(answer.firstErrorId(), QString("unknown_login_uuid"));
        // Here the process itself is still alive and only the asking client was wrong, so
        // completing it would not be refused.
        if (how == "client")
            return;
        // An ended process can no longer be completed.
        const QByteArray body = QJsonDocument(QJsonObject{{"email", account.email}}).toJson();
        QCOMPARE(call("POST", "/standin/logins/" + uuid + "/complete", body).status, 400);
    }

    void testsCompleteAProcess()
    {
        const QString uuid = newProcess("desk");
        const QByteArray body = QJsonDocument(QJsonObject{{"email", account.email}}).toJson();
        // The email alone is enough on this route; no password is asked for.
        QCOMPARE(call("POST", "/standin/logins/" + uuid + "/complete", body).status, 200);
        QCOMPARE(status(uuid, "desk").json().value("status").toString(), QString("completed"));
        // Once only.
        QCOMPARE(call("POST", "/standin/logins/" + uuid + "/complete", body).status, 400);
    }

    void multiFactorStepByHand()
    {
        const QByteArray body = QJsonDocument(QJsonObject{{"email", account.email}, {"method", "totp"}}).toJson();
        const QJsonObject step = call("POST", "/standin/mfa", body).json();
        const QString token = step.value("token").toString();
        QVERIFY(!token.isEmpty());
        QCOMPARE(step.value("code").toString().size(), 6);
        QCOMPARE(step.value("backup_codes").toArray().size(), 8);
        QCOMPARE(state.session(token)->scope, standin::kMfaScope);
        {
            // The block lets go of the lock before the next request goes out.
            auto guard = state.lock();
            QCOMPARE(state.area<standin::LoginArea>().mfaSessions.value(token).method, QString("totp"));
        }

        const QByteArray bad = QJsonDocument(QJsonObject{{"email", account.email}, {"method", "sms"}}).toJson();
        QCOMPARE(call("POST", "/standin/mfa", bad).status, 400);
    }
};

VELQUOR_TEST_MAIN(TestLoginRoutes)
#include "tst_loginroutes.moc"
