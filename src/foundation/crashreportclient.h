#pragma once

#include <QJsonObject>
#include <QString>

// Our own small error-tracking client. Events (messages, and crashes when
// the fatal-signal hook is on) are kept as envelope files in the database
// folder; envelopes left from earlier runs are sent to the DSN over HTTP
// when the client starts. An empty DSN keeps the files and sends nothing.
//
// The DSN has the form "<scheme>://<public key>@<host>[:<port>]/<project>";
// an envelope is sent as POST <scheme>://<host>:<port>/api/<project>/envelope/
// with the header "X-Velquor-Auth: key=<public key>, client=<release>".
struct CrashReportOptions
{
    QString dsn;
    QString databasePath;
    QString release;
    int maxBreadcrumbs = 100;
    int uploadTimeoutMs = 10000; // per network step of one upload
    bool captureCrashes = true;  // write a crash envelope on a fatal signal
};

class CrashReportClient
{
public:
    enum class Level { Debug, Info, Warning, Error, Fatal };

    // Starts the client: creates the database folder and starts sending the
    // envelopes waiting there. A second init without shutdown is refused.
    static bool init(const CrashReportOptions& options);
    // Lets the envelope being sent finish (bounded by the upload timeouts),
    // keeps the others for the next start, forgets the scope and stops.
    static void shutdown();
    static bool isInitialized();

    // The scope carried by every later event.
    static void setTag(const QString& key, const QString& value);
    static void setUser(const QJsonObject& user);
    // A breadcrumb is an object with at least "message"; a "timestamp" is
    // added when missing. Only the newest maxBreadcrumbs are kept.
    static void addBreadcrumb(const QJsonObject& breadcrumb);

    // Writes a message event into an envelope file of the database; returns
    // its event id (32 hexadecimal digits), empty when the client is off.
    static QString captureMessage(Level level, const QString& logger, const QString& message);

    // Writes, from a fatal-signal handler, a crash envelope with the scope as
    // it stood at the last change. Only async-signal-safe calls are used.
    static void writeCrashEnvelopeFromSignal(int signalNumber);

    // Inspection, for the start-up code and tests.
    static QJsonObject scope();            // {"tags", "user", "breadcrumbs"}
    static QString envelopeFolder();       // empty when the client is off
    static bool waitForUpload(int timeoutMs);
    static int uploadedCount();            // envelopes sent by this run
};
