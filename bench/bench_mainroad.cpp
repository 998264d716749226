// The main road as a user travels it, on the built program driven from
// outside as the end-to-end tests drive it (its own X display, window
// manager, tray host and the stand-in service program; see endtoend.h):
// - start: from starting the executable until the capture hotkey is held
//   (another client's grab of it is refused), until its start-up is done
//   (its log line) and until its hidden window is seen from outside;
// - hotkey: from the program receiving the capture hotkey until the
//   selection overlay is painted, split into the wait before the grab (333 ms
//   by design) and what follows it (the grab, the overlay shown);
// - release: from the mouse release on the overlay until the request leaves
//   (the crop, the JPEG encoding, the request made), for a 1000 x 300 region;
// - answer to complete, for each kind of result the stand-in gives by the
//   region's shape (inline and display LaTeX, Markdown with mathematics, a
//   table, low confidence, chemistry twice), each answer new content of its
//   kind as a user's captures are (the stand-in varies them), each the first
//   of its kind in its run (but the second structure): from the service's answer until the
//   screen stops changing, read from the X server over and over (the window
//   up with its rendered result, its rows, the header's mathematics, the
//   TSV and CSV buttons: all a person sees); the first change is given too,
//   and the program's own "Result shown" (the view sized) beside it. The
//   first capture after each start (display LaTeX) is given apart: made
//   at once after start-up in odd runs, and once the program is idle
//   (its pages loaded and warmed up) in even ones;
// - hotkey, first and right after a result: the same, for the first capture
//   after each start and for a hotkey pressed 100 ms after a result shows;
// - CPU: CPU time of the program and its web engine's processes over the
//   12 s after a result shows (and its share of one core in the first 2 s),
//   with each run the threads that used it;
// - memory: proportional set size (PSS, /proc/<pid>/smaps_rollup) of the
//   program and all its web engine's processes, summed, and the same
//   processes' physical pages each counted once (/proc/<pid>/pagemap: the
//   pages they alone use plus every page they share, once; PSS depends on
//   what else on the machine maps the same libraries, this does not), after
//   start and 60 s of idling and over many captures (50,
//   BENCH_MAINROAD_CAPTURES sets another number), with the CPU they used
//   while idle, and each process apart; resident memory as before;
// - web views: when each was created and when its page was ready, from the
//   program's log.
// Each time is the median of 10 runs (BENCH_MAINROAD_RUNS sets another
// number), each run a fresh start; memory is measured over the captures of
// one more run. The machine's load average is given before and after and
// with each run.
//
// Where an outside clock can't see the moment, the times come from the
// program's log: its debug lines with the monotonic clock ("clock:", the
// same clock this benchmark reads) and its upload lines with the wall clock
// ("time: ss.zzz"), taken onto the monotonic clock here.
//
// Targets: start to the hotkey held under 700 ms; hotkey to overlay under
// 150 ms beyond the wait (settled, right after a result, first capture);
// release to request under 50 ms; answer to complete under 300 ms for every
// kind but the first structure of a run (under 1.5 s: it has the chemistry
// module read), the first capture after start as quick as any other; PSS
// after start and 60 s idle under 400 MB, its pages counted once under
// 300 MB, no more than 30 MB above that after 50
// captures, no more than 10 MB between the middle and the end of 300; CPU
// under 100 ms over the 12 s after a result, under 5% of one core idle.
//
// Run: QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb xvfb-run -a
//      build/bench/bench_mainroad
// (as root: the physical pages are read only with CAP_SYS_ADMIN). With
// BENCH_FRAMES_DIR=<folder>, the screens that changed after each answer are
// saved there, named by their time on the monotonic clock.
#include "benchfigures.h"
#include "endtoend.h"
#include "logwriter.h"
#include "processtree.h"
#include "screensettle.h"
#include "testmain.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>

using namespace benchfigures;
using namespace processtree;

