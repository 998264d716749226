// The stand-in's password sign-in and its mails: what "/v1/user/login"
// answers for each kind of account, the verification and reset mails with
// their per-address limit, the outbox, and the pages the mails' links open.
#include "loginarea.h"
#include "routetestkit.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

using routetestkit::Answer;

// Drives a real StandinService over HTTP and checks its answers against the ServiceState behind
// it. Requests pass through call(), while the tests read the resulting mails, and change accounts,
// directly in the shared state. The accounts and routes are set up once and stay for the whole
// run, but init() replaces the LoginArea before every test and data row, so each starts with an
// empty outbox. A test that changes a shared account therefore has to put it back or use an
// account of its own.
class TestSignInRoutes : public QObject
{
    Q_OBJECT

private:
    // Declared before the service so that it is destroyed after it: the routes registered on the
    // service work on this state.
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;

    // A path is put behind the service's address, while a full address is used as it stands, so a
    // mail's link can be passed in unchanged. The content type is sent just with a non-empty body,
    // and the Authorization header just with a non-empty token, so passing {} for either means
    // "leave it out".
    Answer call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = QByteArray(),
                const QByteArray& contentType = "application/json", const QString& token = QString())
    {
        QNetworkRequest request(QUrl(pathAndQuery.startsWith("http") ? pathAndQuery : service.url().toString() + pathAndQuery));
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return routetestkit::finish(network.sendCustomRequest(request, method, body));
    }

    Answer post(const QString& path, const QJsonObject& body)
    {
        return call("POST", path, QJsonDocument(body).toJson());
    }

    Answer login(const QString& email, const QString& password)
    {
        return post("/v1/user/login", {{"email", email}, {"password", password}});
    }

    // The account is created with the password "pw" and then changed under its id. The copy taken
    // at creation lacks those changes, so the returned one is looked up again.
    standin::Account addAccount(const QString& email, const QString& mfa = QString(), bool verified = true,
                                bool organisation = false)
    {
        const standin::Account account = state.addAccount(email, "pw");
        state.updateAccount(account.id, [&](standin::Account& a) {
            a.mfaMethod = mfa;
            a.verified = verified;
            a.organisation = organisation;
        });
        return *state.account(account.id);
    }

    QList<standin::OutboxMail> mails() { return standin::outbox(state); }

