// Sign-in through the browser (login processes) and the multi-factor steps
// (e-mailed and authenticator codes, backup codes, resending a code).
#include "loginarea.h"
#include "servicestate.h"
#include "standinservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>

#include <chrono>

namespace standin {

// startMfaSession issues its token under this scope and mfaSession asks authorize for it; passMfa
// then registers the same token string under the user scope, so the client keeps one token through
// both steps.
const QString kMfaScope = QStringLiteral("mfa");

namespace {

// Shared by the routes that name a login process: an unknown uuid, an expired one, another
// client's and, in completeByTest, one that is already completed get the same answer, so the
// caller cannot tell them apart.
Reply unknownLogin()
{
    return Reply::error(400, QStringLiteral("unknown_login_uuid"), QStringLiteral("The login session has expired."));
}

// The code is built as text, digit by digit, so leading zeros are kept and the length is exactly
// count: digits(6) may give "004217".
QString digits(int count)
{
    QString code;
    for (int i = 0; i < count; ++i)
        code += QChar('0' + QRandomGenerator::global()->bounded(10));
    return code;
}

// "abcd-1234": four letters, a dash, four digits.
QStringList newBackupCodes()
{
    QStringList codes;
    // The eight codes are drawn independently and not compared with each other. verifyBackupCode
    // removes one occurrence per use, so a code drawn twice would work twice.
    for (int n = 0; n < 8; ++n) {
        QString code;
        for (int i = 0; i < 4; ++i)
            code += QChar('a' + QRandomGenerator::global()->bounded(26));
        codes.append(code + QLatin1Char('-') + digits(4));
    }
    return codes;
}

QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The process of a uuid while it is still usable (pending or completed).
LoginProcess* liveProcess(LoginArea& area, const QString& uuid)
{
    auto it = area.processes.find(uuid);
    if (it == area.processes.end())
        return nullptr;
    // Age is judged at each look-up and nothing is removed from the map. The limit itself still
    // passes: with a lifetime of 1000 ms, a process started at 5000 is found at 6000 and refused
    // at 6001.
    if (it->expired || loginClockMs() - it->startedMs > area.processLifetimeMs)
        return nullptr;
    // The pointer leads into the area's own container, so callers take the lock before the call
    // and hold it for as long as they use the process.
    return &*it;
}

Reply createLoginProcess(ServiceState& state, const RecordedRequest& request)
{
    const QString clientId = request.json().value(QStringLiteral("client_id")).toString();
    if (clientId.isEmpty())
        return Reply::error(400, QStringLiteral("invalid_client_id"), QStringLiteral("\"client_id\" is missing."));
    auto guard = state.lock();
    LoginProcess process;
    process.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    process.clientId = clientId;
    // The process starts pending, with neither token nor e-mail; completeLoginProcess fills both
    // in later, and the lifetime counts from this moment.
    process.startedMs = loginClockMs();
    state.area<LoginArea>().processes.insert(process.uuid, process);
    return Reply::json(QJsonObject{{QStringLiteral("uuid"), process.uuid}});
}

Reply loginProcessStatus(ServiceState& state, const RecordedRequest& request)
{
    auto guard = state.lock();
    const LoginProcess* process = liveProcess(state.area<LoginArea>(), request.pathParams.value(QStringLiteral("uuid")));
    // The client id must be the one the process was created with. It is fully decoded first,
    // because the stored value came from JSON and holds no percent escapes.
    if (!process || process->clientId != request.query().queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded))
        return unknownLogin();
    if (!process->completed())
        return Reply::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}});
    // Reading the result does not use it up: until the process expires, each further poll gets the
    // same token again.
    return Reply::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                                   {QStringLiteral("email"), process->email},
                                   {QStringLiteral("token"), process->token}});
}

// The multi-factor step of the request's token, or the answer to give.
MfaSession* mfaSession(ServiceState& state, const RecordedRequest& request, Reply* denied)
{
    // The caller must hold the lock, since the result points into mfaSessions. The denied reply is
    // written only when null is returned, so the pointer has to be tested first.
    const Authorization auth = state.authorize(request, kMfaScope);
    if (!auth) {
        *denied = auth.denied;
        return nullptr;
    }
    // A token that passes authorize may still have no session here, so the second look-up has its
    // own 401.
    auto it = state.area<LoginArea>().mfaSessions.find(auth.session->token);
    if (it == state.area<LoginArea>().mfaSessions.end()) {
        *denied = Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Authorization token is not valid."));
        return nullptr;
    }
    return &*it;
}

