// Signing in with e-mail and password, the mails around it (verifying an
// address, resetting a password), the outbox those mails go to, and the
// small pages their links open.
#include "loginarea.h"
#include "servicestate.h"
#include "standinservice.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace standin {

namespace {

// The title is escaped here, while the body goes in as markup, so a caller that puts a value into
// the body has to escape it first. Title and body are filled in by one arg() call, so a "%2"
// inside the title is not taken for a placeholder.
QString htmlPage(const QString& title, const QString& body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><h1>%1</h1>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

// The charset in the content type has to match both toUtf8() and the page's own meta tag.
Reply page(int status, const QString& title, const QString& body)
{
    return Reply::raw(status, htmlPage(title, body).toUtf8(), "text/html; charset=utf-8");
}

// "name@domain.tld" without blanks; enough to tell a typing slip.
bool wellFormedEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(email).hasMatch();
}

// The form fields of an "application/x-www-form-urlencoded" body.
QUrlQuery formFields(const RecordedRequest& request)
{
    QString form = QString::fromUtf8(request.body);
    // QUrlQuery leaves "+" as it is, so blanks are restored here, before the percent codes are
    // decoded. In this order "a%2Bb+c" becomes "a+b c"; replacing after decoding would also turn
    // the real plus into a blank.
    form.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrlQuery(form);
}

// A field that is missing reads as an empty string, just like one sent without content, and
// callers treat both alike.
QString formValue(const QUrlQuery& fields, const char* name)
{
    return fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// Where the service is reached, as the caller named it.
QString baseUrl(const RecordedRequest& request)
{
    return QStringLiteral("http://") + QString::fromUtf8(request.header("host"));
}

Reply invalidEmail()
{
    return Reply::error(422, QStringLiteral("invalid_email"), QStringLiteral("The e-mail address is not valid."));
}

// The checks run from the address to the account, its kind of sign-on, the password and the
// verification, and the first that fails decides the error id the client sees. Changing their
// order changes which id is returned when several apply.
Reply passwordLogin(ServiceState& state, const RecordedRequest& request)
{
    const QJsonObject body = request.json();
    // A missing or non-text "email" becomes an empty string, which the pattern refuses, so such a
    // body ends in the 422 answer.
    const QString email = body.value(QStringLiteral("email")).toString();
    if (!wellFormedEmail(email))
        return invalidEmail();
    const std::optional<Account> account = state.accountByEmail(email);
    if (!account)
        return Reply::error(400, QStringLiteral("email_not_found"), QStringLiteral("No account has this e-mail address."));
    // Checked before the password, so an organisation's account is sent to the browser sign-on
    // whatever password was typed.
    if (account->organisation)
        return Reply::error(400, QStringLiteral("sso_required"),
                            QStringLiteral("Your organisation signs in with its own sign-on. "
                                           "Please use \"Log in with browser\"."));
    if (account->password != body.value(QStringLiteral("password")).toString())
        return Reply::error(401, QStringLiteral("incorrect_password"), QStringLiteral("The password is not correct."));
    // Comes after the password check: a wrong password on an unverified account is answered with
    // 401, not with this 403.
    if (!account->verified)
        return Reply::error(403, QStringLiteral("email_not_verified"),
                            QStringLiteral("Please verify your e-mail address first."));
    // With a second factor set, the token belongs to the session startMfaSession opens and not to
    // a finished sign-in. The client tells the two answers apart by "mfa_method", which the plain
    // answer below lacks.
    if (!account->mfaMethod.isEmpty()) {
        const MfaStart start = startMfaSession(state, account->id, account->mfaMethod);
        return Reply::json(QJsonObject{{QStringLiteral("token"), start.token},
                                       {QStringLiteral("mfa_method"), account->mfaMethod}});
    }
    return Reply::json(QJsonObject{{QStringLiteral("token"), state.issueToken(account->id)}});
}

// Counts a mail of the kind to the address; false once over the limit.
bool withinMailLimit(ServiceState& state, const QString& kind, const QString& email)
{
    auto guard = state.lock();
    LoginArea& area = state.area<LoginArea>();
    int& sent = area.mailsPerAddress[kind + QLatin1Char(' ') + email.toLower()];
    // Compared before counting: with a limit of 2 the first two mails pass and the third is
    // refused. A refused mail is not counted.
    if (sent >= area.maxMailsPerAddress)
        return false;
    ++sent;
    return true;
}

Reply tooManyMails()
{
    return Reply::error(429, QStringLiteral("too_many_requests_minute"),
                        QStringLiteral("Too many e-mails were sent to this address. Please try again later."));
}

// The Id128 form is 32 hexadecimal digits without braces or dashes, so the token can stand in a
// link's query without escaping.
QString newLinkToken()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// An unknown address and one already verified get the same answer. Otherwise the mail is counted,
// the link stored and the mail sent, in that order.
Reply verificationEmail(ServiceState& state, const RecordedRequest& request)
{
    const QString email = request.json().value(QStringLiteral("email")).toString();
    const std::optional<Account> account = state.accountByEmail(email);
    if (!account || account->verified)
        return Reply::error(400, QStringLiteral("email_not_found_or_already_verified"),
                            QStringLiteral("No account waits for this address to be verified."));
    // Counted only once the account is known to be waiting, so requests refused above use up
    // nothing of the limit.
    if (!withinMailLimit(state, QStringLiteral("verification"), email))
        return tooManyMails();
    const QString token = newLinkToken();
    {
        // The lock covers just the insertion. sendMail takes it for itself and calls the mail
        // callback after releasing it, which a lock still held here would defeat.
        auto guard = state.lock();
        state.area<LoginArea>().verifyLinks.insert(token, account->id);
    }
    // Sent after the link is stored, so a callback that opens the link at once finds its token.
    // The mail goes to the address as the account holds it, not as the request spelled it.
    sendMail(state, OutboxMail{account->email, QStringLiteral("verification"), QStringLiteral("Verify your e-mail address"),
                               QString(), baseUrl(request) + QStringLiteral("/standin/verify_email?token=") + token});
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}});
}

