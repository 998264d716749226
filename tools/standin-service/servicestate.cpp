/*
 * Keeps accounts and bearer tokens in memory and decides whether a request may act for an account.
 * A token maps to a session, which holds only the account's id, so authorize looks the account up
 * afresh and sees its current data. Lookups hand out copies, and changes go through updateAccount
 * or restoreAccount. Methods call one another while holding the lock, which works because the
 * mutex is recursive.
 */
#include "servicestate.h"

#include <QUuid>

namespace standin {

const QString ServiceState::kUserScope = QStringLiteral("user");

Account ServiceState::addAccount(const QString& email, const QString& password, const QString& username)
{
    auto guard = lock();
    for (const Account& existing : m_accounts) {
        if (existing.email == email)
            return existing;
    }
    Account account;
    account.id = QStringLiteral("account-%1").arg(m_nextAccount++);
    account.email = email;
    account.password = password;
    account.username = username.isEmpty() ? email.section(QLatin1Char('@'), 0, 0) : username;
    account.settings = QJsonObject{{QStringLiteral("improve_velquor"), true}};
    m_accounts.append(account);
    return account;
}

std::optional<Account> ServiceState::account(const QString& accountId) const
{
    auto guard = lock();
    for (const Account& account : m_accounts) {
        if (account.id == accountId)
            return account;
    }
    return std::nullopt;
}

std::optional<Account> ServiceState::accountByEmail(const QString& email) const
{
    auto guard = lock();
    for (const Account& account : m_accounts) {
        if (account.email.compare(email, Qt::CaseInsensitive) == 0)
            return account;
    }
    return std::nullopt;
}

QList<Account> ServiceState::accounts() const
{
    auto guard = lock();
    return m_accounts;
}

// The change runs on the stored account while the lock is held, so other threads see it whole or
// not at all. It should be short and must not keep the reference after it returns.
bool ServiceState::updateAccount(const QString& accountId, const std::function<void(Account&)>& change)
{
    auto guard = lock();
    for (Account& account : m_accounts) {
        if (account.id == accountId) {
            change(account);
            return true;
        }
    }
    return false;
}

void ServiceState::restoreAccount(const Account& account)
{
    auto guard = lock();
    // The number after the last "-" moves the counter past the restored id: after "account-7" the
    // next new account is "account-8". An id without a number there counts as 0 and leaves the
    // counter alone.
    const int number = account.id.section(QLatin1Char('-'), -1).toInt();
    m_nextAccount = qMax(m_nextAccount, number + 1);
    for (Account& existing : m_accounts) {
        if (existing.id == account.id) {
            existing = account;
            return;
        }
    }
    m_accounts.append(account);
}

QString ServiceState::issueToken(const QString& accountId, const QString& scope)
{
    // Two UUIDs of 32 hex digits each, joined into a token of 64 characters.
    const QString token = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    return addToken(token, accountId, scope) ? token : QString();
}

bool ServiceState::addToken(const QString& token, const QString& accountId, const QString& scope)
{
    auto guard = lock();
    if (token.isEmpty() || !account(accountId))
        return false;
    // Adding a token that exists already replaces its session, so it can move to another account
    // or scope.
    m_sessions.insert(token, Session{token, accountId, scope});
    return true;
}

void ServiceState::revokeToken(const QString& token)
{
    auto guard = lock();
    m_sessions.remove(token);
}

std::optional<Session> ServiceState::session(const QString& token) const
{
    auto guard = lock();
    const auto it = m_sessions.constFind(token);
    if (it == m_sessions.constEnd())
        return std::nullopt;
    return *it;
}

QList<Session> ServiceState::sessions() const
{
    auto guard = lock();
    return m_sessions.values();
}

QString ServiceState::bearerToken(const RecordedRequest& request)
{
    static const QByteArray prefix("Bearer ");
    const QByteArray value = request.header("authorization");
    if (!value.startsWith(prefix))
        return QString();
    return QString::fromUtf8(value.mid(prefix.size()));
}

Authorization ServiceState::authorize(const RecordedRequest& request, const QString& scope) const
{
    Authorization result;
    const QString token = bearerToken(request);
    QString message;
    if (token.isEmpty()) {
        message = QStringLiteral("Authorization token is missing.");
    } else {
        // Held over both lookups, so the token can't be revoked or its account changed between
        // them.
        auto guard = lock();
        const std::optional<Session> found = session(token);
        const std::optional<Account> owner = found ? account(found->accountId) : std::nullopt;
        if (!found || !owner)
            message = QStringLiteral("Authorization token is not valid.");
        else if (found->scope != scope)
            message = QStringLiteral("Authorization token is not valid for this request.");
        else {
            result.session = found;
            result.account = *owner;
            return result;
        }
    }
    result.denied = Reply::error(401, QStringLiteral("unauthorized"), message);
    return result;
}

} // namespace standin