// A correct code: the step's token becomes the user's.
void passMfa(ServiceState& state, const MfaSession& session)
{
    // The removal comes last because session refers to the very entry that is removed. Callers
    // must not touch their session pointer after this call.
    state.addToken(session.token, session.accountId, ServiceState::kUserScope);
    state.area<LoginArea>().mfaSessions.remove(session.token);
}

Reply tooManyAttempts()
{
    // Given both for too many wrong codes and for too many resends. Nothing here lowers those
    // counters with time; failures returns to zero when resendMfaCode issues a new code.
    return Reply::error(429, QStringLiteral("too_many_requests_minute"),
                 QStringLiteral("Too many attempts. Please try again in a minute."));
}

Reply verifyMfaCode(ServiceState& state, const RecordedRequest& request)
{
    auto guard = state.lock();
    Reply denied;
    MfaSession* session = mfaSession(state, request, &denied);
    if (!session)
        return denied;
    const QJsonObject body = request.json();
    const QJsonValue code = body.value(QStringLiteral("pass_code"));
    // "remember" may be left out, but when present it must be a boolean, so the string "true" gets
    // a 400. A malformed request returns before the counter and does not count as a failure.
    if (!code.isString() || (body.contains(QStringLiteral("remember")) && !body.value(QStringLiteral("remember")).isBool()))
        return Reply::error(400, QStringLiteral("invalid_json"), QStringLiteral("\"pass_code\" must be a string."));
    const LoginArea& area = state.area<LoginArea>();
    // Tested before the code is compared, so once the limit is reached even the right code is
    // refused. With maxFailures at 5, five wrong codes get a 400 and the next attempt a 429.
    // verifyBackupCode uses the same counter, so both kinds of code share one allowance.
    if (session->failures >= area.maxFailures)
        return tooManyAttempts();
    // Only e-mailed codes grow old; the code of a "totp" session stays valid as long as its
    // session. An attempt with an expired code does not raise the failure count.
    if (session->method == QLatin1String("email") && loginClockMs() - session->codeIssuedMs > area.codeLifetimeMs)
        return Reply::error(400, QStringLiteral("mfa_code_expired"),
                     QStringLiteral("The verification code has expired. Please request a new one."));
    // The comparison is between strings, so "4217" does not match "004217".
    if (code.toString() != session->code) {
        ++session->failures;
        return Reply::error(400, QStringLiteral("invalid_mfa_code"), QStringLiteral("The verification code is not correct."));
    }
    passMfa(state, *session);
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}});
}

Reply verifyBackupCode(ServiceState& state, const RecordedRequest& request)
{
    auto guard = state.lock();
    Reply denied;
    MfaSession* session = mfaSession(state, request, &denied);
    if (!session)
        return denied;
    const QJsonValue code = request.json().value(QStringLiteral("backup_code"));
    if (!code.isString())
        return Reply::error(400, QStringLiteral("invalid_json"), QStringLiteral("\"backup_code\" must be a string."));
    LoginArea& area = state.area<LoginArea>();
    if (session->failures >= area.maxFailures)
        return tooManyAttempts();
    // A reference, so that removals and the fresh set below land in the area itself. An account
    // without codes gets an empty list here, and the removal that follows then fails with a 400.
    QStringList& unused = area.backupCodes[session->accountId];
    // removeOne checks and spends the code in one step, so the same entry cannot be used again.
    if (!unused.removeOne(code.toString())) {
        ++session->failures;
        return Reply::error(400, QStringLiteral("invalid_backup_code"), QStringLiteral("The backup code is not correct."));
    }
    // The last code used: the account gets a fresh set, shown once.
    QJsonArray fresh;
    // Reached only after a removal, so an empty list means the last code was just spent. After the
    // eighth of eight codes the answer carries eight new ones; after the first seven,
    // "backup_codes" is an empty array.
    if (unused.isEmpty()) {
        unused = newBackupCodes();
        for (const QString& c : unused)
            fresh.append(c);
    }
    passMfa(state, *session);
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("backup_codes"), fresh}});
}