namespace {

constexpr int kDefaultRuns = 10;
constexpr int kDefaultMemoryCaptures = 50;
constexpr int kIdleBeforeMemoryMs = 60000;
// The program counts as idle once it and its web engine's processes used
// under 5% of one core over two seconds: longer than the second its result
// page waits, left alone, before it has the picture page load.
constexpr int kIdleWindowMs = 2000;
constexpr double kIdleShare = 0.05;
constexpr int kIdleTimeoutMs = 30000;
constexpr int kAfterResultMs = 2000;
constexpr int kCpuAfterResultMs = 12000;
constexpr int kHotkeyAfterResultMs = 100;
constexpr int kCaptureWaitMs = 333;
// The screen has settled once nothing but a text cursor's blink (some
// twenty pixels) changed for this long; a "COPIED" badge goes 3 s after a
// copy, later than that. The spinner of a picture being copied is a change
// (some sixty pixels a frame at its 20 x 20): a copy that never ends never
// settles.
constexpr int kQuietMs = 1500;
constexpr int kIgnoredPixels = 40;
// Where the regions dragged begin; the pointer waits at the screen's bottom
// left meanwhile, off the window (no hover, no tool tip).
const QPoint kFrom(150, 150);
const QPoint kPointerAside(5, 1070);

// A region whose shape gives one kind of result (recognitionanswers.cpp).
struct Kind
{
    const char* name;
    QSize size;
    int targetMs; // answer to complete
};
constexpr int kTargetMs = 300;
const Kind kDisplay{"display LaTeX", QSize(1000, 300), kTargetMs};
const Kind kKinds[] = {kDisplay,
                       {"inline LaTeX", QSize(900, 120), kTargetMs},
                       {"Markdown with maths", QSize(600, 400), kTargetMs},
                       {"table", QSize(400, 400), kTargetMs},
                       {"low confidence", QSize(40, 40), kTargetMs},
                       // Late: the first structure after a start has the
                       // chemistry module read, which nothing reads ahead;
                       // the next one finds it ready.
                       {"chemistry", QSize(300, 500), 1500},
                       {"chemistry again", QSize(300, 500), kTargetMs}};
constexpr int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

// The clock of the program's "clock:" lines.
qint64 monotonicMs()
{
    return LogWriter::clockMs();
}

// Wall-clock milliseconds minus monotonic ones, for taking a wall-clock
// time of the log onto the monotonic clock.
qint64 wallOffsetMs()
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i) {
        const qint64 before = monotonicMs();
        const qint64 wall = QDateTime::currentMSecsSinceEpoch();
        best = std::min(best, wall - before);
    }
    return best;
}

// CPU time of the tree over a span of the caller's waiting, as a share of
// one core in percent.
double cpuPercentOver(qint64 pid, int milliseconds)
{
    const double before = treeCpuMs(pid);
    const qint64 from = monotonicMs();
    QTest::qWait(milliseconds);
    return 100.0 * (treeCpuMs(pid) - before) / double(std::max<qint64>(1, monotonicMs() - from));
}

int runs()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("BENCH_MAINROAD_RUNS", &ok);
    return ok && wanted > 0 ? wanted : kDefaultRuns;
}

int memoryCaptures()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("BENCH_MAINROAD_CAPTURES", &ok);
    return ok && wanted > 0 ? wanted : kDefaultMemoryCaptures;
}

// The demo account's allowance made enough for `captures` more.
bool allowCaptures(EndToEnd& e2e, int captures)
{
    return e2e.standinRequest("POST", QStringLiteral("/standin/allowance"),
                              QJsonDocument(QJsonObject{{QStringLiteral("remaining"), captures + 10}}).toJson(),
                              nullptr, EndToEnd::kDemoToken)
        == 200;
}

// Each recognition from now on answers with new content of its kind, as a
// user's captures do: the result page remembers what it converted, and the
// same answer again would be shown from that.
bool newContentEachCapture(EndToEnd& e2e)
{
    return e2e.standinRequest("POST", QStringLiteral("/standin/answers"),
                              QJsonDocument(QJsonObject{{QStringLiteral("vary"), true}}).toJson(), nullptr,
                              EndToEnd::kDemoToken)
        == 200;
}

