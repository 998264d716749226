#pragma once

#include <QObject>
#include <QString>

namespace VelquorAPI {

// One sign-in of the program, from the moment its token is set to the next
// change of the token (a sign-out, another sign-in). What a person starts on
// behalf of the account (a scan, an export, a PDF run, a chat question)
// belongs to the sign-in it was started in: its requests are made for this
// session (Provider's factories take it), carry its token, and end with it.
// Nothing of it is sent, polled or answered for the account that comes next.
//
// The Provider makes the sessions and keeps them for the life of the
// process, so a pointer to an ended one stays valid. GUI thread only.
class SignInSession : public QObject
{
    Q_OBJECT

public:
    explicit SignInSession(const QString& token, QObject* parent = nullptr);

    QString token() const { return m_token; }
    bool hasEnded() const { return m_ended; }

    // Ends the session once: `ended` is emitted, then the session stays ended.
    void end();

signals:
    // The account's work ends now: whatever still runs for it drops its
    // requests and clears what it showed, without a message.
    void ended();

private:
    const QString m_token;
    bool m_ended = false;
};

} // namespace VelquorAPI
