// The gallery of a heavy user in the running program, measured from outside:
// the built program (driven as bench_mainroad drives it, with a tray host)
// starts signed in on a store of 40,000 vuzas written on disk, each with its
// pictures. How long its GUI thread keeps a person waiting is read from
// _NET_WM_PING round trips to its hidden window (netwmpinger.h), pings going
// one after the other 2 ms apart, from the moment a person acts until the
// program has been quiet (every ping back within 5 ms) for a second:
// - opening the gallery: the hotkey that opens the main window, which shows
//   the gallery for the first time since the start;
// - coming back after a capture: a capture by the hotkey over the desktop,
//   whose result takes the window, then a click on "Vuzas Gallery";
// - pictures coming in: 200 vuzas made on the service as another device
//   would, which the gallery's next sync brings to its top; a tile asks for
//   its pictures when it is drawn, so the gallery is scrolled down through
//   them by the wheel while their pictures come; then, to tell what the
//   pictures cost, as far through tiles whose pictures are on disk.
// Targets: opening and coming back under 50 ms, the pictures never over 16 ms.
//
// storeComingIn: a start on a store of 200,000 vuzas (BENCH_STORECOMING_VUZAS)
// with the gallery opened as soon as its hotkey is held, pinged from the
// moment the hidden window is there until the vuzas file and the pictures'
// index are in and the program has been quiet for a second: the longest
// wait with the GUI thread's CPU time in it, and when the vuzas file's
// vuzas were in the store; and, read from the screen, when the first tiles
// showed (their frames' fill) and when their pictures did (the store's
// pictures are of a colour of their own). Targets: no wait over 50 ms of the
// GUI thread's work, the tiles on screen within 2 s of the start.
//
// Run: QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb xvfb-run -a
//      build/bench/bench_gallerypings
// BENCH_GALLERYPINGS_VUZAS sets the store's size (40,000), and
// BENCH_GALLERYPINGS_RUNS the number of starts (3). VELQUOR_E2E_PROGRAM runs
// another build of the program (the figures before a change).
#include "benchfigures.h"
#include "endtoend.h"
#include "hiddenwindow.h"
#include "logwriter.h"
#include "metatypes.h"
#include "netwmpinger.h"
#include "seededstore.h"
#include "testmain.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace benchfigures;

namespace {

constexpr int kDownloads = 200;
constexpr int kGapMs = 2;
// The program is quiet again once every ping for a second came back this soon.
constexpr double kQuietWithinMs = 5;
constexpr double kQuietForMs = 1000;
// The program has done what its start set off once quiet this long.
constexpr double kStartSettlesMs = 3000;
// A gallery shown is watched this long at least.
constexpr double kShowWatchedMs = 5000;
// A scroll goes on once the program has been quiet this long since its last step.
constexpr double kBetweenStepsMs = 150;
constexpr int kMostSteps = 600;
const QRect kPlaced(100, 60, 1280, 900); // "LastWinSize": the main window's place
const QString kGallery = QStringLiteral("Vuzas Gallery");
// The gallery's copies as the service sends them for tiles of this window:
// of the width of a tile of three columns.
const QSize kPictureSize(393, 300);
// What a tile shows on screen: its frame's fill, and a large store's pictures.
const QRgb kTileFill = qRgb(0xF6, 0xF6, 0xF8);
const QRgb kStorePicture = qRgb(0x2E, 0x8B, 0x57);

int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// What one action of a person cost the GUI thread.
struct Stall
{
    double begin = 0;      // the action, on the monotonic clock
    double longest = 0;    // the longest wait of a ping, ms
    double longestCpu = 0; // the GUI thread's CPU time during it
    double mostCpu = 0;    // the most CPU time the GUI thread ran during one wait
    double quietAfter = 0; // from the action until quiet again, ms
    QString over;          // the waits over the target, longest first
};

class Watch
{
public:
    Watch(EndToEnd& e2e, NetWmPinger& pinger) : m_e2e(e2e), m_pinger(pinger) {}