Reply resendMfaCode(ServiceState& state, const RecordedRequest& request)
{
    auto guard = state.lock();
    Reply denied;
    MfaSession* session = mfaSession(state, request, &denied);
    if (!session)
        return denied;
    if (session->method != QLatin1String("email"))
        return Reply::error(400, QStringLiteral("resend_not_available"),
                     QStringLiteral("Codes of an authenticator app cannot be resent."));
    // With maxResends at 3, three requests get a new code and the fourth a 429.
    if (session->resends >= state.area<LoginArea>().maxResends)
        return tooManyAttempts();
    ++session->resends;
    // The new code replaces the old one, which stops working at once, and both its age and the
    // failure count start afresh. The limit on resends therefore also bounds the guesses: with
    // maxFailures 5 and maxResends 3, a session allows at most 20 wrong codes.
    session->code = digits(6);
    session->codeIssuedMs = loginClockMs();
    session->failures = 0;
    // If the account can no longer be found, no mail is sent, yet the new code stands and the
    // answer is still a success.
    if (const std::optional<Account> account = state.account(session->accountId))
        sendMail(state, OutboxMail{account->email, QStringLiteral("mfa_code_resent"),
                                   QStringLiteral("Your new Velquor verification code"), session->code, QString()});
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}});
}

// The stand-in's helpers.

Reply completeByTest(ServiceState& state, const RecordedRequest& request)
{
    // Signs the account in by its e-mail alone; no password is asked for and no multi-factor step
    // is started.
    const std::optional<Account> account =
        state.accountByEmail(request.json().value(QStringLiteral("email")).toString());
    if (!account)
        return Reply::error(400, QStringLiteral("unknown_account"), QStringLiteral("No account has this e-mail."));
    // A process that is already completed is refused as well, and so is answered like an expired
    // one.
    if (!completeLoginProcess(state, request.pathParams.value(QStringLiteral("uuid")), account->id))
        return unknownLogin();
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}});
}

Reply expireByTest(ServiceState& state, const RecordedRequest& request)
{
    auto guard = state.lock();
    auto& processes = state.area<LoginArea>().processes;
    // Looked up directly rather than through liveProcess, so a process that is completed or
    // already too old can be marked too, and repeating the request succeeds again.
    auto it = processes.find(request.pathParams.value(QStringLiteral("uuid")));
    if (it == processes.end())
        return unknownLogin();
    it->expired = true;
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}});
}

Reply startMfaByHand(ServiceState& state, const RecordedRequest& request)
{
    const QJsonObject body = request.json();
    const std::optional<Account> account = state.accountByEmail(body.value(QStringLiteral("email")).toString());
    // A missing method, or one that is not a string, counts as "email"; another string such as
    // "sms" gets the 400 below.
    const QString method = body.value(QStringLiteral("method")).toString(QStringLiteral("email"));
    if (!account || (method != QLatin1String("email") && method != QLatin1String("totp")))
        return Reply::error(400, QStringLiteral("invalid_request"), QStringLiteral("Name an account and \"email\" or \"totp\"."));
    const MfaStart start = startMfaSession(state, account->id, method);
    // The code and the backup codes are returned directly, so a test can go on to the verify
    // routes without reading the mail.
    return Reply::json(QJsonObject{{QStringLiteral("token"), start.token},
                                   {QStringLiteral("code"), start.code},
                                   {QStringLiteral("backup_codes"), QJsonArray::fromStringList(start.backupCodes)}});
}

// The title is escaped here but the body goes in as markup, so a caller must escape any outside
// text it puts into the body, as signInPage does.
Reply page(int status, const QString& title, const QString& body)
{
    // Title and body are passed in one arg call, so a "%2" inside the title stays plain text; with
    // chained calls the body would be put in its place.
    const QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                        "<body><h1>%1</h1>%2</body></html>")
                             .arg(htmlEscaped(title), body);
    return Reply::raw(status, html.toUtf8(), "text/html; charset=utf-8");
}

Reply signInPage(const RecordedRequest& request)
{
    // The login id travels from the address into a hidden field and back with the form, which is
    // how signInByPerson knows the process to complete. It is escaped because it stands inside a
    // quoted attribute.
    const QString loginId = request.query().queryItemValue(QStringLiteral("login_id"), QUrl::FullyDecoded);
    return page(200, QStringLiteral("Sign in to Velquor (stand-in)"),
                QStringLiteral("<form method=\"post\" action=\"/login\">"
                               "<input type=\"hidden\" name=\"login_id\" value=\"%1\">"
                               "<p><label>E-mail <input name=\"email\" type=\"email\"></label></p>"
                               "<p><label>Password <input name=\"password\" type=\"password\"></label> "
                               "(not needed for an organisation's account: its sign-on is taken as done)</p>"
                               "<p><button type=\"submit\">Sign in</button></p></form>")
                    .arg(htmlEscaped(loginId)));
}

