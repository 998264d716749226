#pragma once

#include <QString>

class QNetworkReply;

namespace VelquorAPI {

// The network outcome of one reply: a QNetworkReply::NetworkError value
// (0: no error) and the reply's error text; for an answer of the service,
// its HTTP status and the message its error body gave, if any.
struct NetError
{
    int code = 0;
    QString text;
    int status = 0;
    QString reason; // the HTTP reason phrase of the answer
    QString serviceMessage;
    // A failure on this machine rather than of the connection (a download
    // that could not be written, a file to send that could not be read),
    // in words for the user; empty for the others.
    QString localFailure;

    // The failure of a finished reply (utils::replyError and its text), its
    // HTTP status and the message of the service's error body (its first
    // error's, else its "message"), read without taking the body.
    static NetError of(QNetworkReply* reply);

    bool isError() const { return code != 0; }
    // A time-out or a cancelled operation (codes 4 and 5), nothing else.
    bool isTimeout() const;
    // A failure that may be gone when asked again: the service failed
    // (HTTP 5xx), or no answer came whole (the connection refused or cut,
    // the network down for a while, a time-out). An answer that refuses the
    // request (4xx) is not.
    bool isPassing() const;
    // What went wrong, in words for the user: the failure on this machine,
    // or the service's own message when it sent one, else what the failure
    // means (the service was out of
    // reach, answered with an error, cut its answer short, ...).
    QString userText() const;
    // What went wrong, for a log line: the HTTP status with its reason and
    // the service's message for an answer that refused ("HTTP 500 Internal
    // Server Error: ..."), the network error's text for a failure of the
    // connection, also one cut after the service's "200 OK" ("Connection
    // closed").
    QString logText() const;
    // A log line from a summary that reads "... net error: %1 %2": the
    // network error's code and text where the connection failed, the log
    // text above where the service refused.
    QString logLine(const QString& summary) const;
};

} // namespace VelquorAPI