// Follows the steps of verificationEmail, with its own mail count and the tokens in resetLinks. A
// further request adds another token and leaves the earlier ones usable.
Reply forgotPassword(ServiceState& state, const RecordedRequest& request)
{
    const QString email = request.json().value(QStringLiteral("email")).toString();
    const std::optional<Account> account = state.accountByEmail(email);
    if (!account)
        return Reply::error(400, QStringLiteral("email_not_found"), QStringLiteral("No account has this e-mail address."));
    if (!withinMailLimit(state, QStringLiteral("password_reset"), email))
        return tooManyMails();
    const QString token = newLinkToken();
    {
        auto guard = state.lock();
        state.area<LoginArea>().resetLinks.insert(token, account->id);
    }
    sendMail(state, OutboxMail{account->email, QStringLiteral("password_reset"), QStringLiteral("Reset your password"),
                               QString(), baseUrl(request) + QStringLiteral("/standin/reset_password?token=") + token});
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}});
}

// The account a link's token stands for, once; empty when unknown or used.
QString takeLink(ServiceState& state, QMap<QString, QString> LoginArea::*links, const QString& token)
{
    auto guard = state.lock();
    // The member pointer selects the map, and take() looks up and removes in one step under the
    // lock, so of two requests with the same token only one gets the account id. An unknown token
    // yields an empty string.
    return (state.area<LoginArea>().*links).take(token);
}

