// The main road as a user travels it, on the built program driven from
// outside as the end-to-end tests drive it (its own X display, window
// manager, tray host and the stand-in service program; see endtoend.h):
// - start: from starting the executable until its start-up is done (its
//   log line) and until its hidden window is seen from outside;
// - hotkey: from the program receiving the capture hotkey until the
//   selection overlay is painted, split into the wait before the grab (333 ms
//   by design) and what follows it (the grab, the overlay shown);
// - release: from the mouse release on the overlay until the request leaves
//   (the crop, the JPEG encoding, the request made), for a 1000 x 300 region;
// - answer: from the service's answer until the result is shown (the rows
//   built, the page's render applied, the view sized), with the editor page
//   loaded: the second capture after each start (the first, which may still
//   wait for the page, is given apart);
// - hotkey, first and right after a result: the same, for the first capture
//   after each start and for a hotkey pressed 100 ms after a result shows;
// - CPU: CPU time of the program and its web engine's processes in the 2 s
//   after a result shows, and over 10 s of idling after that;
// - memory: proportional set size (PSS, /proc/<pid>/smaps_rollup) of the
//   program and all its web engine's processes, summed, after start and 60 s
//   of idling and after 50 captures (with the CPU they used while idle, and
//   each process apart); resident memory as before;
// - web views: when each was created and when its page was ready, from the
//   program's log.
// Each time is the median of 10 runs (BENCH_MAINROAD_RUNS sets another
// number), each run a fresh start; memory is measured over 50 captures of
// one more run. The machine's load average is given before and after and
// with each run.
//
// Where an outside clock can't see the moment, the times come from the
// program's log: its debug lines with the monotonic clock ("clock:", the
// same clock this benchmark reads) and its upload lines with the wall clock
// ("time: ss.zzz"), taken onto the monotonic clock here.
//
// Targets: start to the hotkey held under 1.5 s; hotkey to overlay under
// 150 ms beyond the wait (settled, right after a result, first capture);
// release to request under 50 ms; answer to rows under 300 ms; PSS after
// start and 60 s idle under 400 MB, no more than 30 MB above that after 50
// captures; CPU under 5% of one core within 2 s of a result and idle.
//
// Run: QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb xvfb-run -a
//      build/bench/bench_mainroad
#include "endtoend.h"
#include "logwriter.h"
#include "testmain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