// The physical pages counted once, as text ("n/a" when not readable).
QString framesText(double mb)
{
    return mb < 0 ? QStringLiteral("n/a") : QString::number(mb, 'f', 1);
}

// The log's lines from a position on.
class LogLines
{
public:
    LogLines(const QByteArray& log, int from, qint64 wallOffset) : m_wallOffset(wallOffset)
    {
        for (const QByteArray& line : log.mid(from).split('\n'))
            m_lines << QString::fromUtf8(line.trimmed());
    }

    // The monotonic time of the first line holding the text and "clock: N".
    std::optional<qint64> clock(const QString& text) const
    {
        static const QRegularExpression number(QStringLiteral("clock: (\\d+)"));
        for (const QString& line : m_lines) {
            if (!line.contains(text))
                continue;
            const QRegularExpressionMatch match = number.match(line);
            if (match.hasMatch())
                return match.captured(1).toLongLong();
        }
        return std::nullopt;
    }

    // The monotonic time of the first line holding the text and a
    // wall-clock "time: ss.zzz" (the date, hour and minute of its head).
    std::optional<qint64> wallTime(const QString& text) const
    {
        static const QRegularExpression pattern(
            QStringLiteral("^\\[([0-9T:-]+)\\].*time: (\\d\\d)\\.(\\d\\d\\d)"));
        for (const QString& line : m_lines) {
            if (!line.contains(text))
                continue;
            const QRegularExpressionMatch match = pattern.match(line);
            if (!match.hasMatch())
                continue;
            const QDateTime head = QDateTime::fromString(match.captured(1), Qt::ISODate);
            QDateTime at = head;
            at.setTime(QTime(head.time().hour(), head.time().minute(), match.captured(2).toInt(),
                             match.captured(3).toInt()));
            // Read before the head was written: a later second is the
            // minute before.
            if (at.toMSecsSinceEpoch() > head.toMSecsSinceEpoch() + 1000)
                at = at.addSecs(-60);
            return at.toMSecsSinceEpoch() - m_wallOffset;
        }
        return std::nullopt;
    }

    // Every line holding the text.
    QStringList all(const QString& text) const
    {
        QStringList found;
        for (const QString& line : m_lines)
            if (line.contains(text))
                found << line;
        return found;
    }

private:
    QStringList m_lines;
    qint64 m_wallOffset;
};

// One capture's moments on the monotonic clock.
struct Capture
{
    qint64 asked = 0;    // the hotkey reached the program
    qint64 grab = 0;     // the wait is over, the grab begins
    qint64 grabbed = 0;  // the screens are grabbed (0 when not logged)
    qint64 shown = 0;    // the overlay is painted
    qint64 released = 0; // the mouse went up on the overlay
    qint64 sent = 0;     // the request leaves
    qint64 answered = 0; // the service's answer is in
    qint64 result = 0;   // the result is shown, the view sized (the program's log)
    qint64 firstChange = 0; // the screen first changed after the answer (0: not watched)
    qint64 complete = 0;    // and last changed before it settled
    // CPU time of the program (with its web engine's processes) from the
    // hotkey until the overlay was seen in the log, from then until the
    // request was, and from then until the result was.
    double hotkeyCpu = 0;
    double releaseCpu = 0;
    double answerCpu = 0;
};

// From the answer, over many captures: until the screen settled, until it
// first changed, and until the view was sized.
struct FromAnswer
{
    QVector<double> complete, change, shown;

    void add(const Capture& c)
    {
        complete << double(c.complete - c.answered);
        change << double(c.firstChange - c.answered);
        shown << double(c.result - c.answered);
    }

    // "complete ms, change ms, shown ms", medians; then the slowest run's
    // complete.
    QString medians() const
    {
        return QStringLiteral("%1 ms, %2 ms, %3 ms (slowest run: complete %4 ms)")
            .arg(median(complete), 0, 'f', 0)
            .arg(median(change), 0, 'f', 0)
            .arg(median(shown), 0, 'f', 0)
            .arg(complete.isEmpty() ? 0 : *std::max_element(complete.begin(), complete.end()), 0, 'f', 0);
    }
};

} // namespace