    // Waits until the program has been quiet for `forMs` since `fromMs`
    // (now when 0); false after a minute.
    bool quiet(double* since = nullptr, double fromMs = 0, double forMs = kQuietForMs)
    {
        const double from = fromMs > 0 ? fromMs : NetWmPinger::nowMs();
        double found = 0;
        const bool ok =
            m_e2e.waitFor([&] { return (found = m_pinger.quietSince(from, forMs, kQuietWithinMs)) > 0; },
                          60000, QStringLiteral("the program to be quiet"));
        if (since)
            *since = found;
        return ok;
    }

    // The stalls from `begin` (an action) until the program has been quiet
    // again for a second from now, and not before `atLeastMs` after the
    // action: what the action sets off a while later (the gallery's passes
    // that make the older tiles) is its own too.
    std::optional<Stall> measure(double begin, double targetMs, double atLeastMs = 0)
    {
        double quietSince = 0;
        if (!quiet(&quietSince, std::max(NetWmPinger::nowMs(), begin + atLeastMs - kQuietForMs)))
            return std::nullopt;
        Stall stall;
        stall.begin = begin;
        const NetWmPinger::Ping longest = m_pinger.longestBetween(begin, quietSince);
        stall.longest = longest.roundTrip;
        stall.longestCpu = longest.guiCpu;
        stall.mostCpu = m_pinger.longestBetween(begin, quietSince, true).guiCpu;
        stall.quietAfter = quietSince - begin;
        QStringList over;
        for (const NetWmPinger::Ping& ping : m_pinger.stallsBetween(begin, quietSince, targetMs).mid(0, 5))
            over << QStringLiteral("%1 ms (GUI thread %2 ms) at +%3")
                        .arg(ping.roundTrip, 0, 'f', 1)
                        .arg(ping.guiCpu, 0, 'f', 1)
                        .arg(ping.sentMs - begin, 0, 'f', 0);
        stall.over = over.join(QStringLiteral(", "));
        return stall;
    }

    // The same once `done` holds: quiet after what was awaited, not before it came.
    std::optional<Stall> after(double begin, const std::function<bool()>& done, double targetMs,
                               const QString& what, double atLeastMs = 0)
    {
        if (!m_e2e.waitFor(done, 120000, what))
            return std::nullopt;
        return measure(begin, targetMs, atLeastMs);
    }

private:
    EndToEnd& m_e2e;
    NetWmPinger& m_pinger;
};

// Reads the main window's place on the screen every 20 ms from when it is
// made: when tiles first showed there, and when their pictures did (each
// once some thousand pixels of its colour are on screen).
class TilesOnScreen
{
public:
    TilesOnScreen(EndToEnd& e2e, double begin) : m_e2e(e2e), m_begin(begin)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { look(); });
        m_poll.start(20);
    }
    double tilesMs() const { return m_tiles; }
    double picturesMs() const { return m_pictures; }
    bool seen() const { return m_tiles > 0 && m_pictures > 0; }

private:
    void look()
    {
        const QImage screen = m_e2e.grabScreen(kPlaced).convertToFormat(QImage::Format_RGB32);
        int fill = 0;
        int picture = 0;
        for (int y = 0; y < screen.height(); y += 2) {
            const QRgb* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            for (int x = 0; x < screen.width(); x += 2) {
                fill += (line[x] & 0xFFFFFF) == (kTileFill & 0xFFFFFF);
                picture += (line[x] & 0xFFFFFF) == (kStorePicture & 0xFFFFFF);
            }
        }
        const double now = NetWmPinger::nowMs() - m_begin;
        if (m_tiles == 0 && fill >= 1000)
            m_tiles = now;
        if (m_pictures == 0 && picture >= 1000)
            m_pictures = now;
        if (seen())
            m_poll.stop();
    }

    EndToEnd& m_e2e;
    double m_begin;
    double m_tiles = 0;
    double m_pictures = 0;
    QTimer m_poll;
};