Reply signInByPerson(ServiceState& state, const RecordedRequest& request)
{
    QString form = QString::fromUtf8(request.body);
    // Form encoding writes a space as '+', which QUrlQuery leaves as it is. The replacement must
    // come before decoding, while a real plus is still "%2B": "a+b%2Bc" becomes "a b+c".
    form.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QUrlQuery fields(form);
    auto value = [&](const char* name) { return fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    // An organisation's account signs in through its own sign-on, which the
    // stand-in takes as done once the person named the address.
    const std::optional<Account> account = state.accountByEmail(value("email").trimmed());
    // An unknown address and a wrong password give the same page, so the answer does not show
    // which accounts exist. The e-mail is trimmed, the password is compared exactly as typed.
    if (!account || (!account->organisation && account->password != value("password")))
        return page(403, QStringLiteral("Sign-in failed"), QStringLiteral("<p>The e-mail or the password is wrong.</p>"));
    // Submitting the form a second time ends here too, since a process can be completed only once.
    if (!completeLoginProcess(state, value("login_id"), account->id))
        return page(400, QStringLiteral("Sign-in failed"), QStringLiteral("<p>This login session has expired.</p>"));
    return page(200, QStringLiteral("Signed in"), QStringLiteral("<p>You can return to the application now.</p>"));
}

} // namespace

qint64 loginClockMs()
{
    using namespace std::chrono;
    // A steady clock has no relation to the date, so only differences between two of its values
    // mean anything. In return, setting the system's time neither expires nor prolongs a process
    // or a code.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

MfaStart startMfaSession(ServiceState& state, const QString& accountId, const QString& method)
{
    auto guard = state.lock();
    MfaStart start;
    const QString token = state.issueToken(accountId, kMfaScope);
    // Without a token there is nothing to key a session by, so an empty MfaStart is returned and
    // no session, backup codes or mail are made.
    if (token.isEmpty())
        return start;
    LoginArea& area = state.area<LoginArea>();
    MfaSession session;
    session.token = token;
    session.accountId = accountId;
    session.method = method;
    session.code = digits(6);
    session.codeIssuedMs = loginClockMs();
    area.mfaSessions.insert(token, session);
    // Backup codes belong to the account, not to the session. The first multi-factor step creates
    // them and later ones return what is left: after three of eight were spent, five.
    QStringList& codes = area.backupCodes[accountId];
    if (codes.isEmpty())
        codes = newBackupCodes();
    // The e-mailed code, or the one the account's authenticator app shows.
    const bool byMail = method == QLatin1String("email");
    // For "totp" the code is drawn at random like the e-mailed one, not computed from the time,
    // and it reaches the outbox under a kind of its own.
    sendMail(state, OutboxMail{state.account(accountId)->email,
                               byMail ? QStringLiteral("mfa_code") : QStringLiteral("authenticator_code"),
                               byMail ? QStringLiteral("Your Velquor verification code")
                                      : QStringLiteral("Authenticator app code"),
                               session.code, QString()});
    start.token = token;
    start.code = session.code;
    start.backupCodes = codes;
    return start;
}

bool completeLoginProcess(ServiceState& state, const QString& uuid, const QString& accountId)
{
    auto guard = state.lock();
    LoginProcess* process = liveProcess(state.area<LoginArea>(), uuid);
    const std::optional<Account> account = state.account(accountId);
    // Everything is checked before anything is written, so a refused call changes nothing, and a
    // second completion cannot replace the token the client may already have read.
    if (!process || process->completed() || !account)
        return false;
    process->token = state.issueToken(accountId);
    process->email = account->email;
    return true;
}

void registerLoginRoutes(StandinService& service, ServiceState& state)
{
    // The lambda captures by reference, which holds only because it is used within this function.
    auto add = [&](const char* method, const char* pattern, StateHandler handler) {
        routeWithState(service, state, QLatin1String(method), QLatin1String(pattern), handler);
    };
    add("POST", "/v1/user/logins", createLoginProcess);
    add("GET", "/v1/user/logins/{uuid}", loginProcessStatus);
    add("POST", "/v1/user/verify_mfa_code", verifyMfaCode);
    add("POST", "/v1/user/verify_backup_code", verifyBackupCode);
    add("POST", "/v1/user/resend_mfa_code", resendMfaCode);
    add("POST", "/standin/logins/{uuid}/complete", completeByTest);
    add("POST", "/standin/logins/{uuid}/expire", expireByTest);
    add("POST", "/standin/mfa", startMfaByHand);
    add("POST", "/login", signInByPerson);
    // The form needs no state, so it is registered on the service directly; it shares its path
    // with the POST route above and differs by method.
    service.route(QStringLiteral("GET"), QStringLiteral("/login"),
                  [](const RecordedRequest& request) { return signInPage(request); });
    registerSignInRoutes(service, state);
}

} // namespace standin
