/*
 * Sends JSON requests to the service with the user's token and gathers log entries into batches
 * that travel the same way. Requests pass through sendWithToken, which moves to the network
 * manager's thread, checks the preconditions, sends, and reports through one of two callbacks;
 * _send does the same with the provider's token at that moment. Log calls add to a shared buffer
 * guarded by logMutex, which _flush_logs empties when it is full, when the timer fires, when the
 * token changes or on demand. A network manager has to be set before anything can go out.
 */
#include "apihandler.h"

#include "breadcrumbs.h"
#include "neterror.h"
#include "provider.h"
#include "replybounds.h"
#include "replyhelpers.h"
#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "signinsession.h"
#include "webaddress.h"

#include <QBuffer>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// sendWithToken compares the path with this one to pick the host, so log batches must use this
// constant.
const QString kLogsApi = QStringLiteral("/v1/logs");

// Guards networkCheck, which may be replaced on one thread while another is about to send.
QMutex networkCheckMutex;
std::function<bool()> networkCheck;

// True when at least one interface is up, is not the loopback and has an address. That says
// nothing about whether the service can be reached; it just lets a request fail early when the
// machine is plainly offline.
bool anyInterfaceUsable()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && !flags.testFlag(QNetworkInterface::IsLoopBack)
            && !interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

// Builds a local error in the shape of an entry of the service's error list, so a failure callback
// reads "id" and "message" the same way wherever the error arose.
QJsonObject failure(const QString& id, const QString& message)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("message"), message}};
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

const QString APIHandler::kNetworkErrorText =
    QStringLiteral("Could not access server. Please check your network connection and try again.");
// makerMailDomain takes the mail domain out of this sentence, so a new wording should keep a mail
// address in it.
const QString APIHandler::kGenericErrorText =
    QStringLiteral("Something went wrong, please try again or contact support@velquor.example.");

// Worked out once, on the first call. The pattern's last character must be a letter or digit, so
// the full stop that ends the sentence is not taken as part of the domain.
QString APIHandler::makerMailDomain()
{
    static const QString domain = [] {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("@[A-Za-z0-9.-]*[A-Za-z0-9]")).match(kGenericErrorText);
        return match.hasMatch() ? match.captured() : QStringLiteral("@velquor.example");
    }();
    return domain;
}

bool isNetworkAvailable()
{
    // The check is copied under the lock and called after it is released, so a slow check blocks
    // no one and a check may itself call setNetworkAvailabilityCheck without a deadlock.
    std::function<bool()> check;
    {
        QMutexLocker locker(&networkCheckMutex);
        check = networkCheck;
    }
    return check ? check() : anyInterfaceUsable();
}

// An empty function brings back the look at the network interfaces.
void setNetworkAvailabilityCheck(std::function<bool()> check)
{
    QMutexLocker locker(&networkCheckMutex);
    networkCheck = std::move(check);
}

APIHandler::APIHandler()
    : flushTimer(new QTimer(this))
{
    // Single-shot, because _send_log starts it anew with each entry that does not fill the batch;
    // an idle handler then has no timer running.
    flushTimer->setSingleShot(true);
    connect(flushTimer, &QTimer::timeout, this, [this] { _flush_logs(false); });
}

APIHandler::~APIHandler() = default;

APIHandler* APIHandler::instance()
{
    // Never destroyed: log lines may still be queued while the process ends.
    static APIHandler* const handler = new APIHandler();
    return handler;
}

void APIHandler::setNetworkAccessManager(QNetworkAccessManager* manager)
{
    instance()->networkAccessManager = manager;
}

void APIHandler::setFlushInterval(int milliseconds)
{
    // Takes effect the next time the timer is started; a running countdown keeps its old length.
    flushIntervalMs = milliseconds;
}

int APIHandler::flushInterval() const
{
    return flushIntervalMs;
}

void APIHandler::send(const QString& api, const QString& method, const QJsonObject& body,
                      SuccessCallback callbackSuccess, FailureCallback callbackFail, int timeLimitMs)
{
    instance()->_send(api, method, body, std::move(callbackSuccess), std::move(callbackFail), false, timeLimitMs);
}

