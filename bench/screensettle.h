#pragma once
// When what a person sees stops changing: the screen read from the X server
// over and over (through shared memory, a few milliseconds a read), each
// read compared with the one before.
#include "endtoend.h"

#include <QCoreApplication>
#include <QImage>
#include <QPair>
#include <QScopeGuard>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <functional>

namespace screensettle {

// How many pixels differ between two reads of the same area, outside the
// rows above `skipTop` (the tray host's strip, whose icon changes when a
// result comes).
inline int changedPixels(const QImage& before, const QImage& after, int skipTop)
{
    if (before.size() != after.size() || before.format() != after.format())
        return after.width() * after.height();
    int changed = 0;
    for (int y = skipTop; y < after.height(); ++y) {
        const auto* a = reinterpret_cast<const quint32*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const quint32*>(after.constScanLine(y));
        if (std::memcmp(a, b, size_t(after.width()) * 4) == 0)
            continue;
        for (int x = 0; x < after.width(); ++x)
            changed += (a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF);
    }
    return changed;
}

struct Change
{
    qint64 at = 0; // monotonic ms of the read that saw it
    int pixels = 0;
};

// Reads the screen until `done` holds and nothing larger than `ignoredPixels`
// (a text cursor's blink) has changed for `quietMs` since it came true and
// since the last change, at most
// `timeoutMs`; every change seen, oldest first. `clock` is the monotonic
// clock the times are on.
inline QVector<Change> watch(EndToEnd& e2e, const std::function<bool()>& done, const std::function<qint64()>& clock,
                             int quietMs, int ignoredPixels, int timeoutMs, bool* settled, int skipTop = 32)
{
    QVector<Change> changes;
    // With BENCH_FRAMES_DIR, every read that changed is kept and saved there
    // once the watch is over (saving meanwhile would slow the reads), named
    // by its time: what the person saw, step by step.
    const QString framesDir = qEnvironmentVariable("BENCH_FRAMES_DIR");
    QVector<QPair<qint64, QImage>> frames;
    const auto saveFrames = qScopeGuard([&] {
        for (const auto& frame : qAsConst(frames))
            frame.second.save(QStringLiteral("%1/%2.png").arg(framesDir).arg(frame.first));
    });
    QImage last = e2e.grabScreen();
    const qint64 begin = clock();
    qint64 lastChange = begin;
    bool finished = false;
    qint64 finishedAt = 0;
    qint64 lastCheck = 0;
    *settled = false;
    while (clock() - begin < timeoutMs) {
        const qint64 at = clock();
        const QImage now = e2e.grabScreen();
        const int pixels = changedPixels(last, now, skipTop);
        if (pixels > ignoredPixels) {
            if (!framesDir.isEmpty())
                frames.append({at, now});
            changes.append({at, pixels});
            lastChange = at;
        }
        last = now;
        // The condition (the program's log) is read now and then, not at
        // every read of the screen.
        if (!finished && at - lastCheck >= 50) {
            lastCheck = at;
            finished = done();
            finishedAt = at;
        }
        // Quiet since the condition came true, too: what it announces (a
        // window about to show) may take a moment to reach the screen.
        if (finished && at - std::max(lastChange, finishedAt) >= quietMs) {
            *settled = true;
            break;
        }
        QCoreApplication::processEvents();
    }
    return changes;
}

} // namespace screensettle
