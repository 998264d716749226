#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace standin {

class ServiceState;
class StandinService;

// A sign-in through the browser: the application asks for a process id,
// the person signs in on the accounts site, the application polls.
struct LoginProcess
{
    QString uuid;
    QString clientId;
    QString email;   // set once completed
    QString token;   // set once completed: a user token
    qint64 startedMs = 0;
    bool expired = false;

    bool completed() const { return !token.isEmpty(); }
};

// A multi-factor step: the token of the password login, good only for the
// multi-factor routes until a correct code is verified; then it becomes the
// user's token.
struct MfaSession
{
    QString token;
    QString accountId;
    QString method;  // "email" or "totp"
    QString code;    // the code that was e-mailed, or the authenticator's
    qint64 codeIssuedMs = 0;
    int resends = 0;
    int failures = 0;
};

// A mail the stand-in "sent": multi-factor codes (also the code an
// authenticator app would show, so that a person or a test can read it),
// and the links that verify an address or reset a password.
struct OutboxMail
{
    QString to;
    QString kind; // "mfa_code", "mfa_code_resent", "authenticator_code", "verification", "password_reset"
    QString subject;
    QString code; // the code of a multi-factor mail
    QString link; // the link of a verification or reset mail
};

// Kept as area data of ServiceState (lock it while reading or changing).
struct LoginArea
{
    qint64 processLifetimeMs = 600000; // a login process is forgotten after it
    qint64 codeLifetimeMs = 120000;    // an e-mailed code is good this long
    int maxResends = 5;                // per multi-factor step
    int maxFailures = 5;               // wrong codes per multi-factor step

    QMap<QString, LoginProcess> processes; // by uuid
    QMap<QString, MfaSession> mfaSessions; // by token
    QMap<QString, QStringList> backupCodes; // by account id: the unused codes

    int maxMailsPerAddress = 3;             // verification or reset mails, each kind
    QList<OutboxMail> outbox;               // oldest first
    std::function<void(const OutboxMail&)> onMail; // told of every mail (the executable prints them)
    QMap<QString, int> mailsPerAddress;     // by kind and lower-case address
    QMap<QString, QString> verifyLinks;     // link token -> account id
    QMap<QString, QString> resetLinks;      // link token -> account id
};

// Puts a mail into the outbox (and tells onMail).
void sendMail(ServiceState& state, const OutboxMail& mail);
// The mails sent so far, oldest first.
QList<OutboxMail> outbox(ServiceState& state);

// "/v1/user/login" (password sign-in), "/v1/user/verification_email",
// "/v1/user/forgot_password", and the small pages that the mails' links
// open: "/standin/verify_email" and "/standin/reset_password".
void registerSignInRoutes(StandinService& service, ServiceState& state);

// The scope of a multi-factor step's token.
extern const QString kMfaScope;

// A milliseconds clock for ages of processes and codes.
qint64 loginClockMs();

struct MfaStart
{
    QString token;
    QString code;
    QStringList backupCodes; // the account's unused codes
};

// Opens a multi-factor step for the account with "email" or "totp": a token
// of the multi-factor scope, its first code, and the account's backup codes
// (made on first use). Empty when there is no such account.
MfaStart startMfaSession(ServiceState& state, const QString& accountId, const QString& method);

// Completes a pending login process as the account (a new user token);
// false when the process is unknown, expired or done, or the account is.
bool completeLoginProcess(ServiceState& state, const QString& uuid, const QString& accountId);

// "/v1/user/logins" (create, poll), the multi-factor routes
// ("/v1/user/resend_mfa_code", "/v1/user/verify_mfa_code",
// "/v1/user/verify_backup_code"), and the stand-in's own helpers: the
// accounts site's "/login" page where a person completes a login process,
// "/standin/logins/{uuid}/complete" and ".../expire" for tests, and
// "/standin/mfa" to open a multi-factor step by hand.
void registerLoginRoutes(StandinService& service, ServiceState& state);

} // namespace standin
