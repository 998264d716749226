// Start-up of a heavy user's program: the built program driven from outside
// (as bench_mainroad drives it), signed in, with a vuza store of the given
// size on disk (the vuzas file and the pictures' index, each vuza with its
// gallery copy on disk, as after a full sync). The hotkey is pressed as soon
// as the program holds it, as a user who starts the program and captures at
// once; for each start:
// - held: from starting the executable until the hotkey is held (another
//   client's grab of it is refused);
// - answered: until the program took the hotkey ("Capture asked");
// - overlay: until the selection overlay was painted;
// - start-up done: its log line;
// - in the store: until the vuzas file's vuzas were in the store (its sync
//   log line after the file was read).
// Then, once the pictures' index is read too, what the program holds: its
// pages and its web engine's processes' counted once (each physical page
// once), and its own anonymous resident memory.
// Target: at 200,000 vuzas the hotkey is held within 500 ms of start, and
// taken and answered with the overlay as soon as with a few vuzas (the
// program takes it once its start-up is done, whatever the store's size);
// the store costs its size once: under 800 MB counted once at 200,000.
//
// soonAfterStart: what a person who quits or signs out at once meets with
// the large store, from the tray menu's entry (its Return) at start-up done
// and 2 s later, and 5 s later with the gallery opened at start-up done
// (its older tiles still being made): until the program has ended after
// "Quit", and until the login dialog shows after "Log out". Targets: the
// program ends within about a second, the login dialog shows within 300 ms.
//
// Run: QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb xvfb-run -a
//      build/bench/bench_largestore
// BENCH_LARGESTORE_VUZAS sets the large store's size (200,000), and
// BENCH_LARGESTORE_RUNS the number of starts of each row (5).
#include "benchfigures.h"
#include "endtoend.h"
#include "logwriter.h"
#include "metatypes.h"
#include "processtree.h"
#include "seededstore.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace benchfigures;