private slots:
    // Runs once, before every other slot. There is one account for each outcome of a sign-in:
    // straight through, code by mail, authenticator code, not yet verified, and organisation.
    void initTestCase()
    {
        standin::registerServiceRoutes(service, state);
        QVERIFY(service.start());
        addAccount("plain@example.org");
        addAccount("code@example.org", "email");
        addAccount("app@example.org", "totp");
        addAccount("unverified@example.org", QString(), false);
        addAccount("member@organisation.example", QString(), true, true);
    }

    void init()
    {
        // Held until the end of the function, so that no request sees the area half replaced.
        auto guard = state.lock();
        // Besides the outbox this drops a listener set through onMail. Accounts are not part of it
        // and keep their changes.
        state.area<standin::LoginArea>() = standin::LoginArea();
    }

    void passwordLoginAnswers_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorId");
        QTest::newRow("plain") << "plain@example.org" << "pw" << 200 << "";
        // The address is matched without regard to case; the "PW" row below shows that the
        // password is not.
        QTest::newRow("address in another case") << "Plain@Example.org" << "pw" << 200 << "";
        QTest::newRow("unknown") << "nobody@example.org" << "pw" << 400 << "email_not_found";
        QTest::newRow("wrong password") << "plain@example.org" << "PW" << 401 << "incorrect_password";
        QTest::newRow("unverified") << "unverified@example.org" << "pw" << 403 << "email_not_verified";
        // The password is checked before the verification: with "pw" the same account gets 403,
        // with "x" it gets 401. A caller without the password does not learn that the address is
        // unverified.
        QTest::newRow("unverified, wrong password") << "unverified@example.org" << "x" << 401 << "incorrect_password";
        // An address without an @, or with a blank in it, is refused for its form with 422, before
        // it could count as unknown with 400.
        QTest::newRow("malformed") << "plain.example.org" << "pw" << 422 << "invalid_email";
        QTest::newRow("blank inside") << "pl ain@example.org" << "pw" << 422 << "invalid_email";
        // The password is the right one here, yet an organisation's account is still sent to its
        // own sign-in.
        QTest::newRow("organisation") << "member@organisation.example" << "pw" << 400 << "sso_required";
    }
    void passwordLoginAnswers()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, errorId);
        const Answer answer = login(email, password);
        QCOMPARE(answer.status, status);
        // On success the expected id is empty, so this also checks that a 200 carries no error.
        QCOMPARE(answer.firstErrorId(), errorId);
        // Each refusal needs a message to show as well as its id. There is no token to go on with,
        // so the row ends here.
        if (status != 200) {
            QVERIFY(!answer.json().value("errors").toArray().first().toObject().value("message").toString().isEmpty());
            return;
        }
        const QString token = answer.json().value("token").toString();
        // Without mfa_method the token is complete at once, which the next request proves by using
        // it.
        QVERIFY(!answer.json().contains("mfa_method"));
        QCOMPARE(call("GET", "/v1/user", {}, {}, token).status, 200);
    }

    void organisationMessagePointsToTheBrowser()
    {
        const Answer answer = login("member@organisation.example", "pw");
        QVERIFY(answer.json().value("errors").toArray().first().toObject().value("message").toString().contains(
            "Log in with browser"));
    }

    // "method" is what the sign-in answers and "kind" is how the outbox labels the mail. They
    // differ, and an authenticator account gets its code through the outbox too, so a test can
    // finish that sign-in without an authenticator.
    void multiFactorLoginMailsTheCode_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("kind");
        QTest::newRow("email") << "code@example.org" << "email" << "mfa_code";
        QTest::newRow("totp") << "app@example.org" << "totp" << "authenticator_code";
    }
    void multiFactorLoginMailsTheCode()
    {
        QFETCH(QString, email);
        QFETCH(QString, method);
        QFETCH(QString, kind);
        const Answer answer = login(email, "pw");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json().value("mfa_method").toString(), method);
        const QString token = answer.json().value("token").toString();
        // The step's token is good for the multi-factor routes only.
        QCOMPARE(call("GET", "/v1/user", {}, {}, token).status, 401);
        // One mail, sent by the sign-in itself: nothing has asked for a code yet.
        QCOMPARE(mails().size(), 1);
        const standin::OutboxMail mail = mails().first();
        QCOMPARE(mail.to, email);
        QCOMPARE(mail.kind, kind);
        QCOMPARE(mail.code.size(), 6);
        const QJsonObject code{{"pass_code", mail.code}, {"remember", false}};
        QCOMPARE(call("POST", "/v1/user/verify_mfa_code", QJsonDocument(code).toJson(), "application/json", token).status, 200);
        // The same token that got 401 above now gets 200: verifying the code raises the token
        // instead of handing out a new one.
        QCOMPARE(call("GET", "/v1/user", {}, {}, token).status, 200);
    }

    // The sign-in mails the first code and the resend a second, hence two mails with the resent
    // one last. The request has no body; the token alone says whose code is meant.
    void resentCodeIsMailed()
    {
        const QString token = login("code@example.org", "pw").json().value("token").toString();
        QCOMPARE(call("POST", "/v1/user/resend_mfa_code", {}, {}, token).status, 200);
        QCOMPARE(mails().size(), 2);
        QCOMPARE(mails().last().kind, QString("mfa_code_resent"));
        QVERIFY(mails().last().code != QString());
    }

    // Follows one account through the whole verification: refused with 403, mailed a link, link
    // opened, signed in with 200. The order matters, as each step depends on the state the one
    // before left.
    void verificationMailAndItsLink()
    {
        QCOMPARE(login("unverified@example.org", "pw").status, 403);
        QCOMPARE(post("/v1/user/verification_email", {{"email", "unverified@example.org"}}).status, 200);
        QCOMPARE(mails().size(), 1);
        const standin::OutboxMail mail = mails().first();
        QCOMPARE(mail.kind, QString("verification"));
        QVERIFY2(mail.link.startsWith(service.url().toString() + "/standin/verify_email?token="), qPrintable(mail.link));
        const Answer page = call("GET", mail.link);
        QCOMPARE(page.status, 200);
        QVERIFY(page.contentType.startsWith("text/html"));
        QCOMPARE(login("unverified@example.org", "pw").status, 200);
        // A used link is used up.
        QCOMPARE(call("GET", mail.link).status, 400);
        // Verified now: no further mail.
        const Answer again = post("/v1/user/verification_email", {{"email", "unverified@example.org"}});
        QCOMPARE(again.status, 400);
        QCOMPARE(again.firstErrorId(), QString("email_not_found_or_already_verified"));
        // init() does not restore accounts, so the shared one is made unverified again here.
        // Otherwise mailsPerAddressAreLimited, which runs later, would get 400 for its first
        // verification mail instead of 200.
        state.updateAccount(state.accountByEmail("unverified@example.org")->id,
                            [](standin::Account& a) { a.verified = false; });
    }

    void mailsRefusedForUnknownAddresses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("errorId");
        // The first two rows expect the same id, so the answer does not tell an unknown address
        // from a verified one.
        QTest::newRow("verification, unknown") << "/v1/user/verification_email" << "nobody@example.org"
                                               << "email_not_found_or_already_verified";
        QTest::newRow("verification, verified") << "/v1/user/verification_email" << "plain@example.org"
                                                << "email_not_found_or_already_verified";
        QTest::newRow("reset, unknown") << "/v1/user/forgot_password" << "nobody@example.org" << "email_not_found";
    }
    void mailsRefusedForUnknownAddresses()
    {
        QFETCH(QString, path);
        QFETCH(QString, email);
        QFETCH(QString, errorId);
        const Answer answer = post(path, {{"email", email}});
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.firstErrorId(), errorId);
        // A refusal must not leave a mail behind in the outbox.
        QVERIFY(mails().isEmpty());
    }

    void mailsPerAddressAreLimited_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("email");
        QTest::newRow("verification") << "/v1/user/verification_email" << "unverified@example.org";
        QTest::newRow("reset") << "/v1/user/forgot_password" << "plain@example.org";
    }
    // Three requests for one address pass and the fourth gets 429. For the unverified address this
    // counts on the fresh LoginArea from init(), since verificationMailAndItsLink has already had
    // a mail sent to it.
    void mailsPerAddressAreLimited()
    {
        QFETCH(QString, path);
        QFETCH(QString, email);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(post(path, {{"email", email}}).status, 200);
        const Answer refused = post(path, {{"email", email}});
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.firstErrorId(), QString("too_many_requests_minute"));
        // The refused fourth request added no mail.
        QCOMPARE(mails().size(), 3);
        // Another address has its own count.
        QCOMPARE(post("/v1/user/forgot_password", {{"email", "code@example.org"}}).status, 200);
    }

    // Uses an account of its own, because the password stays changed afterwards and the other
    // tests sign in with "pw".
    void resetLinkSetsANewPassword()
    {
        const standin::Account account = addAccount("forgetful@example.org");
        QCOMPARE(post("/v1/user/forgot_password", {{"email", "forgetful@example.org"}}).status, 200);
        const standin::OutboxMail mail = mails().last();
        QCOMPARE(mail.kind, QString("password_reset"));
        QCOMPARE(mail.to, QString("forgetful@example.org"));
        const Answer form = call("GET", mail.link);
        QCOMPARE(form.status, 200);
        const QString token = QUrlQuery(QUrl(mail.link).query()).queryItemValue("token");
        // The form has to carry the link's token, since the POST that sets the password identifies
        // the request by that field.
        QVERIFY(form.body.contains("value=\"" + token.toUtf8() + "\""));
        // Form encoding: "+" stands for a blank and "%40" for "@", so the service must store "new
        // p@ss". The sign-in below uses that decoded text and would fail if either were kept as
        // sent.
        const QByteArray fields = "token=" + token.toUtf8() + "&password=new+p%40ss";
        QCOMPARE(call("POST", "/standin/reset_password", fields, "application/x-www-form-urlencoded").status, 200);
        QCOMPARE(login("forgetful@example.org", "pw").status, 401);
        QCOMPARE(login("forgetful@example.org", "new p@ss").status, 200);
        // One successful reset uses up the token, for sending the form again as well as for
        // opening the link.
        QCOMPARE(call("POST", "/standin/reset_password", fields, "application/x-www-form-urlencoded").status, 400);
        QCOMPARE(call("GET", mail.link).status, 400);
    }

    // Plays both sides of a browser sign-in: the client opens a login and gets its uuid, the
    // page's form is posted with that uuid, and the client then asks for the status under the same
    // client_id and finds the token there.
    void organisationSignsInOnThePageByItsAddress()
    {
        const QString uuid =
            post("/v1/user/logins", {{"client_id", "desk"}}).json().value("uuid").toString();
        // The password field is sent but empty; for an organisation's account the address is
        // enough on this page.
        const QByteArray form = "login_id=" + uuid.toUtf8() + "&email=member%40organisation.example&password=";
        QCOMPARE(call("POST", "/login", form, "application/x-www-form-urlencoded").status, 200);
        const Answer status = call("GET", "/v1/user/logins/" + uuid + "?client_id=desk");
        QCOMPARE(status.json().value("status").toString(), QString("completed"));
        QCOMPARE(status.json().value("email").toString(), QString("member@organisation.example"));
        QCOMPARE(call("GET", "/v1/user", {}, {}, status.json().value("token").toString()).status, 200);

        // Anyone else still needs the password.
        const QString other = post("/v1/user/logins", {{"client_id", "desk"}}).json().value("uuid").toString();
        const QByteArray plain = "login_id=" + other.toUtf8() + "&email=plain%40example.org&password=";
        QCOMPARE(call("POST", "/login", plain, "application/x-www-form-urlencoded").status, 403);
    }

    void outboxTellsItsListener()
    {
        QList<standin::OutboxMail> told;
        {
            // The inner block releases the lock before the request is sent, so the service does
            // not have to handle it while the test holds the state.
            auto guard = state.lock();
            // The listener refers to the local list, so it must not outlive this test for long:
            // the init() before a next test would remove it together with the area.
            state.area<standin::LoginArea>().onMail = [&](const standin::OutboxMail& mail) { told.append(mail); };
        }
        QCOMPARE(post("/v1/user/forgot_password", {{"email", "plain@example.org"}}).status, 200);
        // Checked right after the answer, so the listener has to be called before the answer
        // arrives, not at some later time.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().link, mails().first().link);
    }
};

// The .moc include that follows is needed because a Q_OBJECT class defined in a .cpp file has its
// meta-object code compiled into that same file.
VELQUOR_TEST_MAIN(TestSignInRoutes)
#include "tst_signinroutes.moc"