// The token is read after the move to the manager's thread, so a queued request goes out with the
// token valid when it runs, not when it was asked for. Callers that need a fixed token use
// sendWithToken.
void APIHandler::_send(const QString& _api, const QString& _method, const QJsonObject& body,
                       APIHandler::SuccessCallback callback_success, APIHandler::FailureCallback callback_fail,
                       bool useLocalEventLoop, int timeLimitMs)
{
    QNetworkAccessManager* manager = networkAccessManager;
    // A call from another thread is queued and returns at once, even with useLocalEventLoop; the
    // wait then takes place on the manager's thread. The callbacks are copied into the queued
    // call.
    if (manager && QThread::currentThread() != manager->thread()) {
        QMetaObject::invokeMethod(
            manager,
            [this, _api, _method, body, callback_success, callback_fail, useLocalEventLoop, timeLimitMs] {
                _send(_api, _method, body, callback_success, callback_fail, useLocalEventLoop, timeLimitMs);
            },
            Qt::QueuedConnection);
        return;
    }
    sendWithToken(_api, _method, body, callback_success, callback_fail, useLocalEventLoop,
                  VelquorAPI::Provider::instance()->token(), timeLimitMs);
}

// Sends under exactly the given token, whoever is signed in by the time it runs. The checks before
// sending report their failure directly, so on the manager's thread a failure callback can run
// before this call returns; callers must have their state ready beforehand.
void APIHandler::sendWithToken(const QString& api, const QString& method, const QJsonObject& body,
                               const SuccessCallback& callbackSuccess, const FailureCallback& callbackFail,
                               bool useLocalEventLoop, const QString& token, int timeLimitMs)
{
    QNetworkAccessManager* manager = networkAccessManager;
    if (manager && QThread::currentThread() != manager->thread()) {
        QMetaObject::invokeMethod(
            manager,
            [this, api, method, body, callbackSuccess, callbackFail, useLocalEventLoop, token, timeLimitMs] {
                sendWithToken(api, method, body, callbackSuccess, callbackFail, useLocalEventLoop, token,
                              timeLimitMs);
            },
            Qt::QueuedConnection);
        return;
    }
    auto fail = [&callbackFail](const QJsonObject& error) {
        if (callbackFail)
            callbackFail(error);
    };
    // Checked before the token, so someone both offline and signed out is told about the network.
    if (!isNetworkAvailable()) {
        fail(failure(QStringLiteral("network_unreachable"), kNetworkErrorText));
        return;
    }
    if (token.isEmpty()) {
        fail(failure(QStringLiteral("token_missing"), QStringLiteral("Token is missing.")));
        return;
    }
    const bool isGet = method == QLatin1String("GET");
    if (!isGet && method != QLatin1String("POST") && method != QLatin1String("PATCH")
        && method != QLatin1String("DELETE")) {
        qWarning().noquote() << "[APIHandler] Unsupported method:" << method << api;
        return;
    }
    if (!manager) {
        qWarning().noquote() << "[APIHandler] No network access manager for" << method << api;
        fail(failure(QStringLiteral("network_reply_error"), QStringLiteral("Network access manager is not set.")));
        return;
    }
    utils::addBreadcrumb(QStringLiteral("network"), method + QLatin1Char(' ') + api);

    // Log batches go to the API host, all other paths to the gateway.
    const QString base = api == kLogsApi ? utils::apiUrl() : utils::gatewayUrl();
    const QUrl address = utils::addressBelow(base, api);
    // An empty address means the path would lead off the service's host; stopping here keeps the
    // token in the header below from going elsewhere.
    if (address.isEmpty()) {
        qWarning().noquote() << "[APIHandler] Not sent: the path" << api << "would leave the service's host.";
        fail(failure(QStringLiteral("network_reply_error"), QStringLiteral("Invalid address.")));
        return;
    }
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
    request.setHeader(QNetworkRequest::UserAgentHeader, utils::userAgent());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));

    // The manager reads the body from this device after the call has returned, so the buffer lives
    // on the heap and must last as long as the reply.
    auto* buffer = new QBuffer();
    buffer->setData(QJsonDocument(body).toJson(QJsonDocument::Indented));
    buffer->open(QIODevice::ReadOnly);
    // sendCustomRequest serves POST, PATCH and DELETE alike and lets each of them carry a body; a
    // GET goes out without one.
    QNetworkReply* reply = isGet ? manager->get(request) : manager->sendCustomRequest(request, method.toUtf8(), buffer);
    utils::boundReply(reply);
    buffer->setParent(reply); // also gone when the reply is dropped unanswered
    // The limit's timer is the reply's child: it goes with an answer in time.
    auto timedOut = std::make_shared<bool>(false);
    // Zero or a negative limit means no limit of our own. The flag is shared by the timer's and
    // the answer's handlers, both of which run after this function may have returned.
    if (timeLimitMs > 0) {
        auto* limit = new QTimer(reply);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, reply, [reply, timedOut] {
            *timedOut = true;
            reply->abort();
        });
        limit->start(timeLimitMs);
    }

    connect(reply, &QNetworkReply::finished, this, [reply, buffer, callbackSuccess, callbackFail, timedOut] {
        buffer->deleteLater();
        utils::restoreNetworkAccess(reply);
        reply->deleteLater();
        auto fail = [&callbackFail](const QJsonObject& error) {
            if (callbackFail)
                callbackFail(error);
        };
        VelquorAPI::NetError error = VelquorAPI::NetError::of(reply);
        // abort() ends the reply as a cancelled operation; the flag turns that into a timeout, so
        // the error tells a reached limit from other cancellations.
        if (*timedOut)
            error.code = QNetworkReply::TimeoutError;
        if (error.isError()) {
            qWarning().noquote() << "[APIHandler] Send Request error:" << QNetworkReply::NetworkError(error.code)
                                 << error.text;
            // What failed in words a user reads: the service's own message
            // when it sent one.
            fail(failure(QStringLiteral("network_reply_error"), error.userText()));
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        if (document.isEmpty() || document.isNull()) {
            qWarning().noquote() << "[APIHandler] Server returned invalid json.";
            fail(failure(QStringLiteral("network_unreachable"), kGenericErrorText));
            return;
        }
        // An answer can arrive without a network error and still carry service errors; the first
        // one is handed on as it came. A missing or non-array "errors" gives an empty array and
        // counts as success.
        const QJsonArray errors = document.object().value(QStringLiteral("errors")).toArray();
        if (!errors.isEmpty()) {
            fail(errors.first().toObject());
            return;
        }
        if (callbackSuccess)
            callbackSuccess(document);
    });

    // The reply is destroyed through deleteLater in the handler above, which this loop also
    // processes. Other events are handled meanwhile, so unrelated slots can run before the call
    // returns.
    if (useLocalEventLoop) {
        // Returns once the handler above ran and the reply is gone.
        QPointer<QNetworkReply> guard(reply);
        QEventLoop loop;
        connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);
        if (guard)
            loop.exec();
    }
}

