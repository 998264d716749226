#pragma once

#include "standinservice.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <any>
#include <functional>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>

namespace standin {

// One user of the stand-in service.
struct Account
{
    QString id;          // "account-1", "account-2", ...
    QString email;
    QString password;
    QString username;
    QJsonObject settings;     // what "/v1/user/settings" holds: {"improve_velquor": true}
    int remainingVuzas = 50;  // recognitions left in this period
    // Signing in: the multi-factor method ("", "email" or "totp"), whether
    // the address is verified, and whether the account belongs to an
    // organisation that signs in through its own sign-on (browser only).
    QString mfaMethod;
    bool verified = true;
    bool organisation = false;
    // Limits: a paid plan answers a used-up allowance with its own error id
    // (an organisation's with the organisation's); at most this many
    // recognitions in any 60 seconds (0: no such limit).
    bool pro = false;
    int recognitionsPerMinute = 0;
};

// Who a bearer token belongs to, and what it may be used for.
struct Session
{
    QString token;
    QString accountId;
    QString scope; // ServiceState::kUserScope, or a narrower one (a multi-factor step)
};

// The outcome of checking a request's "Authorization: Bearer <token>" header.
struct Authorization
{
    std::optional<Session> session; // set when the token is known and has the scope
    Account account;                // the session's account
    Reply denied;                   // the 401 answer to give otherwise

    explicit operator bool() const { return session.has_value(); }
};

// The in-memory state of the stand-in service that every area of routes
// shares: accounts, the tokens issued to them, and each area's own data.
//
// Route handlers run one at a time on the server thread, while tests read
// the state from their own thread: the account and token operations lock by
// themselves; area data is touched only while holding lock().
//
// An area keeps its data in a struct of its own, made on first use:
//     struct PdfArea { QMap<QString, QJsonObject> pdfs; };
//     auto guard = state.lock();
//     state.area<PdfArea>().pdfs.insert(id, record);
class ServiceState
{
public:
    static const QString kUserScope; // "user": a signed-in user's token

    ServiceState() = default;
    ServiceState(const ServiceState&) = delete;
    ServiceState& operator=(const ServiceState&) = delete;

    // Accounts. The e-mail is the account's name: adding an e-mail that
    // exists already replaces nothing and returns the existing account.
    Account addAccount(const QString& email, const QString& password, const QString& username = QString());
    std::optional<Account> account(const QString& accountId) const;
    std::optional<Account> accountByEmail(const QString& email) const;
    QList<Account> accounts() const;
    // Changes an account in place; false when there is no such account.
    bool updateAccount(const QString& accountId, const std::function<void(Account&)>& change);
    // Puts back an account as it was saved, id and all (replacing one with
    // that id); accounts added later get ids after it.
    void restoreAccount(const Account& account);

    // Tokens. issueToken makes a new random token for the account (empty
    // when there is no such account); addToken registers a chosen one (a
    // fixed demo token, a token a test wants to name).
    QString issueToken(const QString& accountId, const QString& scope = kUserScope);
    bool addToken(const QString& token, const QString& accountId, const QString& scope = kUserScope);
    void revokeToken(const QString& token);
    std::optional<Session> session(const QString& token) const;
    QList<Session> sessions() const;

    // The bearer token of a request: the text after "Bearer " in its
    // "Authorization" header, empty when the header is missing or of another
    // kind.
    static QString bearerToken(const RecordedRequest& request);

    // Checks the request's bearer token: known and issued for the scope.
    // A missing, unknown or revoked token, or one of another scope, is
    // denied with 401 {"errors": [{"id": "unauthorized", "message": ...}]}.
    Authorization authorize(const RecordedRequest& request, const QString& scope = kUserScope) const;

    // The lock that guards area data (and everything else here).
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock<std::recursive_mutex>(m_mutex); }

    // The data of one area of routes, default-constructed on first use.
    // Call while holding lock().
    template <class T>
    T& area()
    {
        std::any& slot = m_areas[std::type_index(typeid(T))];
        if (!slot.has_value())
            slot = std::make_shared<T>();
        return *std::any_cast<std::shared_ptr<T>&>(slot);
    }

private:
    mutable std::recursive_mutex m_mutex;
    QList<Account> m_accounts;
    QMap<QString, Session> m_sessions; // by token
    std::unordered_map<std::type_index, std::any> m_areas;
    int m_nextAccount = 1;
};

// The handler of a route that works on the shared state.
using StateHandler = Reply (*)(ServiceState& state, const RecordedRequest& request);

// Installs a route whose handler is given the shared state (which must
// outlive the service's serving).
inline void routeWithState(StandinService& service, ServiceState& state, const QString& method,
                           const QString& pattern, StateHandler handler)
{
    ServiceState* shared = &state;
    service.route(method, pattern,
                  [shared, handler](const RecordedRequest& request) { return handler(*shared, request); });
}

} // namespace standin
