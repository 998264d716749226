#pragma once

#include <QObject>
#include <QTest>
#include <QTimer>

// Returns once a timer of `ms`, started now, has fired. Timers fire in the
// order they fall due, so by then every timer of that length started before
// it has fired too, and a timer running every `ms` or less that is still
// going has fired meanwhile, however late a busy machine let them run.
inline bool timerOfLengthFired(int ms)
{
    QObject context;
    bool fired = false;
    QTimer::singleShot(ms, &context, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; }, ms + 10000);
}