void APIHandler::sendLog(const QString& message, const QString& level, const QString& errorInfo)
{
    // The time is that of the call, not of the sending, since the entry may wait in the buffer.
    QJsonObject entry{{QStringLiteral("timestamp"), now()},
                      {QStringLiteral("event"), QStringLiteral("log")},
                      {QStringLiteral("message"), message},
                      {QStringLiteral("level"), level}};
    if (!errorInfo.isEmpty())
        entry.insert(QStringLiteral("error_info"), errorInfo);
    instance()->_send_log(entry);
}

void APIHandler::sendEvent(const QString& event, const QJsonObject& data)
{
    instance()->_send_log(QJsonObject{
        {QStringLiteral("timestamp"), now()}, {QStringLiteral("event"), event}, {QStringLiteral("data"), data}});
}

void APIHandler::sendSimpleEvent(const QString& event)
{
    instance()->_send_log(QJsonObject{{QStringLiteral("timestamp"), now()}, {QStringLiteral("event"), event}});
}

// Reports how long one vuza took, from clock readings that matter only by their differences: sent
// at 100, answered at 450, rendered from 460 to 500 gives 350 for the answer and 40 for the
// rendering. An empty id or input type, or a negative status or clock, drops the whole event.
void APIHandler::sendCreateVuzaEvent(const QString& requestId, const QString& vuzaId, int statusCode,
                                     const QString& inputType, int sendClock, int replyClock, int renderStartClock,
                                     int renderDoneClock, int serverReadRequestBodyMs, int serverOcrApiResponseMs)
{
    if (inputType.isEmpty() || requestId.isEmpty() || vuzaId.isEmpty())
        return;
    if (statusCode < 0 || sendClock < 0 || replyClock < 0 || renderStartClock < 0 || renderDoneClock < 0)
        return;
    QJsonObject times;
    // The two server times are optional: a negative one means unknown and its key is left out,
    // while 0 is a real value and is sent.
    if (serverReadRequestBodyMs >= 0)
        times.insert(QStringLiteral("server_read_request_body"), serverReadRequestBodyMs);
    if (serverOcrApiResponseMs >= 0)
        times.insert(QStringLiteral("server_ocr_api_response"), serverOcrApiResponseMs);
    times.insert(QStringLiteral("vuza_api_response"), replyClock - sendClock);
    times.insert(QStringLiteral("rendering"), renderDoneClock - renderStartClock);
    const QJsonObject data{{QStringLiteral("request_id"), requestId},
                           {QStringLiteral("vuza_id"), vuzaId},
                           {QStringLiteral("status_code"), statusCode},
                           {QStringLiteral("input_type"), inputType}};
    instance()->_send_log(QJsonObject{{QStringLiteral("timestamp"), now()},
                                      {QStringLiteral("event"), QStringLiteral("create_vuza")},
                                      {QStringLiteral("data"), data},
                                      {QStringLiteral("time_ms"), times}});
}