// The program's own line that holds the text, from `from` on.
QString logLine(const QByteArray& log, int from, const QByteArray& text)
{
    const int at = log.indexOf(text, from);
    return at < 0 ? QString() : QString::fromUtf8(log.mid(at, log.indexOf('\n', at) - at)).trimmed();
}

// A first start makes the program's folders; then the store is written.
bool seedAfterAFirstStart(EndToEnd& e2e, int count, const seededstore::Pictures& look)
{
    if (!e2e.start() || !e2e.waitForLog("[Application] Start-up done", 60000) || !e2e.quit())
        return false;
    QElapsedTimer seeding;
    seeding.start();
    if (!seededstore::seedStore(e2e.home(), EndToEnd::kDemoEmail, count, look))
        return false;
    qInfo("store of %d vuzas written in %lld ms", count, seeding.elapsed());
    return true;
}

bool showSomethingToCapture(EndToEnd& e2e)
{
    QImage picture(500, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setPixelSize(60);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("\u222B x\u00B2 dx"));
    painter.end();
    return e2e.showOnDesktop(picture, QPoint(1400, 100));
}

// One figure over the runs: the longest stall of each, and the most the GUI
// thread ran in one stall.
struct Series
{
    const char* what;
    int targetMs;
    QVector<double> longest;
    QVector<double> mostCpu;

    void add(const std::optional<Stall>& stall)
    {
        if (!stall)
            return;
        longest << stall->longest;
        mostCpu << stall->mostCpu;
        qInfo("  %s: longest stall %.1f ms (the GUI thread ran %.1f ms of it; at most %.1f ms in one stall), "
              "target "
              "%d ms; quiet again after %.0f ms%s%s; load %s; from clock %.0f ms",
              what, stall->longest, stall->longestCpu, stall->mostCpu, targetMs, stall->quietAfter,
              stall->over.isEmpty() ? "" : "; over the target: ", qPrintable(stall->over),
              qPrintable(loadAverage()), stall->begin);
    }

    QString medians() const
    {
        return QStringLiteral("%1: %2 ms (the GUI thread at most %3 ms in one stall), target %4 ms")
            .arg(QLatin1String(what))
            .arg(median(longest), 0, 'f', 1)
            .arg(median(mostCpu), 0, 'f', 1)
            .arg(targetMs);
    }
};

struct Figures
{
    Series open{"opening the gallery", 50, {}, {}};
    Series back{"coming back after a capture", 50, {}, {}};
    Series sync{"the sync of 200 vuzas into the shown gallery", 16, {}, {}};
    Series downloads{"scrolling through 200 new tiles, their pictures downloading", 16, {}, {}};
    Series scroll{"the same scroll through tiles whose pictures are on disk", 16, {}, {}};
};

// Vuzas made on the service as another device would, and what the program
// has asked of them since.
class MadeElsewhere
{
public:
    explicit MadeElsewhere(EndToEnd& e2e) : m_e2e(e2e) {}

