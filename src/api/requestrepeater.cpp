/*
 * Sends one request through the caller's executor until a result counts as a success or the
 * attempts run out. Each result returns through the request's finished signal to resultHandler,
 * which either ends the run and passes the result on, or has a timer send again. The attempt
 * counter is the whole state of a run.
 */
#include "requestrepeater.h"

#include "request.h"

#include <QDebug>
#include <QTimer>

#include <stdexcept>

namespace VelquorAPI {

namespace {

// Why a result counts as a failed attempt; empty for a success.
QString failureReason(const Result& result)
{
    if (result.netError.isError())
        return QStringLiteral("Net error: %1 %2").arg(result.netError.code).arg(result.netError.text);
    if (!result.apiErrors.isEmpty()) {
        QString reason = QStringLiteral("API errors:");
        for (const ApiError& error : result.apiErrors)
            reason += QLatin1Char('\n') + error.message;
        return reason;
    }
    // Catches what only a subclass tests, such as a SuccessResult without its yes.
    if (result.isError())
        return QStringLiteral("Unknown error");
    if (!result.isCompleted())
        return QStringLiteral("Recognition is not completed");
    return QString();
}

} // namespace

RequestRepeater::RequestRepeater(Request* request, Executor executor)
    : QObject(nullptr), request(request), executor(std::move(executor))
{
    // The members are tested, since the executor parameter has already been moved from; on a throw
    // the request has not been reparented yet.
    if (!this->request || !this->executor)
        throw std::runtime_error("[RequestRepeater] Request or executor is null");
    this->request->setParent(this);
    connect(this->request, &Request::finished, this, &RequestRepeater::resultHandler);
}

RequestRepeater::~RequestRepeater() = default;

bool RequestRepeater::exec(bool withDelay)
{
    if (attempt != -1)
        return false;
    // Set before the send, because resultHandler drops results while this is -1.
    attempt = 0;
    if (withDelay)
        execWithDelay();
    else
        executor(request);
    return true;
}

void RequestRepeater::setDelay(int milliseconds)
{
    delayMs = milliseconds;
}

int RequestRepeater::delay() const
{
    return delayMs;
}

void RequestRepeater::execWithDelay()
{
    QTimer::singleShot(delayMs, this, [this] { executor(request); });
}

void RequestRepeater::resultHandler(ResultPtr result)
{
    // A result that arrives outside a run (the request sent by someone
    // else) starts nothing.
    if (attempt == -1 || !result)
        return;
    const QString reason = failureReason(*result);
    if (reason.isEmpty()) {
        // Idle again before the signal, so a directly connected slot can start a new run.
        attempt = -1;
        emit finished(result);
        return;
    }
    qWarning().noquote() << "[RequestRepeater]"
                         << QStringLiteral("Attempt %1/%2 failed:").arg(attempt + 1).arg(kMaxAttempts)
                         << reason;
    // The fifth failure raises this from 4 to 5, which ends the run with that failed result.
    ++attempt;
    if (attempt < kMaxAttempts) {
        execWithDelay();
        return;
    }
    attempt = -1;
    emit finished(result);
}

} // namespace VelquorAPI