class BenchMainRoad : public QObject
{
    Q_OBJECT

private:
    qint64 wallOffset = 0;

    // Starts the program signed in; the time to the capture hotkey held,
    // to its start-up done (log) and to its hidden window seen from outside,
    // in ms.
    bool start(EndToEnd& e2e, double* toHeld, double* toDone, double* toSeen)
    {
        const int from = e2e.log().size();
        const qint64 begin = monotonicMs();
        // Asked while the start is awaited (its waits run the event loop).
        qint64 held = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!held && e2e.isHotkeyTaken(QStringLiteral("ctrl+alt+m")))
                held = monotonicMs();
        });
        poll.start(5);
        if (!e2e.start())
            return false;
        *toSeen = monotonicMs() - begin;
        if (!e2e.waitForLog("[Application] Start-up done", 60000, from))
            return false;
        if (!QTest::qWaitFor([&] { return held != 0; }, 10000))
            qWarning("the hotkey was not seen held");
        poll.stop();
        if (!held)
            return false;
        *toHeld = held - begin;
        const std::optional<qint64> done = LogLines(e2e.log(), from, wallOffset).clock("Start-up done");
        if (!done)
            return false;
        *toDone = *done - begin;
        return true;
    }

    // Waits until the program and its web engine's processes are idle;
    // false when they were not within the timeout.
    bool waitUntilIdle(EndToEnd& e2e)
    {
        const qint64 pid = e2e.programPid();
        const qint64 begin = monotonicMs();
        while (monotonicMs() - begin < kIdleTimeoutMs) {
            const double before = treeCpuMs(pid);
            const qint64 at = monotonicMs();
            QTest::qWait(kIdleWindowMs);
            if (treeCpuMs(pid) - before < kIdleShare * double(monotonicMs() - at))
                return true;
        }
        return false;
    }

    // One capture by the hotkey over a region of this size, until its result
    // is shown; with `watch`, until the screen has settled after it.
    std::optional<Capture> capture(EndToEnd& e2e, const QSize& size = kDisplay.size, bool watch = false)
    {
        const int from = e2e.log().size();
        const qint64 pid = e2e.programPid();
        const double cpuBefore = treeCpuMs(pid);
        if (!e2e.key(QStringLiteral("ctrl+alt+m"))
            || !e2e.waitForLog("[ScreenShooterDialog] Shown", 60000, from))
            return std::nullopt;
        const double cpuShown = treeCpuMs(pid);
        const QPoint to = kFrom + QPoint(size.width() - 1, size.height() - 1);
        if (!e2e.drag(kFrom, to)
            || !e2e.xdotool({"mousemove", QString::number(kPointerAside.x()), QString::number(kPointerAside.y())})
            || !e2e.waitForLog("Begin uploading image, attempt: 0", 60000, from))
            return std::nullopt;
        const double cpuSent = treeCpuMs(pid);
        // The result shown after the answer: the view may show the previous
        // one again meanwhile (its window comes back).
        const QByteArray answer = "End uploading image, attempt: 0";
        auto resultShown = [&] {
            const QByteArray log = e2e.log();
            const int answerAt = log.indexOf(answer, from);
            return answerAt >= 0 && log.indexOf("[VuzaViewFrame] Result shown", answerAt) >= 0;
        };
        QVector<screensettle::Change> changes;
        if (watch) {
            bool settled = false;
            changes = screensettle::watch(e2e, resultShown, monotonicMs, kQuietMs, kIgnoredPixels, 120000, &settled);
            if (!settled) {
                qWarning("the screen did not settle after the result");
                return std::nullopt;
            }
        }
        if (!e2e.waitForLog(answer, 120000, from))
            return std::nullopt;
        const int answerAt = e2e.log().indexOf(answer, from);
        if (!e2e.waitForLog("[VuzaViewFrame] Result shown", 120000, answerAt))
            return std::nullopt;
        const double cpuResult = treeCpuMs(pid);
        const LogLines lines(e2e.log(), from, wallOffset);
        const LogLines afterAnswer(e2e.log(), answerAt, wallOffset);
        const auto asked = lines.clock(QStringLiteral("[Application] Capture asked"));
        const auto grab = lines.clock(QStringLiteral("[ScreenShooter] Grab begins"));
        const auto grabbed = lines.clock(QStringLiteral("[ScreenGrabber] Grab ends"));
        const auto shown = lines.clock(QStringLiteral("[ScreenShooterDialog] Shown"));
        const auto released = lines.clock(QStringLiteral("[ScreenShooterDialog] Released"));
        const auto sent = lines.wallTime(QStringLiteral("Begin uploading image, attempt: 0"));
        const auto answered = lines.wallTime(QStringLiteral("End uploading image, attempt: 0"));
        const auto result = afterAnswer.clock(QStringLiteral("[VuzaViewFrame] Result shown"));
        if (!asked || !grab || !shown || !released || !sent || !answered || !result) {
            qWarning("a moment of the capture is missing from the log:%s%s%s%s%s%s%s", asked ? "" : " asked",
                     grab ? "" : " grab", shown ? "" : " shown", released ? "" : " released", sent ? "" : " sent",
                     answered ? "" : " answered", result ? "" : " result");
            return std::nullopt;
        }
        Capture c;
        c.asked = *asked;
        c.grab = *grab;
        c.grabbed = grabbed.value_or(0);
        c.shown = *shown;
        c.released = *released;
        c.sent = *sent;
        c.answered = *answered;
        c.result = *result;
        c.hotkeyCpu = cpuShown - cpuBefore;
        c.releaseCpu = cpuSent - cpuShown;
        c.answerCpu = cpuResult - cpuSent;
        // What changed once the request had left (the overlay has gone by
        // then): the window with the result, which can't come before the
        // answer. The first change is the first after the answer when the
        // two clocks allow telling.
        for (const screensettle::Change& change : qAsConst(changes)) {
            if (!c.firstChange || (c.firstChange < c.answered && change.at >= c.answered))
                c.firstChange = change.at;
            c.complete = change.at;
        }
        if (watch && !c.complete) {
            qWarning("nothing changed on the screen after the request");
            return std::nullopt;
        }
        return c;
    }

    static bool desktop(EndToEnd& e2e)
    {
        // Something to capture: text on white, larger than the region.
        QImage picture(1100, 400, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        QFont font = painter.font();
        font.setPixelSize(60);
        painter.setFont(font);
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("\u222B x\u00B2 dx = x\u00B3/3 + C"));
        painter.end();
        return e2e.showOnDesktop(picture, QPoint(100, 100));
    }