    // Made a second apart, the last of them a moment ago; each rendered
    // picture of a colour of its own.
    bool make(int count, int run)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < count; ++i) {
            const QJsonObject added = m_e2e.addStandinVuza(
                {{"latex", QStringLiteral("y_{%1}").arg(i)},
                 {"created_at",
                  QDateTime::fromSecsSinceEpoch(now - count + i, Qt::UTC).toString(Qt::ISODate)},
                 {"rendered_color", QColor::fromHsv((run * 97 + i * 7) % 360, 160, 230).name()}});
            if (added.isEmpty())
                return false;
            m_pictures << QStringLiteral("/images/%1/rendered.bmp").arg(added.value("id").toString());
            m_newest = std::max(
                m_newest, QDateTime::fromString(added.value("modified_at").toString(), Qt::ISODateWithMs));
        }
        m_getsBefore = m_e2e.requests(QStringLiteral("GET")).size();
        return true;
    }

    int count() const { return m_pictures.size(); }

    // How many of their pictures the program asked for; whether it has
    // synced past the newest of them (the service gives its changes a page
    // at a time); how many requests it made since they were made.
    struct Asked
    {
        int pictures = 0;
        bool synced = false;
        int requests = 0;
    };
    Asked asked()
    {
        Asked asked;
        QSet<QString> paths;
        const QList<standin::RecordedRequest> gets = m_e2e.requests(QStringLiteral("GET"));
        asked.requests = gets.size() - m_getsBefore;
        for (int i = m_getsBefore; i < gets.size(); ++i) {
            const standin::RecordedRequest& get = gets.at(i);
            paths.insert(get.path);
            if (get.path == QLatin1String("/v1/vuzas")) {
                const QDateTime mark = QDateTime::fromString(
                    get.query().queryItemValue(QStringLiteral("modified_after"), QUrl::FullyDecoded),
                    Qt::ISODateWithMs);
                asked.synced = asked.synced || (mark.isValid() && mark >= m_newest);
            }
        }
        asked.pictures = int(std::count_if(m_pictures.begin(), m_pictures.end(),
                                           [&](const QString& path) { return paths.contains(path); }));
        return asked;
    }

private:
    EndToEnd& m_e2e;
    QStringList m_pictures;
    QDateTime m_newest;
    int m_getsBefore = 0;
};

// One start of the program, pinged from when its start has settled.
class GalleryRun
{
public:
    GalleryRun(EndToEnd& e2e, int run, Figures& figures)
        : m_e2e(e2e), m_run(run), m_figures(figures),
          m_pinger(e2e.display(), HiddenWindow::Title, e2e.programPid(), kGapMs), m_watch(e2e, m_pinger)
    {
    }

    // Pinging, once the start's own work (the vuzas file, the pictures'
    // index, the first sync) is done.
    bool begin()
    {
        if (!m_e2e.waitFor([&] { return m_pinger.start(); }, 30000, QStringLiteral("the hidden window")) ||
            !m_watch.quiet(nullptr, 0, kStartSettlesMs))
            return false;
        // The program's pid and the clock, for a profile of the same run.
        qInfo("run %d: program %lld, clock %.0f ms", m_run, m_e2e.programPid(), NetWmPinger::nowMs());
        return true;
    }

    // The gallery, opened for the first time since the start.
    bool open()
    {
        const double begin = NetWmPinger::nowMs();
        if (!m_e2e.key(QStringLiteral("ctrl+alt+o")))
            return false;
        m_figures.open.add(m_watch.after(begin, galleryShows(), m_figures.open.targetMs,
                                         QStringLiteral("the gallery"), kShowWatchedMs));
        screenshot(QStringLiteral("gallery-opened"));
        return true;
    }

    // A capture, whose result takes the window, then the gallery's button.
    // The button is found through the accessibility bus, which keeps the
    // program busy, before the program is let be quiet and it is clicked.
    bool comeBackAfterCapture()
    {
        const int from = m_e2e.log().size();
        if (!m_e2e.key(QStringLiteral("ctrl+alt+m")) ||
            !m_e2e.waitForLog("[ScreenShooterDialog] Shown", 60000, from) ||
            !m_e2e.drag(QPoint(1420, 150), QPoint(1899, 299)) ||
            !m_e2e.waitForLog("[VuzaViewFrame] Result shown", 120000, from))
            return false;
        const EndToEnd::Widget button = m_e2e.waitForSettledWidget(
            QStringLiteral("push button"), QStringLiteral("^%1$").arg(QRegularExpression::escape(kGallery)));
        if (button.isNull() || !m_e2e.xdotool({"mousemove", "5", "1070"}) || !m_watch.quiet())
            return false;
        const double begin = NetWmPinger::nowMs();
        if (!m_e2e.click(button.center()))
            return false;
        m_figures.back.add(m_watch.after(begin, galleryShows(), m_figures.back.targetMs,
                                         QStringLiteral("the gallery again"), kShowWatchedMs));
        screenshot(QStringLiteral("gallery-after-capture"));
        return true;
    }

