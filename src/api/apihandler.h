#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QTimer;

namespace VelquorAPI {
class SignInSession;
}

// The generic JSON sender of the service and the event log: usage events
// and remote log lines batched for "/v1/logs", recognition feedback, and the
// user's server-side settings. A process-wide singleton that lives on the
// thread of the network access manager (the GUI thread); every static call
// may come from any thread.
class APIHandler : public QObject
{
    Q_OBJECT

public:
    using SuccessCallback = std::function<void(QJsonDocument)>;
    using FailureCallback = std::function<void(QJsonObject)>;

    static const QString kNetworkErrorText;
    static const QString kGenericErrorText;
    // "@" and the maker's own mail domain: the domain of the support address
    // that the generic failure text names.
    static QString makerMailDomain();
    static constexpr int kDefaultFlushIntervalMs = 60000;
    static constexpr int kFlushAtEntries = 10;

    // Made on first use, on the calling thread: the application makes it
    // first thing on the GUI thread.
    static APIHandler* instance();
    // The manager every send goes through; set before the first send.
    static void setNetworkAccessManager(QNetworkAccessManager* manager);

    // Sends `body` to `api` ("/v1/events") with "GET", "POST", "PATCH" or
    // "DELETE", with the stored sign-in's token, and calls exactly one of
    // the callbacks on the manager's thread (an empty callback is skipped).
    // With a time limit, a request still unanswered after that many
    // milliseconds is abandoned and fails as a time-out.
    static void send(const QString& api, const QString& method, const QJsonObject& body,
                     SuccessCallback callbackSuccess = SuccessCallback(),
                     FailureCallback callbackFail = FailureCallback(), int timeLimitMs = 0);

    // The event log. Entries are uploaded in batches: at 10 entries, or when
    // no entry followed for the flush interval (60000 ms).
    static void sendLog(const QString& message, const QString& level, const QString& errorInfo);
    static void sendEvent(const QString& event, const QJsonObject& data);
    static void sendSimpleEvent(const QString& event);
    // The timing event of one recognition; queued only when the input type,
    // request id and vuza id are set and the status and clocks are >= 0.
    static void sendCreateVuzaEvent(const QString& requestId, const QString& vuzaId, int statusCode,
                                    const QString& inputType, int sendClock, int replyClock, int renderStartClock,
                                    int renderDoneClock, int serverReadRequestBodyMs, int serverOcrApiResponseMs);
    // Uploads the pending batch now and returns when its reply has been
    // handled. Only on the manager's thread (the application calls it once
    // its event loop has returned).
    static void flushLogs();

    // Feedback on one recognition: rating 0 negative, 1 positive; the
    // mistake categories only when one of "recognition", "formatting",
    // "other" is true; the comment only when not empty. Given the sign-in
    // the vote was made in, it goes with that sign-in's token, also once it
    // has ended (the vote is that account's); else with the token of now.
    static void sendOcrFeedback(const QString& vuzaId, int ocrFeedback, const QJsonObject& mistakeCategory,
                                const QString& comment, VelquorAPI::SignInSession* session = nullptr);
    // Stores "ImproveVelquorOCR" at once and sends it to the service. When
    // given, `pending` is set now and cleared when the service has
    // answered, whether it took the change or not (the local setting stays
    // as set); with `pendingOwner` the flag is only written while that
    // object lives (a flag that is its member).
    static void setImproveOcr(bool value, bool* pending = nullptr, QObject* pendingOwner = nullptr);
    // Reads the server-side settings into "ImproveVelquorOCR", for the
    // sign-in of now: the answer is dropped when that sign-in has ended by
    // the time it comes. On the GUI thread.
    static void fetchUserSettings();

    // How long the batch waits after its last entry; tests shorten it.
    void setFlushInterval(int milliseconds);
    int flushInterval() const;

    ~APIHandler() override;

private slots:
    void _send(const QString& _api, const QString& _method, const QJsonObject& body,
               APIHandler::SuccessCallback callback_success = SuccessCallback(),
               APIHandler::FailureCallback callback_fail = FailureCallback(), bool useLocalEventLoop = false,
               int timeLimitMs = 0);
    void _send_log(const QJsonObject& log);
    void _flush_logs(bool useLocalEventLoop = false);

private:
    APIHandler();

    // The work of _send with the token already chosen.
    void sendWithToken(const QString& api, const QString& method, const QJsonObject& body,
                       const SuccessCallback& callbackSuccess, const FailureCallback& callbackFail,
                       bool useLocalEventLoop, const QString& token, int timeLimitMs = 0);
    // Runs on this object's thread, or is posted there.
    void restartFlushTimer(bool start);

    QNetworkAccessManager* networkAccessManager = nullptr;
    QJsonObject logBuffer;
    QMutex logMutex;
    QTimer* flushTimer = nullptr;
    QString lastToken;
    int flushIntervalMs = kDefaultFlushIntervalMs;
};

// Whether some network interface is up, is not a loopback interface and has
// an address. Checked before every send of the event log, the vuza store
// and the updater.
bool isNetworkAvailable();

// Replaces the test behind isNetworkAvailable (a machine with only a
// loopback interface still has to be testable); an empty function restores
// the interface check.
void setNetworkAvailabilityCheck(std::function<bool()> check);
