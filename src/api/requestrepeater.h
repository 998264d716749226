#pragma once

#include "result.h"

#include <QObject>

#include <functional>

namespace VelquorAPI {

class Request;

// Runs one request again and again until its result is a success, at most
// five times per run, 200 ms apart. The caller supplies the executor that
// sends the request (with whatever arguments it captured) and owns the
// repeater, which owns the request.
class RequestRepeater : public QObject
{
    Q_OBJECT

public:
    using Executor = std::function<void(VelquorAPI::Request*)>;

    static constexpr int kMaxAttempts = 5;
    static constexpr int kDefaultDelayMs = 200;

    // Throws std::runtime_error when the request is null or the executor
    // empty.
    RequestRepeater(Request* request, Executor executor);
    ~RequestRepeater() override;

    // Starts a run, at once or after the delay. False (and nothing done)
    // while a run is in progress.
    bool exec(bool withDelay = false);

    // The pause before each repeated attempt and before a delayed start;
    // tests shorten it.
    void setDelay(int milliseconds);
    int delay() const;

signals:
    // Once per run: the first successful result, or the fifth failed one.
    void finished(VelquorAPI::ResultPtr result);

protected slots:
    // Sends the request once more after the delay; counts nothing.
    void execWithDelay();
    void resultHandler(VelquorAPI::ResultPtr result);

private:
    Request* request;
    Executor executor;
    int attempt = -1; // -1: idle; else the failed attempts of this run
    int delayMs = kDefaultDelayMs;
};

} // namespace VelquorAPI