    // Vuzas made elsewhere, which the gallery's next sync brings to its
    // top. A tile asks for its pictures when it is drawn: the gallery is
    // scrolled down through them, three wheel steps at a time, each time
    // once the program is quiet again, as their pictures come; then as far
    // through tiles whose pictures are on disk.
    bool picturesComing()
    {
        MadeElsewhere made(m_e2e);
        if (!made.make(kDownloads, m_run))
            return false;
        double begin = NetWmPinger::nowMs();
        m_figures.sync.add(m_watch.after(
            begin,
            [&] {
                const MadeElsewhere::Asked asked = made.asked();
                return asked.pictures > 0 && asked.synced;
            },
            m_figures.sync.targetMs, QStringLiteral("the sync")));
        screenshot(QStringLiteral("gallery-synced"));

        begin = NetWmPinger::nowMs();
        const int steps = scroll([&] { return made.asked().pictures == made.count(); });
        const MadeElsewhere::Asked asked = made.asked();
        if (steps < 0 || asked.pictures < made.count()) {
            qWarning("%d steps, %d of the new tiles' pictures asked for", steps, asked.pictures);
            return false;
        }
        qInfo("  %d times three wheel steps, %d requests", steps, asked.requests);
        m_figures.downloads.add(m_watch.measure(begin, m_figures.downloads.targetMs));

        int more = 0;
        begin = NetWmPinger::nowMs();
        if (scroll([&] { return more++ >= steps; }) < 0)
            return false;
        m_figures.scroll.add(m_watch.measure(begin, m_figures.scroll.targetMs));
        return true;
    }

private:
    std::function<bool()> galleryShows()
    {
        const QString title =
            QStringLiteral("^%1%2").arg(QRegularExpression::escape(EndToEnd::kMainWindowTitle), kGallery);
        return [this, title] { return !m_e2e.windows(title).isEmpty(); };
    }

    // Wheel steps over the gallery until `done`: how many, -1 on a failure.
    int scroll(const std::function<bool()>& done)
    {
        int steps = 0;
        for (; !done() && steps < kMostSteps; ++steps) {
            if (!m_e2e.wheel(kPlaced.center(), 3) || !m_watch.quiet(nullptr, 0, kBetweenStepsMs))
                return -1;
        }
        return steps;
    }

    void screenshot(const QString& name)
    {
        if (m_run == 1)
            m_e2e.screenshot(name);
    }

    EndToEnd& m_e2e;
    int m_run;
    Figures& m_figures;
    NetWmPinger m_pinger;
    Watch m_watch;
};

} // namespace

class BenchGalleryPings : public QObject
{
    Q_OBJECT

public:
    BenchGalleryPings() { qputenv("QTEST_FUNCTION_TIMEOUT", "3600000"); }

private slots:
    void initTestCase()
    {
        metatypes::registerValueTypes();
        qInfo("load average before: %s", qPrintable(loadAverage()));
    }

    void cleanupTestCase() { qInfo("load average after: %s", qPrintable(loadAverage())); }