// Waits for the batch's answer when called on the manager's thread, unlike the flushes by timer or
// by a full buffer.
void APIHandler::flushLogs()
{
    instance()->_flush_logs(true);
}

// Adds one entry and decides when the batch leaves: at once when it reaches kFlushAtEntries,
// otherwise after flushIntervalMs without a further entry. The buffer holds entries of one token
// at a time, the one in lastToken.
void APIHandler::_send_log(const QJsonObject& log)
{
    const QString token = VelquorAPI::Provider::instance()->token();
    QMutexLocker locker(&logMutex);
    if (token != lastToken) {
        // What was queued so far belongs to the earlier sign-in: it goes out
        // as a batch of its own, under the token it was queued with.
        locker.unlock();
        // The lock is released around this call because _flush_logs takes logMutex itself.
        // lastToken changes only afterwards, as the flush sends under its present value.
        _flush_logs(false);
        locker.relock();
        lastToken = token;
    }
    QJsonArray logs = logBuffer.value(QStringLiteral("logs")).toArray();
    logs.append(log);
    logBuffer.insert(QStringLiteral("logs"), logs);
    const bool full = logs.size() >= kFlushAtEntries;
    locker.unlock();
    // Each entry restarts the countdown, so a steady stream is sent by size and the last few
    // entries by time. A full batch stops the timer because it is flushed right below.
    restartFlushTimer(!full);
    if (full)
        _flush_logs(false);
}

// Takes the whole batch and its token out in one locked step, so two flushes cannot send the same
// entries. Sending happens outside the lock: with the local event loop it can last until the
// answer, and other threads must be able to log meanwhile. A batch whose sending fails is not put
// back.
void APIHandler::_flush_logs(bool useLocalEventLoop)
{
    QJsonObject batch;
    QString token;
    {
        QMutexLocker locker(&logMutex);
        const QJsonValue logs = logBuffer.value(QStringLiteral("logs"));
        // Nothing queued is the normal case for a token change right after a flush, and no empty
        // batch is sent.
        if (!logs.isArray() || logs.toArray().isEmpty())
            return;
        batch = logBuffer;
        logBuffer.insert(QStringLiteral("logs"), QJsonArray());
        token = lastToken;
    }
    sendWithToken(kLogsApi, QStringLiteral("POST"), batch, SuccessCallback(), FailureCallback(), useLocalEventLoop,
                  token);
}