constexpr int kDefaultRuns = 10;
constexpr int kMemoryCaptures = 50;
constexpr int kIdleBeforeMemoryMs = 60000;
constexpr int kAfterResultMs = 2000;
constexpr int kIdleMs = 10000;
constexpr int kHotkeyAfterResultMs = 100;
constexpr int kCaptureWaitMs = 333;
// The region dragged: 1000 x 300 pixels (both corners inside).
const QPoint kFrom(150, 150);
const QPoint kTo(1149, 449);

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

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// A "Name:  value kB" line of a process's /proc file, in MB.
double procFieldMb(qint64 pid, const char* file, const QByteArray& name)
{
    QFile stat(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : stat.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Resident memory of a process, in MB.
double residentMb(qint64 pid)
{
    return procFieldMb(pid, "status", "VmRSS:");
}

// Proportional set size of a process, in MB: the shared pages of the web
// engine's processes are counted once over all of them.
double pssMb(qint64 pid)
{
    return procFieldMb(pid, "smaps_rollup", "Pss:");
}

// What a process of the tree is: the program, or the web engine's process
// type ("renderer", "zygote", "gpu-process", "utility").
QString processKind(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The web engine's processes rewrite their command line as one string.
    const QByteArray line = file.readAll().replace('\0', ' ');
    const int type = line.indexOf("--type=");
    if (type >= 0)
        return QString::fromLatin1(line.mid(type + 7).split(' ').first());
    return QFileInfo(QString::fromLocal8Bit(line.split(' ').first())).fileName();
}

// The process and all its descendants (the web engine's processes).
QList<qint64> processTree(qint64 pid)
{
    QMap<qint64, QList<qint64>> children;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = entry.fileName().toLongLong(&number);
        if (!number)
            continue;
        QFile stat(entry.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[fields.at(1).toLongLong()] << id;
    }
    QList<qint64> tree;
    QList<qint64> pending{pid};
    while (!pending.isEmpty()) {
        const qint64 id = pending.takeFirst();
        tree << id;
        pending << children.value(id);
    }
    return tree;
}

double treePssMb(qint64 pid)
{
    double total = 0;
    for (qint64 id : processTree(pid))
        total += pssMb(id);
    return total;
}

// Resident memory of the process and its descendants, in MB.
double treeResidentMb(qint64 pid)
{
    double total = 0;
    for (qint64 id : processTree(pid))
        total += residentMb(id);
    return total;
}

// CPU time (user and system) of one process, in ms.
double processCpuMs(qint64 id)
{
    static const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? (fields.at(11).toDouble() + fields.at(12).toDouble()) * tick : 0;
}

// CPU time (user and system) the process and its descendants have used, in
// ms: on a busy machine a step's wall time also counts the time it waited
// for a core, its CPU time does not.
double treeCpuMs(qint64 pid)
{
    double total = 0;
    for (qint64 id : processTree(pid))
        total += processCpuMs(id);
    return total;
}

// Each process of the tree: its kind, PSS and CPU time so far.
QString treeBreakdown(qint64 pid)
{
    QStringList parts;
    for (qint64 id : processTree(pid))
        parts << QStringLiteral("%1 %2 MB %3 s").arg(processKind(id)).arg(pssMb(id), 0, 'f', 0)
                     .arg(processCpuMs(id) / 1000.0, 0, 'f', 1);
    return parts.join(QStringLiteral("; "));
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
    qint64 result = 0;   // the result is shown, the view sized
    // CPU time of the program (with its web engine's processes) from the
    // hotkey until the overlay was seen in the log, from then until the
    // request was, and from then until the result was.
    double hotkeyCpu = 0;
    double releaseCpu = 0;
    double answerCpu = 0;
};

} // namespace

class BenchMainRoad : public QObject
{
    Q_OBJECT

private:
    qint64 wallOffset = 0;

    // Starts the program signed in; the time to its start-up done (log) and
    // to its hidden window seen from outside, in ms.
    bool start(EndToEnd& e2e, double* toDone, double* toSeen)
    {
        const int from = e2e.log().size();
        const qint64 begin = monotonicMs();
        if (!e2e.start())
            return false;
        *toSeen = monotonicMs() - begin;
        if (!e2e.waitForLog("[Application] Start-up done", 60000, from))
            return false;
        const std::optional<qint64> done = LogLines(e2e.log(), from, wallOffset).clock("Start-up done");
        if (!done)
            return false;
        *toDone = *done - begin;
        return true;
    }

    // One capture by the hotkey over the 1000 x 300 region, until its result
    // is shown.
    std::optional<Capture> capture(EndToEnd& e2e)
    {
        const int from = e2e.log().size();
        const qint64 pid = e2e.programPid();
        const double cpuBefore = treeCpuMs(pid);
        if (!e2e.key(QStringLiteral("ctrl+alt+m"))
            || !e2e.waitForLog("[ScreenShooterDialog] Shown", 60000, from))
            return std::nullopt;
        const double cpuShown = treeCpuMs(pid);
        if (!e2e.drag(kFrom, kTo) || !e2e.waitForLog("Begin uploading image, attempt: 0", 60000, from))
            return std::nullopt;
        const double cpuSent = treeCpuMs(pid);
        // The result shown after the answer: the view may show the previous
        // one again meanwhile (its window comes back).
        const QByteArray answer = "End uploading image, attempt: 0";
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
        return Capture{*asked, *grab, grabbed.value_or(0), *shown, *released, *sent, *answered, *result,
                       cpuShown - cpuBefore, cpuSent - cpuShown, cpuResult - cpuSent};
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
        QVERIFY(desktop(e2e));

        QVector<double> toDone, toSeen, memory, memoryTree, hotkey, wait, afterWait, release, answerFirst, answer;
        QVector<double> hotkeyFirst, hotkeyAfterResult, cpuAfterResult, cpuIdle;
        // The grab alone, from its start to its end (the rest is the overlay
        // shown): first capture, after a result, settled.
        QVector<double> grabbing[3];
        QVector<double> startCpu, hotkeyCpu, releaseCpu, answerCpu;
        const int count = runs();
        for (int run = 0; run < count; ++run) {
            double done = 0, seen = 0;
            const int from = e2e.log().size();
            QVERIFY(start(e2e, &done, &seen));
            toDone << done;
            toSeen << seen;
            startCpu << treeCpuMs(e2e.programPid());
            // Settled: the list of vuzas asked for after the start.
            QVERIFY(e2e.waitForRequests(QStringLiteral("GET"), QStringLiteral("/v1/vuzas"), run + 1).size() > run);
            memory << residentMb(e2e.programPid());
            memoryTree << treeResidentMb(e2e.programPid());

            // The first capture after start; the second 100 ms after its
            // result shows; the third after the CPU use following the
            // second's result (2 s) and idling (10 s) were measured.
            for (int shot = 0; shot < 3; ++shot) {
                const std::optional<Capture> c = capture(e2e);
                QVERIFY(c);
                if (c->grabbed)
                    grabbing[shot] << double(c->grabbed - c->grab);
                if (shot == 0) {
                    answerFirst << double(c->result - c->answered);
                    hotkeyFirst << double(c->shown - c->grab);
                    QTest::qWait(kHotkeyAfterResultMs);
                    continue;
                }
                if (shot == 1) {
                    hotkeyAfterResult << double(c->shown - c->grab);
                    cpuAfterResult << cpuPercentOver(e2e.programPid(), kAfterResultMs);
                    cpuIdle << cpuPercentOver(e2e.programPid(), kIdleMs);
                    continue;
                }
                hotkey << double(c->shown - c->asked);
                wait << double(c->grab - c->asked);
                afterWait << double(c->shown - c->grab);
                release << double(c->sent - c->released);
                answer << double(c->result - c->answered);
                hotkeyCpu << c->hotkeyCpu;
                releaseCpu << c->releaseCpu;
                answerCpu << c->answerCpu;
            }
            if (run == 0) {
                for (const QString& line : LogLines(e2e.log(), from, wallOffset).all(QStringLiteral("[WebViewWrapper]")))
                    if (line.contains(QStringLiteral("clock:")))
                        qInfo("  %s", qPrintable(line.section(QLatin1Char(']'), 1).trimmed()));
            }
            QVERIFY(e2e.quit());
            qInfo("run %d: start %.0f ms (hotkey held, window seen %.0f ms), hotkey to overlay %.0f ms (after the wait "
                  "%.0f ms; first capture %.0f ms; 100 ms after a result %.0f ms), release to request %.0f ms, answer "
                  "to result %.0f ms (first capture %.0f ms), CPU 2 s after a result %.1f%%, idle %.1f%%; load %s",
                  run + 1, toDone.last(), toSeen.last(), hotkey.last(), afterWait.last(), hotkeyFirst.last(),
                  hotkeyAfterResult.last(), release.last(), answer.last(), answerFirst.last(), cpuAfterResult.last(),
                  cpuIdle.last(), qPrintable(loadAverage()));
        }

        qInfo("---- medians of %d runs", count);
        qInfo("start to start-up done: %.0f ms; to the hotkey held (the hidden window seen from outside): %.0f ms "
              "(target 1500)",
              median(toDone), median(toSeen));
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
        qInfo("answer to result shown, page loaded: %.0f ms (target 300); first capture after start: %.0f ms",
              median(answer), median(answerFirst));
        qInfo("CPU of the program with its web engine's processes, share of one core: %.1f%% in the %d ms after a "
              "result shows, %.1f%% over %d s idle after that (target 5%%)",
              median(cpuAfterResult), kAfterResultMs, median(cpuIdle), kIdleMs / 1000);
        qInfo("CPU time of the program with its web engine's processes: start %.0f ms; hotkey to overlay %.0f ms; "
              "overlay to request (drag, crop, JPEG) %.0f ms; request to result (answer, rows, render) %.0f ms",
              median(startCpu), median(hotkeyCpu), median(releaseCpu), median(answerCpu));
    }

    void memoryOverCaptures()
    {
        // A stand-in of its own: its demo account allows 50 recognitions.
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(desktop(e2e));
        double done = 0, seen = 0;
        QVERIFY(start(e2e, &done, &seen));
        QVERIFY(!e2e.waitForRequests(QStringLiteral("GET"), QStringLiteral("/v1/vuzas")).isEmpty());
        const qint64 pid = e2e.programPid();
        const double pssAtStart = treePssMb(pid);
        qInfo("PSS at start-up done: %.1f MB; %s", pssAtStart, qPrintable(treeBreakdown(pid)));
        const double idleCpu = cpuPercentOver(pid, kIdleBeforeMemoryMs);
        const double pssIdle = treePssMb(pid);
        qInfo("PSS after start and %d s idle: %.1f MB (target 400), CPU while idle %.1f%% of one core; %s",
              kIdleBeforeMemoryMs / 1000, pssIdle, idleCpu, qPrintable(treeBreakdown(pid)));
        const double atStart = residentMb(pid);
        const double treeAtStart = treeResidentMb(pid);
        double afterFirst = 0;
        for (int shot = 0; shot < kMemoryCaptures; ++shot) {
            QVERIFY2(capture(e2e), qPrintable(QStringLiteral("capture %1").arg(shot + 1)));
            if (shot == 0)
                afterFirst = residentMb(pid);
            if ((shot + 1) % 10 == 0)
                qInfo("after %d captures: %.1f MB (with the web engine's processes %.1f MB resident, %.1f MB PSS)",
                      shot + 1, residentMb(pid), treeResidentMb(pid), treePssMb(pid));
        }
        const double atEnd = residentMb(pid);
        const double treeAtEnd = treeResidentMb(pid);
        const double pssAtEnd = treePssMb(pid);
        qInfo("resident memory: %.1f MB after start, %.1f MB after the first capture, %.1f MB after %d captures: "
              "%.1f MB more than after start, %.1f MB more than after the first",
              atStart, afterFirst, atEnd, kMemoryCaptures, atEnd - atStart, atEnd - afterFirst);
        qInfo("with the web engine's processes: %.1f MB after start, %.1f MB after %d captures (%.1f MB more)",
              treeAtStart, treeAtEnd, kMemoryCaptures, treeAtEnd - treeAtStart);
        qInfo("PSS, the program and its web engine's processes: %.1f MB after start and idle, %.1f MB after %d "
              "captures: %.1f MB more (target 30); %s",
              pssIdle, pssAtEnd, kMemoryCaptures, pssAtEnd - pssIdle, qPrintable(treeBreakdown(pid)));
        QVERIFY(e2e.quit());
    }
};

VELQUOR_TEST_MAIN(BenchMainRoad)
#include "bench_mainroad.moc"