    void storeComingIn()
    {
        const int count = setting("BENCH_STORECOMING_VUZAS", 200000);
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        e2e.setSetting(QStringLiteral("LastWinSize"), kPlaced);
        QVERIFY(seedAfterAFirstStart(e2e, count, {QSize(8, 8), QColor(kStorePicture)}));

        Series coming{"the store coming in, the gallery shown", 50, {}, {}};
        QVector<double> inStore, tiles, pictures;
        const int runs = setting("BENCH_GALLERYPINGS_RUNS", 3);
        for (int run = 1; run <= runs; ++run) {
            const int from = e2e.log().size();
            const double begin = NetWmPinger::nowMs();
            const qint64 startClock = LogWriter::clockMs();
            TilesOnScreen onScreen(e2e, begin);
            QVERIFY(e2e.start());
            NetWmPinger pinger(e2e.display(), HiddenWindow::Title, e2e.programPid(), kGapMs);
            Watch watch(e2e, pinger);
            QVERIFY(e2e.waitFor([&] { return pinger.start(); }, 30000, QStringLiteral("the hidden window")));
            const double pinged = NetWmPinger::nowMs();
            QVERIFY(e2e.waitFor([&] { return e2e.isHotkeyTaken(QStringLiteral("ctrl+alt+o")); }, 30000,
                                QStringLiteral("the hotkey")));
            QVERIFY(e2e.key(QStringLiteral("ctrl+alt+o")));
            const std::optional<Stall> stall = watch.after(
                pinged,
                [&] {
                    const QByteArray log = e2e.log();
                    return log.indexOf("Vuzas file read", from) >= 0 && log.indexOf("Images list read", from) >= 0;
                },
                coming.targetMs, QStringLiteral("the store"));
            coming.add(stall);
            QVERIFY(e2e.waitFor([&] { return onScreen.seen(); }, 60000, QStringLiteral("the tiles on screen")));
            tiles << onScreen.tilesMs();
            pictures << onScreen.picturesMs();
            const QByteArray log = e2e.log();
            qInfo("  run %d: tiles on screen %.0f ms after the start, their pictures %.0f ms; %s; %s", run,
                  tiles.last(), pictures.last(), qPrintable(logLine(log, from, "Vuzas file read")),
                  qPrintable(logLine(log, from, "Images list read")));
            const int read = log.indexOf("Vuzas file read", from);
            const QRegularExpression number(QStringLiteral("clock: (\\d+)"));
            const QRegularExpressionMatch clock =
                number.match(QString::fromUtf8(log.mid(read, log.indexOf('\n', read) - read)));
            if (read >= 0 && clock.hasMatch()) {
                inStore << double(clock.captured(1).toLongLong() - startClock);
                qInfo("  run %d: the vuzas in the store %.0f ms after the start; pinged from %.0f ms", run,
                      inStore.last(), pinged - begin);
            }
            QVERIFY(e2e.quit(60000));
        }
        qInfo("%d vuzas, medians of %d starts: %s; the vuzas in the store after %.0f ms, tiles on screen after "
              "%.0f ms (target 2000), their pictures after %.0f ms",
              count, runs, qPrintable(coming.medians()), median(inStore), median(tiles), median(pictures));
    }

    void galleryOfAHeavyUser()
    {
        const int count = setting("BENCH_GALLERYPINGS_VUZAS", 40000);
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        e2e.setSetting(QStringLiteral("VuzaListGridSize"), 3);
        e2e.setSetting(QStringLiteral("VuzaListViewMode"), 2);
        e2e.setSetting(QStringLiteral("LastWinSize"), kPlaced);
        QVERIFY(seedAfterAFirstStart(e2e, count, {kPictureSize, QColor(QStringLiteral("#d0d8e8")), true}));
        QVERIFY(showSomethingToCapture(e2e));

        Figures figures;
        const int runs = setting("BENCH_GALLERYPINGS_RUNS", 3);
        for (int run = 1; run <= runs; ++run) {
            const int from = e2e.log().size();
            QVERIFY(e2e.start());
            QVERIFY(e2e.waitForLog("[Application] Start-up done", 60000, from));
            GalleryRun start(e2e, run, figures);
            QVERIFY(start.begin());
            QVERIFY(start.open());
            QVERIFY(start.comeBackAfterCapture());
            QVERIFY(start.picturesComing());
            QVERIFY(e2e.quit());
        }
        qInfo("%d vuzas, medians of %d starts, the longest stall of each:", count, runs);
        for (const Series* series :
             {&figures.open, &figures.back, &figures.sync, &figures.downloads, &figures.scroll})
            qInfo("  %s", qPrintable(series->medians()));
    }
};

VELQUOR_TEST_MAIN(BenchGalleryPings)
#include "bench_gallerypings.moc"