// Opening the link is what verifies the address: the GET uses up the token, so loading the same
// page a second time answers 400.
Reply verifyEmailPage(ServiceState& state, const RecordedRequest& request)
{
    const QString accountId = takeLink(state, &LoginArea::verifyLinks,
                                       request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
    // The empty id is tested first, so updateAccount is not called for an unknown link. A failed
    // update shows the same page.
    if (accountId.isEmpty() || !state.updateAccount(accountId, [](Account& account) { account.verified = true; }))
        return page(400, QStringLiteral("Link not valid"), QStringLiteral("<p>This link was used or is unknown.</p>"));
    return page(200, QStringLiteral("E-mail address verified"), QStringLiteral("<p>You can sign in now.</p>"));
}

// Only looks the token up and leaves it in place, since the form's POST is what uses it. The form
// can therefore be reloaded until a password has been saved.
Reply resetPasswordForm(ServiceState& state, const RecordedRequest& request)
{
    const QString token = request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    bool known = false;
    {
        auto guard = state.lock();
        known = state.area<LoginArea>().resetLinks.contains(token);
    }
    if (!known)
        return page(400, QStringLiteral("Link not valid"), QStringLiteral("<p>This link was used or is unknown.</p>"));
    // The hidden field carries the token from the link to resetPassword. It came from the request,
    // so it is escaped before it goes into the attribute.
    return page(200, QStringLiteral("Choose a new password"),
                QStringLiteral("<form method=\"post\" action=\"/standin/reset_password\">"
                               "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                               "<p><label>New password <input name=\"password\" type=\"password\"></label></p>"
                               "<p><button type=\"submit\">Save</button></p></form>")
                    .arg(token.toHtmlEscaped()));
}

Reply resetPassword(ServiceState& state, const RecordedRequest& request)
{
    const QUrlQuery fields = formFields(request);
    const QString password = formValue(fields, "password");
    // Tested before takeLink, so sending an empty password does not use up the link and the user
    // can try again.
    if (password.isEmpty())
        return page(400, QStringLiteral("Password not changed"), QStringLiteral("<p>The password is empty.</p>"));
    const QString accountId = takeLink(state, &LoginArea::resetLinks, formValue(fields, "token"));
    if (accountId.isEmpty() ||
        !state.updateAccount(accountId, [&](Account& account) { account.password = password; }))
        return page(400, QStringLiteral("Link not valid"), QStringLiteral("<p>This link was used or is unknown.</p>"));
    return page(200, QStringLiteral("Password changed"), QStringLiteral("<p>You can sign in with it now.</p>"));
}

} // namespace

void sendMail(ServiceState& state, const OutboxMail& mail)
{
    std::function<void(const OutboxMail&)> tell;
    {
        auto guard = state.lock();
        LoginArea& area = state.area<LoginArea>();
        area.outbox.append(mail);
        // The callback is copied under the lock and called after it is released, so it may call
        // functions that lock, such as outbox(). The mail is already appended by then, so the
        // callback finds it there.
        tell = area.onMail;
    }
    // Calling an empty std::function would throw, so mails without a listener just stay in the
    // outbox.
    if (tell)
        tell(mail);
}

// Returns a copy made under the lock; mails sent later do not appear in it.
QList<OutboxMail> outbox(ServiceState& state)
{
    auto guard = state.lock();
    return state.area<LoginArea>().outbox;
}

void registerSignInRoutes(StandinService& service, ServiceState& state)
{
    // Turns the literals into the types routeWithState takes. The lambda captures by reference and
    // is used only during this call.
    auto add = [&](const char* method, const char* pattern, StateHandler handler) {
        routeWithState(service, state, QLatin1String(method), QLatin1String(pattern), handler);
    };
    add("POST", "/v1/user/login", passwordLogin);
    add("POST", "/v1/user/verification_email", verificationEmail);
    add("POST", "/v1/user/forgot_password", forgotPassword);
    add("GET", "/standin/verify_email", verifyEmailPage);
    // This route and the POST on the same path belong together: the form shown here posts to that
    // path, so a renamed path must change in both routes, in the form's action and in the mailed
    // link.
    add("GET", "/standin/reset_password", resetPasswordForm);
    add("POST", "/standin/reset_password", resetPassword);
}

} // namespace standin
