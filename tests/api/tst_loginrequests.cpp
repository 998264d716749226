// The login-process and multi-factor requests against the stand-in service:
// a browser sign-in from the new process to its completion or expiry, the
// multi-factor token that only the multi-factor routes accept until a good
// code, wrong and expired codes in the service's words, resending, backup
// codes, and each class's handling of the service's errors.
#include "generateloginprocessidrequest.h"
#include "getloginprocessstatusrequest.h"
#include "loginidresult.h"
#include "loginprocessresult.h"
#include "requesttestkit.h"
#include "resendmfacoderequest.h"
#include "resendmfacoderesult.h"
#include "testmain.h"
#include "verifybackupcoderequest.h"
#include "verifybackupcoderesult.h"
#include "verifymfacoderequest.h"
#include "verifymfacoderesult.h"

#include "loginarea.h"

#include "appdirs.h"
#include "logwriter.h"

#include <QDir>
#include <QNetworkReply>

using namespace VelquorAPI;
using namespace requesttestkit;

// Plays the client's side of signing in and compares each typed result with the state the service
// holds and the requests it recorded. Small helpers build one request, run it to its finished
// signal and hand back the result; they wrap the five request classes, while userRouteStatus()
// bypasses those classes to learn whether a token opens an ordinary user route. Cases either let
// the service's login area answer by its own rules, after changing its limits or sessions, or
// replace a route's answer with a fixed body or error list. init() resets the kit and the login
// area, so such changes end with the case.
class TestLoginRequests : public QObject
{
    Q_OBJECT

private:
    Standin standin;

    // Gives an empty string both when no result came and when the reply held no usable uuid. Cases
    // that need to tell these apart build the request themselves, as loginIdReplies() does.
    QString newProcess(const QString& clientId)
    {
        GenerateLoginProcessIdRequest request(&standin.network);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(clientId);
        const auto result = answer<LoginIdResult>(spy);
        return result ? result->uuid : QString();
    }

    // One poll, not a loop: it reports the state at this moment. The result is shared, so it
    // outlives the request that is destroyed on return.
    std::shared_ptr<LoginProcessResult> status(const QString& uuid, const QString& clientId)
    {
        GetLoginProcessStatusRequest request(&standin.network);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(uuid, clientId);
        return answer<LoginProcessResult>(spy);
    }

    // Takes the token of a multi-factor step. A wrong code comes back as a result holding an
    // error, not as null, so callers check the pointer first and the content after.
    std::shared_ptr<VerifyMfaCodeResult> verify(const QString& mfaToken, const QString& code)
    {
        VerifyMfaCodeRequest request(&standin.network, mfaToken);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(code);
        return answer<VerifyMfaCodeResult>(spy);
    }

    std::shared_ptr<VerifyBackupCodeResult> verifyBackup(const QString& mfaToken, const QString& code)
    {
        VerifyBackupCodeRequest request(&standin.network, mfaToken);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(code);
        return answer<VerifyBackupCodeResult>(spy);
    }

    std::shared_ptr<ResendMfaCodeResult> resend(const QString& mfaToken)
    {
        ResendMfaCodeRequest request(&standin.network, mfaToken);
        QSignalSpy spy(&request, &Request::finished);
        request.exec();
        return answer<ResendMfaCodeResult>(spy);
    }