namespace {

int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

// The monotonic clock the program's "clock: N" lines are written with.
qint64 clockNow()
{
    return LogWriter::clockMs();
}

// The "clock: N" of the first line after `from` that holds the text.
std::optional<qint64> clockOf(const QByteArray& log, int from, const QByteArray& text)
{
    static const QRegularExpression number(QStringLiteral("clock: (\\d+)"));
    const int at = log.indexOf(text, from);
    if (at < 0)
        return std::nullopt;
    const int end = log.indexOf('\n', at);
    const QRegularExpressionMatch match =
        number.match(QString::fromUtf8(log.mid(at, end < 0 ? -1 : end - at)));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// Waits until the program's anonymous memory has grown by less than 2 MB
// in 2 s (at most a minute).
void settleMemory(qint64 pid)
{
    QElapsedTimer waited;
    waited.start();
    double before = processtree::procFieldMb(pid, "status", "RssAnon:");
    while (waited.elapsed() < 60000) {
        QTest::qWait(2000);
        const double now = processtree::procFieldMb(pid, "status", "RssAnon:");
        if (now - before < 2)
            return;
        before = now;
    }
}

// The program's vuzas file of the user, in the home (a sign-out deletes it).
QString vuzasFile(const QString& home, const QString& user)
{
    seededstore::AsTheProgram as(home);
    return VuzasController::cacheFilePath(user);
}

// A first start makes the program's folders and syncs its few vuzas; then
// the store of `count` vuzas is written (none for 0).
bool seedAfterAFirstStart(EndToEnd& e2e, int count)
{
    e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
    if (!e2e.start() || !e2e.waitForLog("[Application] Start-up done", 60000) || !e2e.quit())
        return false;
    if (count == 0)
        return true;
    QElapsedTimer seeding;
    seeding.start();
    if (!seededstore::seedStore(e2e.home(), EndToEnd::kDemoEmail, count))
        return false;
    qInfo("store of %d vuzas written in %lld ms", count, seeding.elapsed());
    return true;
}

struct Start
{
    double held = 0;
    double answered = 0;
    double overlay = 0;
    double done = 0;
    double inStore = 0;
    QString fileRead; // the program's line on the vuzas file
    double countedOnceMb = 0; // the program and its web engine's processes
    double anonymousMb = 0;   // the program's own
};

} // namespace

class BenchLargeStore : public QObject
{
    Q_OBJECT

private:
    // Starts the program and presses the hotkey once it is held.
    static std::optional<Start> startAndCapture(EndToEnd& e2e)
    {
        const int from = e2e.log().size();
        const qint64 begin = clockNow();
        qint64 held = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (held || !e2e.isHotkeyTaken(QStringLiteral("ctrl+alt+m")))
                return;
            held = clockNow();
            e2e.key(QStringLiteral("ctrl+alt+m"));
        });
        poll.start(5);
        if (!e2e.start())
            return std::nullopt;
        if (!e2e.waitForLog("[ScreenShooterDialog] Shown", 60000, from) ||
            !e2e.waitForLog("[Application] Start-up done", 60000, from))
            return std::nullopt;
        poll.stop();
        e2e.key(QStringLiteral("Escape"));
        // The file's vuzas are in once the sync they start has been asked.
        e2e.waitForLog("Vuzas file read", 60000, from);
        const QByteArray log = e2e.log();
        const auto asked = clockOf(log, from, "[Application] Capture asked");
        const auto shown = clockOf(log, from, "[ScreenShooterDialog] Shown");
        const auto done = clockOf(log, from, "[Application] Start-up done");
        const auto read = clockOf(log, from, "Vuzas file read");
        if (!held || !asked || !shown || !done)
            return std::nullopt;
        Start start;
        start.held = double(held - begin);
        start.answered = double(*asked - begin);
        start.overlay = double(*shown - begin);
        start.done = double(*done - begin);
        start.inStore = read ? double(*read - begin) : 0;
        const int line = log.indexOf("Vuzas file read", from);
        if (line >= 0)
            start.fileRead = QString::fromUtf8(log.mid(line, log.indexOf('\n', line) - line));
        // The store is all in once its pictures' index is read too, and
        // the program's memory has stopped growing (the stores take in
        // what was read on the GUI thread).
        e2e.waitForLog("Images list read", 120000, from);
        settleMemory(e2e.programPid());
        start.countedOnceMb = processtree::treeFramesMb(e2e.programPid());
        start.anonymousMb = processtree::procFieldMb(e2e.programPid(), "status", "RssAnon:");
        return start;
    }

public:
    BenchLargeStore() { qputenv("QTEST_FUNCTION_TIMEOUT", "3600000"); }

