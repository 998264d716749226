#include "signinsession.h"

namespace VelquorAPI {

SignInSession::SignInSession(const QString& token, QObject* parent) : QObject(parent), m_token(token) {}

void SignInSession::end()
{
    if (m_ended)
        return;
    // Set before the signal: slots already see the session ended, and a nested call returns.
    m_ended = true;
    emit ended();
}

} // namespace VelquorAPI