// A QTimer may be started and stopped only on its own thread, while log entries can come from
// others; those calls are queued to the handler's thread.
void APIHandler::restartFlushTimer(bool start)
{
    auto restart = [this, start] {
        flushTimer->stop();
        if (start)
            flushTimer->start(flushIntervalMs);
    };
    if (QThread::currentThread() == thread())
        restart();
    else
        QMetaObject::invokeMethod(this, restart, Qt::QueuedConnection);
}

void APIHandler::sendOcrFeedback(const QString& vuzaId, int ocrFeedback, const QJsonObject& mistakeCategory,
                                 const QString& comment, VelquorAPI::SignInSession* session)
{
    QJsonObject body{{QStringLiteral("vuza_id"), vuzaId}, {QStringLiteral("ocr_feedback"), ocrFeedback}};
    // Only a JSON true counts. {"recognition": false, "other": true} is sent whole, the false
    // entry included, while {"recognition": false} alone is left out.
    const bool anyMistake = mistakeCategory.value(QStringLiteral("recognition")) == QJsonValue(true)
        || mistakeCategory.value(QStringLiteral("formatting")) == QJsonValue(true)
        || mistakeCategory.value(QStringLiteral("other")) == QJsonValue(true);
    if (!mistakeCategory.isEmpty() && anyMistake)
        body.insert(QStringLiteral("mistake_category"), mistakeCategory);
    if (!comment.isEmpty())
        body.insert(QStringLiteral("comment"), comment);
    const QString api = QStringLiteral("/v1/user/ocr_feedback");
    // With a session the feedback goes out under that session's token even if the sign-in has
    // changed since; without one, the provider's token at sending time is used.
    if (session)
        instance()->sendWithToken(api, QStringLiteral("POST"), body, SuccessCallback(), FailureCallback(),
                                  false, session->token());
    else
        instance()->_send(api, QStringLiteral("POST"), body);
}

// Stores the choice locally at once and then tells the service; a refusal does not undo the local
// value. `pending`, when given, is true until the answer or failure. With a null pendingOwner the
// flag itself must outlive the request.
void APIHandler::setImproveOcr(bool value, bool* pending, QObject* pendingOwner)
{
    // Raised before the request because a failure found before sending can clear it within this
    // very call; raised afterwards, it would stay true.
    if (pending)
        *pending = true;
    settings::kImproveVelquorOCR.setValue(value);
    const QPointer<QObject> owner(pendingOwner);
    // A null QPointer alone could mean either that no owner was given or that it is gone. This
    // flag tells them apart: the first still clears `pending`, the second must not touch it.
    const bool guarded = pendingOwner != nullptr;
    instance()->_send(QStringLiteral("/v1/user/settings"), QStringLiteral("PATCH"),
                      QJsonObject{{QStringLiteral("improve_velquor"), value}},
                      [pending, owner, guarded](QJsonDocument) {
                          if (pending && (!guarded || owner))
                              *pending = false;
                      },
                      // A refused or failed change ends the wait as well: a
                      // caller waiting on the flag must not wait for ever.
                      [pending, owner, guarded](QJsonObject) {
                          if (pending && (!guarded || owner))
                              *pending = false;
                      });
}

void APIHandler::fetchUserSettings()
{
    // The settings are the account's of this sign-in: asked with its token,
    // and an answer that comes after it ended is no one's (the next account
    // asks for its own).
    VelquorAPI::SignInSession* session = VelquorAPI::Provider::instance()->session();
    instance()->sendWithToken(
        QStringLiteral("/v1/user/settings"), QStringLiteral("GET"), QJsonObject(),
        [session](QJsonDocument document) {
            if (session->hasEnded()) {
                qInfo().noquote() << "[APIHandler] User settings of a signed-out account dropped";
                return;
            }
            // A missing or non-boolean value is stored as false. A failed request does not get
            // here and leaves the stored setting as it was.
            settings::kImproveVelquorOCR.setValue(
                document.object().value(QStringLiteral("improve_velquor")).toBool(false));
        },
        FailureCallback(), false, session->token());
}