    // The HTTP status a user route answers for the token.
    int userRouteStatus(const QString& token)
    {
        // A plain network request, so that the answer depends on the token and the service alone
        // and not on the request classes under test.
        QNetworkRequest request(QUrl(standin.service.url().toString() + "/v1/user/settings"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = standin.network.get(request);
        QSignalSpy spy(reply, &QNetworkReply::finished);
        // The return value is not needed: without an answer the status attribute is unset and the
        // code becomes 0, which matches neither the 200 nor the 401 that callers expect.
        spy.wait(10000);
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A reply from the network manager belongs to the caller and has to be released through
        // the event loop.
        reply->deleteLater();
        return code;
    }

    // Returns a copy made under the lock, so the caller can read it after the lock is gone. An
    // unknown token gives a default session.
    standin::MfaSession session(const QString& token)
    {
        auto guard = standin.state.lock();
        return standin.state.area<standin::LoginArea>().mfaSessions.value(token);
    }

    // The function runs while the lock is held, so it should only touch the area it is given and
    // not call helpers that take the lock again.
    void changeArea(const std::function<void(standin::LoginArea&)>& change)
    {
        auto guard = standin.state.lock();
        change(standin.state.area<standin::LoginArea>());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
    }

    void init()
    {
        standin.reset();
        // Drops sessions and processes and restores the defaults, such as the code lifetime that
        // expiredCode() makes negative and the resend limit that resendFailures() sets to 0.
        changeArea([](standin::LoginArea& area) { area = standin::LoginArea(); });
    }

    // An answer that can hold a credential never reaches the log file
    // whole, whatever is wrong with it (cut, a stray byte before it, a
    // proxy's page, a member missing): its size is logged instead.
    void secretsNeverReachTheLog_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // Ends without its closing brace, which makes it the cut answer. The next two rows add the
        // brace and put something before it instead, so there only the start is wrong.
        const QByteArray token = R"({"status": "completed", "email": "a@example.org", "token": "SECRET-4711")";
        QTest::newRow("sign-in status, cut") << "status" << "GET" << "/v1/user/logins/{uuid}" << token;
        QTest::newRow("sign-in status, stray byte") << "status" << "GET" << "/v1/user/logins/{uuid}"
                                                   << QByteArray("\x01") + token + "}";
        QTest::newRow("sign-in status, proxy page first")
            << "status" << "GET" << "/v1/user/logins/{uuid}" << QByteArray("<html>proxy</html>") + token + "}";
        // The marker sits in the member that carries the credential on each route: a uuid here, a
        // token, a backup code or a multi-factor token in the others.
        QTest::newRow("login id, cut") << "id" << "POST" << "/v1/user/logins" << QByteArray(R"({"uuid": "SECRET-4711")");
        QTest::newRow("code, cut") << "code" << "POST" << "/v1/user/verify_mfa_code"
                                  << QByteArray(R"({"success": true, "token": "SECRET-4711")");
        QTest::newRow("backup code, cut") << "backup" << "POST" << "/v1/user/verify_backup_code"
                                         << QByteArray(R"({"success": true, "backup_codes": ["SECRET-4711")");
        QTest::newRow("resend, cut") << "resend" << "POST" << "/v1/user/resend_mfa_code"
                                    << QByteArray(R"({"mfa_token": "SECRET-4711")");
    }

    void secretsNeverReachTheLog()
    {
        QFETCH(QString, request);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // Removes what earlier rows wrote, so that the files read back below hold only the lines
        // of this row.
        QDir logs(utils::logsDir());
        if (logs.exists())
            QVERIFY(logs.removeRecursively());
        standin.answerExactly(method, path, body);
        {
            // The writer lives only inside this block, so it is destroyed before the files are
            // opened for reading.
            LogWriter writer("velquor", 14);
            QVERIFY(writer.isInstalled());
            // A body that cannot be parsed still yields a result, so these helpers return
            // non-null. newProcess() hands out the uuid alone, which is empty then.
            if (request == "status")
                QVERIFY(status("0b3c0a47-5f2c-4f55-9c2a-6b1f5e0d9a11", "client"));
            else if (request == "id")
                QVERIFY(newProcess("client").isEmpty());
            else if (request == "code")
                QVERIFY(verify("mfa-token", "123456"));
            else if (request == "backup")
                QVERIFY(verifyBackup("mfa-token", "backup-1"));
            else
                QVERIFY(resend("mfa-token"));
        }
        QString written;
        // Reads the files directly in the directory, whatever their names, so the check does not
        // depend on how the writer names them.
        for (const QFileInfo& file : QDir(utils::logsDir()).entryInfoList(QDir::Files)) {
            QFile log(file.filePath());
            QVERIFY(log.open(QIODevice::ReadOnly));
            written += QString::fromUtf8(log.readAll());
        }
        // Proves first that the failure was logged at all; with an empty log the search for the
        // marker below would pass without meaning anything.
        QVERIFY2(written.contains("Failed to parse json:"), qPrintable(written));
        // The size is that of the whole body: the cut login id answer has 22 bytes, so the text
        // looked for is "(22 bytes, not shown".
        QVERIFY2(written.contains(QString("(%1 bytes, not shown").arg(body.size())), qPrintable(written));
        QVERIFY2(!written.contains("SECRET-4711"), qPrintable(written));
        // The captured messages are searched as well, since the file is only one place where a
        // line ends up.
        QVERIFY(!LogCapture::lines().join('\n').contains("SECRET-4711"));
    }

    // Follows a single uuid: created, polled while pending, completed on the service's side, then
    // polled again for the credentials.
    void browserSignIn()
    {
        const QString uuid = newProcess("client-1");
        QVERIFY(!uuid.isEmpty());
        standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.method, QString("POST"));
        QCOMPARE(sent.path, QString("/v1/user/logins"));
        // Nobody is signed in yet at this point, so neither this request nor the poll may carry a
        // token.
        QVERIFY(!sent.hasHeader("authorization"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        // Compares the whole object, so an additional member in the body would fail too.
        QCOMPARE(sent.json(), (QJsonObject{{"client_id", "client-1"}}));

        const auto pending = status(uuid, "client-1");
        QVERIFY(pending);
        QCOMPARE(pending->status, QString("pending"));
        QVERIFY(!pending->isError());
        // Pending is neither an error nor completed; whoever polls needs both answers to know that
        // it should ask again.
        QVERIFY(!pending->isCompleted());
        sent = standin.lastRequest();
        QCOMPARE(sent.method, QString("GET"));
        QCOMPARE(sent.path, "/v1/user/logins/" + uuid);
        // The poll is a GET without a body, so here the client id travels in the query.
        QCOMPARE(sent.rawQuery, QString("client_id=client-1"));
        QVERIFY(!sent.hasHeader("authorization"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));

        // Takes the place of the person finishing the sign-in in the browser.
        QVERIFY(standin::completeLoginProcess(standin.state, uuid, standin.account.id));
        const auto completed = status(uuid, "client-1");
        QVERIFY(completed);
        QVERIFY(!completed->isError());
        QVERIFY(completed->isCompleted());
        QCOMPARE(completed->email, standin.account.email);
        // The token is judged by using it: a user route has to accept it.
        QCOMPARE(userRouteStatus(completed->token), 200);
    }

    void expiredProcess()
    {
        const QString uuid = newProcess("client-2");
        // Marks the process directly, so the case does not wait for a lifetime to pass. The uuid
        // has to come from newProcess(), because the index operator would create an entry for an
        // unknown one.
        changeArea([&](standin::LoginArea& area) { area.processes[uuid].expired = true; });
        const auto result = status(uuid, "client-2");
        QVERIFY(result);
        // The service answers an expired process with the id for an unknown one, so a client
        // cannot tell the two apart.
        QCOMPARE(idsOf(result->apiErrors), QStringList{"unknown_login_uuid"});
        QVERIFY(result->netError.isError());
        QVERIFY(result->isError());
        // Taken without a log line of its own.
        QVERIFY(!LogCapture::has("[GetLoginProcessStatusRequest] Net error:"));
        // An expired sign-in is an expected end of polling, so the other form of error line has to
        // be absent as well.
        QVERIFY(!LogCapture::has("[GetLoginProcessStatusRequest] Found"));
    }

    void statusReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("completed");
        QTest::newRow("pending") << QByteArray(R"({"status": "pending"})") << false << false;
        QTest::newRow("completed") << QByteArray(R"({"status": "completed", "email": "a@b.c", "token": "t"})")
                                   << false << true;
        // Completed follows the status word alone, while error says whether the credentials are
        // usable. Here both are true, so a caller has to look at isError() before it trusts
        // isCompleted().
        QTest::newRow("completed without token") << QByteArray(R"({"status": "completed", "email": "a@b.c"})")
                                                 << true << true;
        QTest::newRow("completed without e-mail") << QByteArray(R"({"status": "completed", "token": "t"})")
                                                  << true << true;
        // A token of 5 is not turned into the text "5"; it counts as missing.
        QTest::newRow("token of another type") << QByteArray(R"({"status": "completed", "email": "a", "token": 5})")
                                               << true << true;
        // A status word other than the two known ones is an error, so a poller stops instead of
        // waiting on it.
        QTest::newRow("other status") << QByteArray(R"({"status": "failed"})") << true << false;
        QTest::newRow("no status") << QByteArray(R"({"email": "a@b.c"})") << true << false;
    }

    void statusReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, error);
        QFETCH(bool, completed);
        // The route is named by its pattern, so the made-up uuid "u1" gets this body without a
        // process behind it.
        standin.answerExactly("GET", "/v1/user/logins/{uuid}", body);
        const auto result = status("u1", "c1");
        QVERIFY(result);
        QCOMPARE(result->isError(), error);
        QCOMPARE(result->isCompleted(), completed);
    }

    void loginIdReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("uuid");
        QTest::newRow("uuid") << QByteArray(R"({"uuid": "u-1"})") << "u-1";
        // A number is not converted: 7 gives an empty uuid and thereby an error.
        QTest::newRow("number") << QByteArray(R"({"uuid": 7})") << "";
        QTest::newRow("missing") << QByteArray(R"({"id": "u-1"})") << "";
    }

    void loginIdReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, uuid);
        standin.answerExactly("POST", "/v1/user/logins", body);
        // Built here and not through newProcess(), because the flags of the result are checked and
        // not only its uuid.
        GenerateLoginProcessIdRequest request(&standin.network);
        QSignalSpy spy(&request, &Request::finished);
        request.exec("c");
        const auto result = answer<LoginIdResult>(spy);
        QVERIFY(result);
        QCOMPARE(result->uuid, uuid);
        // The expected uuid decides both flags: "u-1" means completed without error, an empty one
        // means an error that is not completed.
        QCOMPARE(result->isError(), uuid.isEmpty());
        QCOMPARE(result->isCompleted(), !uuid.isEmpty());
        QVERIFY(!LogCapture::has("[GenerateLoginProcessIdRequest] Received invalid results:"));
    }

    void mfaCodeSteps()
    {
        // Starts the step on the service's side and hands back the code that a person would
        // otherwise have to look up.
        const standin::MfaStart start = standin::startMfaSession(standin.state, standin.account.id, "email");
        QVERIFY(!start.token.isEmpty());
        // Until a good code the token only opens the multi-factor routes.
        QCOMPARE(userRouteStatus(start.token), 401);

        // Picks a code that is certain to be wrong: "000000", or "111111" when the session happens
        // to have "000000".
        const auto wrong = verify(start.token, "000000" == start.code ? "111111" : "000000");
        QVERIFY(wrong);
        QVERIFY(!wrong->success);
        QVERIFY(wrong->netError.isError());
        QCOMPARE(idsOf(wrong->apiErrors), QStringList{"invalid_mfa_code"});
        // The service's sentence arrives unchanged, so it can be shown to the user as it is.
        QCOMPARE(wrong->apiErrors.first().message, QString("The verification code is not correct."));
        QVERIFY(LogCapture::has("[VerifyMfaCodeRequest] Net error:"));
        standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.path, QString("/v1/user/verify_mfa_code"));
        QCOMPARE(sent.header("authorization"), "Bearer " + start.token.toUtf8());
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QVERIFY(sent.json().value("remember").isBool());
        QCOMPARE(sent.json().value("remember").toBool(), false);
        // The code has to be sent as text; as a number, "000000" would lose its zeros.
        QVERIFY(sent.json().value("pass_code").isString());

        // The wrong attempt above must not have used up the session: the same token and the first
        // code still work.
        const auto right = verify(start.token, start.code);
        QVERIFY(right);
        QVERIFY(!right->isError());
        QVERIFY(right->success);
        QVERIFY(right->apiErrors.isEmpty());
        QCOMPARE(standin.lastRequest().json(), (QJsonObject{{"pass_code", start.code}, {"remember", false}}));
        // No new token is handed out here; the one that got 401 at the start now opens the user
        // routes.
        QCOMPARE(userRouteStatus(start.token), 200);
    }

    void expiredCode()
    {
        // A negative lifetime makes the code expired from the beginning, so no waiting is needed.
        // It is set before the session is started.
        changeArea([](standin::LoginArea& area) { area.codeLifetimeMs = -1; });
        const standin::MfaStart start = standin::startMfaSession(standin.state, standin.account.id, "email");
        // The code itself is the right one, so the refusal can only come from its age.
        const auto result = verify(start.token, start.code);
        QVERIFY(result);
        QCOMPARE(idsOf(result->apiErrors), QStringList{"mfa_code_expired"});
        QVERIFY(result->isError());
        // A refused code leaves the token as limited as it was before.
        QCOMPARE(userRouteStatus(start.token), 401);
    }

    void resendMakesANewCode()
    {
        const standin::MfaStart start = standin::startMfaSession(standin.state, standin.account.id, "email");
        const auto result = resend(start.token);
        QVERIFY(result);
        QVERIFY(result->success);
        QVERIFY(!result->isError());
        const standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.path, QString("/v1/user/resend_mfa_code"));
        QVERIFY(sent.body.isEmpty());
        // The POST has no body, but it still states a length of 0 and the JSON content type.
        QCOMPARE(sent.header("content-length"), QByteArray("0"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.header("authorization"), "Bearer " + start.token.toUtf8());
        // Confirms on the service's side that exactly one resend was counted, and not merely that
        // the client saw a success.
        QCOMPARE(session(start.token).resends, 1);
        const QString code = session(start.token).code;
        // Two random codes can be equal by chance. The old one would then be good, so its refusal
        // is checked only when they differ.
        if (code != start.code) {
            const auto old = verify(start.token, start.code);
            QVERIFY(old && old->isError());
        }
        // Tried after the old code, because a good code ends the step for this token.
        const auto fresh = verify(start.token, code);
        QVERIFY(fresh && fresh->success);
    }

    void resendFailures_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("maxResends");
        QTest::addColumn<QStringList>("ids");
        // With a limit of 0 the first resend is already refused, so one request is enough to get
        // the 429.
        QTest::newRow("429 keeps the list") << "email" << 0 << QStringList{"too_many_requests_minute"};
        // The authenticator method is refused although 5 resends are allowed. The result stays an
        // error through the network error alone, and its list is empty.
        QTest::newRow("400 is not examined") << "totp" << 5 << QStringList();
    }

    void resendFailures()
    {
        QFETCH(QString, method);
        QFETCH(int, maxResends);
        QFETCH(QStringList, ids);
        // Captures by value; only the service's copy of the limit is changed, and init() puts it
        // back for the next row.
        changeArea([=](standin::LoginArea& area) { area.maxResends = maxResends; });
        const standin::MfaStart start = standin::startMfaSession(standin.state, standin.account.id, method);
        const auto result = resend(start.token);
        QVERIFY(result);
        QVERIFY(result->netError.isError());
        QCOMPARE(idsOf(result->apiErrors), ids);
        QVERIFY(LogCapture::has("[ResendMfaCodeRequest] Net error:"));
        // The class keeps the list of a 429 but logs it as a plain network error, unlike the login
        // id request, whose 429 row in errorPolicies_data() expects "Found 429.".
        QVERIFY(!LogCapture::has("[ResendMfaCodeRequest] Found 429."));
        QVERIFY(result->isError());
    }

    void authenticatorCode()
    {
        // The code handed back at the start is also good for an authenticator session, so the same
        // verify request serves both methods.
        const standin::MfaStart start = standin::startMfaSession(standin.state, standin.account.id, "totp");
        const auto result = verify(start.token, start.code);
        QVERIFY(result && result->success);
    }

    void backupCodes()
    {
        const standin::MfaStart start = standin::startMfaSession(standin.state, standin.account.id, "totp");
        QCOMPARE(start.backupCodes.size(), 8);
        // Has the shape of a backup code but belongs to no set; the session stays usable for the
        // good code that follows.
        const auto wrong = verifyBackup(start.token, "zzzz-0000");
        QVERIFY(wrong);
        QCOMPARE(idsOf(wrong->apiErrors), QStringList{"invalid_backup_code"});
        QVERIFY(!wrong->success);
        QCOMPARE(standin.lastRequest().json(), (QJsonObject{{"backup_code", "zzzz-0000"}}));
        QCOMPARE(standin.lastRequest().header("authorization"), "Bearer " + start.token.toUtf8());

        const auto good = verifyBackup(start.token, start.backupCodes.first());
        QVERIFY(good && good->success && !good->isError());
        // While unused codes remain, the answer brings no new ones. An empty list therefore means
        // that the user keeps the old set.
        QVERIFY(good->backupCodes.isEmpty());
        QCOMPARE(userRouteStatus(start.token), 200);

        // The last unused code: the service makes a fresh set.
        changeArea([&](standin::LoginArea& area) { area.backupCodes[standin.account.id] = QStringList{"last-0001"}; });
        // A second step is needed because the first token has already passed its own. Starting it
        // has to keep the set just stored, or "last-0001" would be unknown.
        const standin::MfaStart again = standin::startMfaSession(standin.state, standin.account.id, "totp");
        const auto last = verifyBackup(again.token, "last-0001");
        QVERIFY(last && last->success);
        QCOMPARE(last->backupCodes.size(), 8);
        auto guard = standin.state.lock();
        // The codes handed out must be the very set the service stored, in the same order, or the
        // user would note down codes that do not work.
        QCOMPARE(last->backupCodes, standin.state.area<standin::LoginArea>().backupCodes.value(standin.account.id));
    }

    void backupCodeReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QStringList>("codes");
        // An entry that is not a string is skipped and the rest are kept: "a", 3, "b" gives "a"
        // and "b".
        QTest::newRow("strings and a number") << QByteArray(R"({"success": true, "backup_codes": ["a", 3, "b"]})")
                                              << true << QStringList{"a", "b"};
        // Only a JSON true counts as success; the text "true" gives false, and with it an error.
        QTest::newRow("success as a string") << QByteArray(R"({"success": "true"})") << false << QStringList();
        // A wrong type in the optional list does not spoil the success; the codes are simply
        // empty.
        QTest::newRow("codes not an array") << QByteArray(R"({"success": true, "backup_codes": "a"})") << true
                                            << QStringList();
    }

    void backupCodeReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QStringList, codes);
        // The answer is fixed, so neither the token "any" nor the code has to exist in the
        // service.
        standin.answerExactly("POST", "/v1/user/verify_backup_code", body);
        const auto result = verifyBackup("any", "abcd-1234");
        QVERIFY(result);
        QCOMPARE(result->success, success);
        QCOMPARE(result->isError(), !success);
        QCOMPARE(result->backupCodes, codes);
    }

    // Requests with the stored sign-in's token are refused by the
    // multi-factor routes: they take only a step's own token.
    void mfaRoutesRefuseAUserToken()
    {
        // Uses the kit's full user token, the reverse of mfaCodeSteps(), where a step's token is
        // refused by a user route.
        const auto result = verify(standin.token, "123456");
        QVERIFY(result);
        QCOMPARE(idsOf(result->apiErrors), QStringList{"unauthorized"});
        QVERIFY(result->isError());
    }

    // Each row gives the ids the service sends and those the result must still hold; the
    // difference is the policy of that class for that status.
    void errorPolicies_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("log"); // empty: no log line of the error path
        const QStringList none;
        // From a 403 this class takes the limit entry and drops "x", so the kept list is shorter
        // than the one sent.
        QTest::newRow("generate 403 max limit") << "generate" << 403 << QStringList{"vuza_max_limit", "x"}
                                                << QStringList{"vuza_max_limit"} << "Found 403.";
        QTest::newRow("generate 429") << "generate" << 429 << QStringList{"too_many_requests_minute"}
                                      << QStringList{"too_many_requests_minute"} << "Found 429.";
        QTest::newRow("generate 400") << "generate" << 400 << QStringList{"x"} << none << "Net error:";
        // The poll keeps just the first entry, "a" of "a" and "b", and does so without a log line,
        // as expiredProcess() also expects.
        QTest::newRow("status 403 first entry") << "status" << 403 << QStringList{"a", "b"} << QStringList{"a"}
                                                << "";
        QTest::newRow("status 429 first entry") << "status" << 429 << QStringList{"b", "c"} << QStringList{"b"}
                                                << "";
        // With an empty list there is no first entry to take, so the poll falls back to the
        // network error line.
        QTest::newRow("status 400 empty list") << "status" << 400 << none << none << "Net error:";
        QTest::newRow("status 500") << "status" << 500 << QStringList{"a"} << none << "Net error:";
        // The code request keeps the complete list, including the unknown id "x", but still logs a
        // network error.
        QTest::newRow("verify 429 whole list") << "verify" << 429 << QStringList{"too_many_requests_minute", "x"}
                                               << QStringList{"too_many_requests_minute", "x"} << "Net error:";
        QTest::newRow("verify 403") << "verify" << 403 << QStringList{"vuza_max_limit"}
                                    << QStringList{"vuza_max_limit"} << "Net error:";
        // For a server error the list is not kept, even though the body has one.
        QTest::newRow("verify 500") << "verify" << 500 << QStringList{"x"} << none << "Net error:";
        QTest::newRow("backup 400") << "backup" << 400 << QStringList{"invalid_backup_code"}
                                    << QStringList{"invalid_backup_code"} << "Net error:";
        QTest::newRow("backup 502") << "backup" << 502 << QStringList{"x"} << none << "Net error:";
        // The resend request drops the list of a 403, while resendFailures_data() shows that it
        // keeps the one of a 429.
        QTest::newRow("resend 403") << "resend" << 403 << QStringList{"vuza_max_limit"} << none << "Net error:";
    }

    void errorPolicies()
    {
        QFETCH(QString, request);
        QFETCH(int, status);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, kept);
        QFETCH(QString, log);
        // Owns the request through the base class. The branches keep a typed pointer beside it
        // because exec() takes different arguments in each class.
        std::unique_ptr<Request> sent;
        if (request == "generate") {
            standin.answerErrors("POST", "/v1/user/logins", status, ids);
            auto* generate = new GenerateLoginProcessIdRequest(&standin.network);
            sent.reset(generate);
            // Sent before the spy exists. That works because the answer arrives only once the
            // event loop runs, so nothing that processes events may be added before the spy.
            generate->exec("c");
        } else if (request == "status") {
            standin.answerErrors("GET", "/v1/user/logins/{uuid}", status, ids);
            auto* poll = new GetLoginProcessStatusRequest(&standin.network);
            sent.reset(poll);
            poll->exec("u", "c");
        } else if (request == "verify") {
            standin.answerErrors("POST", "/v1/user/verify_mfa_code", status, ids);
            auto* verifyCode = new VerifyMfaCodeRequest(&standin.network, "mfa");
            sent.reset(verifyCode);
            verifyCode->exec("123456");
        } else if (request == "backup") {
            standin.answerErrors("POST", "/v1/user/verify_backup_code", status, ids);
            auto* backup = new VerifyBackupCodeRequest(&standin.network, "mfa");
            sent.reset(backup);
            backup->exec("abcd-1234");
        } else {
            // Takes whatever name the branches above did not match, so a new class in the table
            // needs its own branch before this one.
            standin.answerErrors("POST", "/v1/user/resend_mfa_code", status, ids);
            auto* again = new ResendMfaCodeRequest(&standin.network, "mfa");
            sent.reset(again);
            again->exec();
        }
        // Declared after the request it watches, so it is destroyed first.
        QSignalSpy spy(sent.get(), &Request::finished);
        // The class name is passed along because the log lines begin with it in brackets; this
        // lets one check serve the five classes.
        verifyFailedAnswer(spy, sent->className(), kept, log);
    }
};

// As the test class is declared in this .cpp file, the .moc include that follows supplies its
// meta-object code and cannot be dropped.
VELQUOR_TEST_MAIN(TestLoginRequests)
#include "tst_loginrequests.moc"