public:
    BenchMainRoad()
    {
        // Ten starts with their captures take longer than a test function may.
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    }

private slots:
    void initTestCase()
    {
        wallOffset = wallOffsetMs();
        qInfo("load average before: %s", qPrintable(loadAverage()));
    }

    void cleanupTestCase()
    {
        qInfo("load average after: %s", qPrintable(loadAverage()));
    }

    void mainRoad()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(newContentEachCapture(e2e));
        QVERIFY(desktop(e2e));

        QVector<double> toHeld, toDone, toSeen, memory, memoryTree, hotkey, wait, afterWait, release;
        QVector<double> hotkeyFirst, hotkeyAfterResult, cpuAfterResult, cpuOverResult;
        // From the answer: the first capture after start (the view sized, the
        // screen first changed, settled), and each kind settled.
        FromAnswer first;
        // The same, made once the program was idle (even runs), and how long
        // after start-up done that was.
        FromAnswer idle;
        QVector<double> idleAfterDone;
        FromAnswer kinds[kKindCount];
        // The grab alone, from its start to its end (the rest is the overlay
        // shown): first capture, after a result, settled.
        QVector<double> grabbing[3];
        QVector<double> startCpu, hotkeyCpu, releaseCpu, answerCpu;
        const int count = runs();
        for (int run = 0; run < count; ++run) {
            QVERIFY(allowCaptures(e2e, 3 + kKindCount));
            double held = 0, done = 0, seen = 0;
            const int from = e2e.log().size();
            const qint64 startedAt = monotonicMs();
            QVERIFY(start(e2e, &held, &done, &seen));
            toHeld << held;
            toDone << done;
            toSeen << seen;
            startCpu << treeCpuMs(e2e.programPid());
            // Settled: the list of vuzas asked for after the start.
            QVERIFY(e2e.waitForRequests(QStringLiteral("GET"), QStringLiteral("/v1/vuzas"), run + 1).size() > run);
            memory << residentMb(e2e.programPid());
            memoryTree << treeResidentMb(e2e.programPid());

            // The first capture after start, until the screen settles: at
            // once, or once the program is idle.
            const bool onceIdle = run % 2 == 1;
            if (onceIdle) {
                QVERIFY2(waitUntilIdle(e2e), "the program did not become idle after its start");
                idleAfterDone << double(monotonicMs() - startedAt) - done;
            }
            std::optional<Capture> c = capture(e2e, kDisplay.size, true);
            QVERIFY(c);
            const qint64 firstAnswered = c->answered;
            if (onceIdle) {
                idle.add(*c);
            } else {
                if (c->grabbed)
                    grabbing[0] << double(c->grabbed - c->grab);
                first.add(*c);
                hotkeyFirst << double(c->shown - c->grab);
            }

            // A hotkey 100 ms after a result shows; then the CPU the result
            // costs.
            QVERIFY(capture(e2e));
            QTest::qWait(kHotkeyAfterResultMs);
            c = capture(e2e);
            QVERIFY(c);
            if (c->grabbed)
                grabbing[1] << double(c->grabbed - c->grab);
            hotkeyAfterResult << double(c->shown - c->grab);
            {
                const qint64 pid = e2e.programPid();
                const double before = treeCpuMs(pid);
                const QMap<QString, double> threadsBefore = treeThreadCpuMs(pid);
                const qint64 at = monotonicMs();
                QTest::qWait(kAfterResultMs);
                const double early = treeCpuMs(pid);
                cpuAfterResult << 100.0 * (early - before) / double(std::max<qint64>(1, monotonicMs() - at));
                QTest::qWait(kCpuAfterResultMs - kAfterResultMs);
                cpuOverResult << treeCpuMs(pid) - before;
                qInfo("  CPU over %d s after a result by thread: %s; load %s", kCpuAfterResultMs / 1000,
                      qPrintable(threadCpuText(threadsBefore, treeThreadCpuMs(pid))), qPrintable(loadAverage()));
            }

            // Every kind, settled; the first (display LaTeX) gives the
            // settled figures of the rest of the road.
            for (int kind = 0; kind < kKindCount; ++kind) {
                c = capture(e2e, kKinds[kind].size, true);
                QVERIFY2(c, kKinds[kind].name);
                kinds[kind].add(*c);
                if (kind > 0)
                    continue;
                if (c->grabbed)
                    grabbing[2] << double(c->grabbed - c->grab);
                hotkey << double(c->shown - c->asked);
                wait << double(c->grab - c->asked);
                afterWait << double(c->shown - c->grab);
                release << double(c->sent - c->released);
                hotkeyCpu << c->hotkeyCpu;
                releaseCpu << c->releaseCpu;
                answerCpu << c->answerCpu;
            }
            // The pages' loads until the first capture's answer, in ms from
            // the start.
            {
                static const QRegularExpression clockText(QStringLiteral(",? clock: (\\d+)"));
                QStringList pages;
                for (const QString& line : LogLines(e2e.log(), from, wallOffset).all(QStringLiteral("[WebViewWrapper]"))) {
                    const QRegularExpressionMatch match = clockText.match(line);
                    if (!match.hasMatch() || match.captured(1).toLongLong() > firstAnswered)
                        continue;
                    pages << QStringLiteral("%1 +%2")
                                 .arg(line.section(QLatin1String("Page of "), 1).remove(clockText))
                                 .arg(match.captured(1).toLongLong() - startedAt);
                }
                qInfo("  first answer +%lld ms; before it: %s", firstAnswered - startedAt,
                      qPrintable(pages.join(QStringLiteral(", "))));
            }
            QVERIFY(e2e.quit());
            QStringList kindsComplete;
            for (int kind = 0; kind < kKindCount; ++kind)
                kindsComplete << QStringLiteral("%1 %2")
                                     .arg(QLatin1String(kKinds[kind].name))
                                     .arg(kinds[kind].complete.last());
            const QString firstComplete = onceIdle
                ? QStringLiteral("first capture once idle (%1 ms after start-up done) %2 ms")
                      .arg(idleAfterDone.last()).arg(idle.complete.last())
                : QStringLiteral("first capture at once %1 ms").arg(first.complete.last());
            qInfo("run %d: hotkey held %.0f ms (start-up done %.0f ms, window seen %.0f ms), hotkey to overlay %.0f ms "
                  "(after the wait %.0f ms; 100 ms after a result %.0f ms), release to request "
                  "%.0f ms, answer to complete: %s, %s ms; CPU over %d s after a result %.0f ms "
                  "(%.1f%% in the first 2 s); load %s",
                  run + 1, toHeld.last(), toDone.last(), toSeen.last(), hotkey.last(), afterWait.last(),
                  hotkeyAfterResult.last(), release.last(), qPrintable(firstComplete),
                  qPrintable(kindsComplete.join(QStringLiteral(", "))), kCpuAfterResultMs / 1000, cpuOverResult.last(),
                  cpuAfterResult.last(), qPrintable(loadAverage()));
        }

        qInfo("---- medians of %d runs", count);
        qInfo("start to the hotkey held: %.0f ms (target 700); to start-up done: %.0f ms; to the hidden window seen "
              "from outside: %.0f ms",
              median(toHeld), median(toDone), median(toSeen));
        qInfo("resident memory after start: %.1f MB, with the web engine's processes %.1f MB", median(memory),
              median(memoryTree));
        qInfo("hotkey to overlay shown: %.0f ms; the wait before the grab: %.0f ms (%d by design); "
              "after the wait: settled %.0f ms, first capture after start %.0f ms, %d ms after a result %.0f ms "
              "(target 150)",
              median(hotkey), median(wait), kCaptureWaitMs, median(afterWait), median(hotkeyFirst),
              kHotkeyAfterResultMs, median(hotkeyAfterResult));
        qInfo("the grab alone: first capture %.0f ms, after a result %.0f ms, settled %.0f ms", median(grabbing[0]),
              median(grabbing[1]), median(grabbing[2]));
        qInfo("mouse release to request sent, 1000 x 300: %.0f ms (target 50)", median(release));
        qInfo("answer to complete (the screen settled; target 300 ms), first change on the screen, view sized "
              "(\"Result shown\"):");
        qInfo("  first capture after start (display LaTeX), at once (odd runs): %s", qPrintable(first.medians()));
        qInfo("  first capture after start (display LaTeX), once the program is idle (even runs, %.0f ms after "
              "start-up done): %s",
              median(idleAfterDone), qPrintable(idle.medians()));
        qInfo("  each kind, the first of its kind in its run but the second structure (target):");
        for (int kind = 0; kind < kKindCount; ++kind)
            qInfo("  %s (%d ms): %s", kKinds[kind].name, kKinds[kind].targetMs, qPrintable(kinds[kind].medians()));
        qInfo("CPU of the program with its web engine's processes over the %d s after a result shows: %.0f ms "
              "(target 100); share of one core in the first %d ms: %.1f%%",
              kCpuAfterResultMs / 1000, median(cpuOverResult), kAfterResultMs, median(cpuAfterResult));
        qInfo("CPU time of the program with its web engine's processes: start %.0f ms; hotkey to overlay %.0f ms; "
              "overlay to request (drag, crop, JPEG) %.0f ms; request to result (answer, rows, render) %.0f ms",
              median(startCpu), median(hotkeyCpu), median(releaseCpu), median(answerCpu));
    }

    void memoryOverCaptures()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(newContentEachCapture(e2e));
        QVERIFY(desktop(e2e));
        const int captures = memoryCaptures();
        QVERIFY(allowCaptures(e2e, captures));
        double held = 0, done = 0, seen = 0;
        QVERIFY(start(e2e, &held, &done, &seen));
        QVERIFY(!e2e.waitForRequests(QStringLiteral("GET"), QStringLiteral("/v1/vuzas")).isEmpty());
        const qint64 pid = e2e.programPid();
        qInfo("at start-up done: PSS %.1f MB, pages counted once %s MB; %s", treePssMb(pid),
              qPrintable(framesText(treeFramesMb(pid))), qPrintable(treeBreakdown(pid)));
        const double idleCpu = cpuPercentOver(pid, kIdleBeforeMemoryMs);
        const double pssIdle = treePssMb(pid);
        const double framesIdle = treeFramesMb(pid);
        qInfo("after start and %d s idle: PSS %.1f MB (target 400), pages counted once %s MB (target 300), CPU while idle %.1f%% "
              "of one core; load %s; %s",
              kIdleBeforeMemoryMs / 1000, pssIdle, qPrintable(framesText(framesIdle)), idleCpu,
              qPrintable(loadAverage()), qPrintable(treeBreakdown(pid)));
        qInfo("  pages counted once by process (each with the first to map it) and what they hold: %s",
              qPrintable(treeFramesBreakdown(pid)));
        const double atStart = residentMb(pid);
        const double treeAtStart = treeResidentMb(pid);
        double afterFirst = 0;
        double pssMiddle = 0, framesMiddle = 0;
        const int step = captures >= 100 ? 25 : 10;
        for (int shot = 0; shot < captures; ++shot) {
            QVERIFY2(capture(e2e), qPrintable(QStringLiteral("capture %1").arg(shot + 1)));
            if (shot == 0)
                afterFirst = residentMb(pid);
            if ((shot + 1) % step == 0 || shot + 1 == captures / 2) {
                const double pss = treePssMb(pid);
                const double frames = treeFramesMb(pid);
                if (shot + 1 == captures / 2) {
                    pssMiddle = pss;
                    framesMiddle = frames;
                }
                qInfo("after %d captures: %.1f MB resident (with the web engine's processes %.1f MB), PSS %.1f MB, "
                      "pages counted once %s MB; load %s",
                      shot + 1, residentMb(pid), treeResidentMb(pid), pss, qPrintable(framesText(frames)),
                      qPrintable(loadAverage()));
            }
        }
        const double atEnd = residentMb(pid);
        const double treeAtEnd = treeResidentMb(pid);
        const double pssAtEnd = treePssMb(pid);
        const double framesAtEnd = treeFramesMb(pid);
        qInfo("resident memory: %.1f MB after start, %.1f MB after the first capture, %.1f MB after %d captures: "
              "%.1f MB more than after start, %.1f MB more than after the first",
              atStart, afterFirst, atEnd, captures, atEnd - atStart, atEnd - afterFirst);
        qInfo("with the web engine's processes: %.1f MB after start, %.1f MB after %d captures (%.1f MB more)",
              treeAtStart, treeAtEnd, captures, treeAtEnd - treeAtStart);
        qInfo("the program and its web engine's processes: PSS %.1f MB after start and idle, %.1f MB after %d "
              "captures: %.1f MB more (target 30 after 50); %.1f MB more than after %d (target 10 from 150 to 300)",
              pssIdle, pssAtEnd, captures, pssAtEnd - pssIdle, pssAtEnd - pssMiddle, captures / 2);
        if (framesIdle >= 0 && framesAtEnd >= 0)
            qInfo("  pages counted once: %.1f MB after start and idle, %.1f MB after %d captures: %.1f MB more; "
                  "%.1f MB more than after %d",
                  framesIdle, framesAtEnd, captures, framesAtEnd - framesIdle, framesAtEnd - framesMiddle,
                  captures / 2);
        qInfo("  %s", qPrintable(treeBreakdown(pid)));
        QVERIFY(e2e.quit());
    }
};

VELQUOR_TEST_MAIN(BenchMainRoad)
#include "bench_mainroad.moc"