private slots:
    void initTestCase()
    {
        metatypes::registerValueTypes();
        qInfo("load average before: %s", qPrintable(loadAverage()));
    }

    void cleanupTestCase() { qInfo("load average after: %s", qPrintable(loadAverage())); }

    void startWithStore_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("a few vuzas") << 0;
        const int large = setting("BENCH_LARGESTORE_VUZAS", 200000);
        QTest::newRow(qPrintable(QStringLiteral("%1 vuzas").arg(large))) << large;
    }

    void startWithStore()
    {
        QFETCH(int, count);
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        QVERIFY(seedAfterAFirstStart(e2e, count));
        QVector<double> held, answered, overlay, done, inStore, countedOnce, anonymous;
        const int runs = std::max(1, setting("BENCH_LARGESTORE_RUNS", 5));
        for (int run = 0; run < runs; ++run) {
            const std::optional<Start> start = startAndCapture(e2e);
            QVERIFY2(start, "the start or its capture was not seen");
            QVERIFY(e2e.quit());
            held << start->held;
            answered << start->answered;
            overlay << start->overlay;
            done << start->done;
            inStore << start->inStore;
            countedOnce << start->countedOnceMb;
            anonymous << start->anonymousMb;
            qInfo("run %d: hotkey held %.0f ms, answered %.0f ms, overlay %.0f ms, start-up done %.0f ms, "
                  "vuzas file in the store %.0f ms (%s); with the store in: %.0f MB counted once, %.0f MB "
                  "anonymous in the program; load %s",
                  run + 1, start->held, start->answered, start->overlay, start->done, start->inStore,
                  qPrintable(start->fileRead), start->countedOnceMb, start->anonymousMb,
                  qPrintable(loadAverage()));
        }
        qInfo("%d vuzas, medians of %d starts, with the store in: %.0f MB counted once (target 800 at "
              "200,000), %.0f MB anonymous in the program",
              count, runs, median(countedOnce), median(anonymous));
        qInfo("%d vuzas, medians of %d starts: hotkey held %.0f ms (target 500), answered %.0f ms, overlay "
              "%.0f ms, "
              "start-up done %.0f ms, vuzas file in the store %.0f ms",
              count, runs, median(held), median(answered), median(overlay), median(done), median(inStore));
    }

    void soonAfterStart_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("gallery");
        QTest::newRow("at start-up done") << 0 << false;
        QTest::newRow("2 s after start-up done") << 2000 << false;
        QTest::newRow("gallery shown, 5 s after start-up done") << 5000 << true;
    }

    void soonAfterStart()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, gallery);
        const int count = setting("BENCH_LARGESTORE_VUZAS", 200000);
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        QVERIFY(seedAfterAFirstStart(e2e, count));
        const QString file = vuzasFile(e2e.home(), EndToEnd::kDemoEmail);
        const QString kept = e2e.home() + QStringLiteral("/vuzas-file-kept");
        QVERIFY(QFile::copy(file, kept));

        QVector<double> quit, dialog;
        const int runs = std::max(1, setting("BENCH_LARGESTORE_RUNS", 5));
        for (int run = 1; run <= runs; ++run) {
            // Quit from the tray menu (its last entry).
            int from = e2e.log().size();
            QVERIFY(e2e.start());
            QVERIFY(e2e.waitForLog("[Application] Start-up done", 60000, from));
            if (gallery)
                QVERIFY(e2e.key(QStringLiteral("ctrl+alt+o")));
            QTest::qWait(delayMs);
            QVERIFY(e2e.chooseTrayMenuEntry({QStringLiteral("Up")}));
            QElapsedTimer quitting;
            quitting.start();
            QVERIFY(e2e.waitForExit(60000) >= 0);
            quit << double(quitting.elapsed());

            // "Log out" (the second entry from the bottom), on the file as
            // it was: the sign-out deletes it.
            from = e2e.log().size();
            QVERIFY(e2e.start());
            QVERIFY(e2e.waitForLog("[Application] Start-up done", 60000, from));
            if (gallery)
                QVERIFY(e2e.key(QStringLiteral("ctrl+alt+o")));
            QTest::qWait(delayMs);
            QVERIFY(e2e.chooseTrayMenuEntry({QStringLiteral("Up"), QStringLiteral("Up")}));
            QElapsedTimer signingOut;
            signingOut.start();
            const QString loginDialog = QStringLiteral("^%1$").arg(EndToEnd::kWindowTitle);
            QVERIFY(e2e.waitFor([&] { return !e2e.windows(loginDialog).isEmpty(); }, 60000,
                                QStringLiteral("the login dialog")));
            dialog << double(signingOut.elapsed());
            QVERIFY(e2e.quit(60000));
            QFile::remove(file);
            QVERIFY(QFile::copy(kept, file));
            e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
            qInfo("run %d: ended %.0f ms after Quit, login dialog %.0f ms after Log out; load %s", run, quit.last(),
                  dialog.last(), qPrintable(loadAverage()));
        }
        qInfo("%d vuzas, medians of %d starts: ended %.0f ms after Quit (target about 1000), login dialog %.0f ms "
              "after Log out (target 300)",
              count, runs, median(quit), median(dialog));
    }
};

VELQUOR_TEST_MAIN(BenchLargeStore)
#include "bench_largestore.moc"
