// The gallery with 10,000 vuzas whose two pictures each are on disk and in
// the image index, in a 1280 x 900 window, 3 columns, both pictures per
// tile:
// - first screen with a warm file cache: from showing the page until every
//   tile meeting the viewport is in the scene and painted with its pictures;
// - scrolling top to bottom, an eighth of the view every 16 ms: the stalls
//   of the GUI thread (from the dispatcher's awake to its next aboutToBlock);
// - memory: the decoded bytes the image cache holds (only pictures of tiles
//   in the scene may be there) and the resident size.
//
// A sync page of 50 changed vuzas merged into a gallery of 40,000, with the
// page shown and hidden: the GUI thread's CPU time from the merge until the
// tiles show the changes (or, hidden, until the work it queued has run).
//
// The gallery of 40,000 vuzas as a user meets it: opened for the first
// time, opened again after a capture made while it was hidden, and shown
// while 200 pictures come in one after another: the longest stall of the
// GUI thread in each.
//
// Run: QT_NO_GLIB=1 build/bench/bench_gallery (the stalls are measured with
// the plain Unix event dispatcher, which signals awake after each wait and
// aboutToBlock before the next; the GLib one signals aboutToBlock before it
// dispatches the work of an iteration).
#include "apihandler.h"
#include "imagecache.h"
#include "metatypes.h"
#include "servicestate.h"
#include "settingskeys.h"
#include "standinservice.h"
#include "testmain.h"
#include "vuzacontrollerswitch.h"
#include "vuzagraphicsitem.h"
#include "vuzalistframe.h"
#include "vuzascontainer.h"
#include "vuzascontroller.h"
#include "vuzalistarea.h"
#include "vuzaslistdownloader.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGraphicsView>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 residentBytes()
{
    QFile file("/proc/self/statm");
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

QString mb(qint64 bytes)
{
    return QString::number(bytes / 1048576.0, 'f', 1) + " MB";
}

// The machine's load beside each figure: "load 1.23 0.98 0.70".
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("load ?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QStringLiteral("load ") + QString::fromLatin1(fields.mid(0, 3).join(' '));
}

// The longest stall of the GUI thread while it is measuring: from the event
// dispatcher's awake to its next aboutToBlock, in wall time and in the
// thread's own CPU time.
class StallMeter
{
public:
    StallMeter()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (QByteArray(dispatcher->metaObject()->className()).contains("Glib"))
            qWarning() << "The GLib event dispatcher hides the work of each iteration: run with QT_NO_GLIB=1";
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] {
            if (m_measuring && !m_inStall) {
                m_inStall = true;
                m_ownNs = 0;
                m_ownCpuNs = 0;
                m_cpuStart = threadCpuNs();
                m_wall.start();
            }
        });
        m_block = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] {
            if (m_inStall) {
                m_longestWall = std::max(m_longestWall, (m_wall.nsecsElapsed() - m_ownNs) / 1e6);
                m_longestCpu = std::max(m_longestCpu, (threadCpuNs() - m_cpuStart - m_ownCpuNs) / 1e6);
                m_inStall = false;
            }
        });
    }
    ~StallMeter()
    {
        QObject::disconnect(m_awake);
        QObject::disconnect(m_block);
    }

    void start()
    {
        m_longestWall = 0;
        m_longestCpu = 0;
        m_inStall = false;
        m_measuring = true;
    }
    void stop() { m_measuring = false; }
    // The benchmark's own checks, not counted in a stall.
    template <typename Check> auto own(Check check)
    {
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = threadCpuNs();
        const auto result = check();
        m_ownCpuNs += threadCpuNs() - cpu;
        m_ownNs += wall.nsecsElapsed();
        return result;
    }
    QString longest() const
    {
        return QStringLiteral("longest stall %1 ms wall, %2 ms GUI thread CPU time")
            .arg(m_longestWall, 0, 'f', 1)
            .arg(m_longestCpu, 0, 'f', 1);
    }

private:
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_block;
    bool m_measuring = false;
    bool m_inStall = false;
    qint64 m_cpuStart = 0;
    qint64 m_ownNs = 0;
    qint64 m_ownCpuNs = 0;
    QElapsedTimer m_wall;
    double m_longestWall = 0;
    double m_longestCpu = 0;
};

// The gallery every case measures: three columns, tiles with both pictures.
void useLargeGridWithBothPictures()
{
    metatypes::registerValueTypes();
    settings::kVuzaListGridSize.setValue(3);
    settings::kVuzaListViewMode.setValue(2);
}

// Runs the event loop, which waits for events as the program's does, until
// the condition holds (checked every 5 ms) or 60 s have passed.
bool processUntil(const std::function<bool()>& condition)
{
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || timer.elapsed() > 60000)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return condition();
}

// Runs the event loop for the time given, so that what was queued runs.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    processUntil([&] { return timer.elapsed() >= milliseconds; });
}

} // namespace

class BenchGallery : public QObject
{
    Q_OBJECT

    standin::ServiceState state;
    standin::StandinService service;

private slots:
    void scrollTenThousand()
    {
        const int total = 10000;
        useLargeGridWithBothPictures();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        // One list copy and one rendered picture, linked under a name per
        // vuza: every tile has files of its own to decode.
        QImage list(393, 300, QImage::Format_RGB32);
        list.fill(QColor("#d0d8e8"));
        QImage rendered(600, 160, QImage::Format_ARGB32);
        rendered.fill(QColor("#abd3d1"));
        const QString listFile = dir.filePath("list.png");
        const QString renderedFile = dir.filePath("rendered.png");
        QVERIFY(list.save(listFile) && rendered.save(renderedFile));

        QNetworkAccessManager network;
        VuzasController history(nullptr, &network);
        VuzasController search(nullptr, &network);
        VuzaControllerSwitch controllers(&history, &search, false);
        QElapsedTimer prepare;
        prepare.start();
        for (int i = 0; i < total; ++i) {
            const QString id = QStringLiteral("v%1").arg(i, 5, 10, QChar('0'));
            auto vuza = std::make_shared<VelquorVuza>(id, 1767225600 + i * 60, 1767225600 + i * 60);
            vuza->latex = "x";
            vuza->confidence = 0.8;
            vuza->imageUrl = "http://bench.example/o/" + id;
            vuza->renderedImageUrl = "http://bench.example/r/" + id;
            history.addVuza(vuza, false);
            const QString listPath = dir.filePath(id + "-list.png");
            const QString renderedPath = dir.filePath(id + "-rendered.png");
            QCOMPARE(::link(QFile::encodeName(listFile).constData(), QFile::encodeName(listPath).constData()), 0);
            QCOMPARE(::link(QFile::encodeName(renderedFile).constData(), QFile::encodeName(renderedPath).constData()),
                     0);
            history.imageController()->onDownloadFinished(
                id, vuza->imageUrl, {DownloadedImageInfo{list.size(), DownloadedImageInfo::ListCopy, listPath}});
            history.imageController()->onDownloadFinished(
                id, vuza->renderedImageUrl,
                {DownloadedImageInfo{rendered.size(), DownloadedImageInfo::ListCopy, renderedPath}});
        }
        // Warm: the files have been read once.
        for (const QString& path : {listFile, renderedFile}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            file.readAll();
        }
        qInfo().noquote() << "prepared" << total << "vuzas in" << prepare.elapsed() << "ms";

        QWidget window;
        window.resize(1280, 900);
        auto* page = new VuzaListFrame(&window, &controllers);
        page->setGeometry(0, 0, 1280, 900);
        QGraphicsView* view = page->findChild<QGraphicsView*>("vuzasView");
        QVERIFY(view);
        const qint64 residentBefore = residentBytes();

        // First screen.
        QElapsedTimer timer;
        const qint64 firstScreenCpu = threadCpuNs();
        timer.start();
        window.show();
        // Milestones on the way: the layout for the shown size, every tile
        // meeting the viewport in the scene, and all of them painted with
        // their pictures.
        qint64 laidOut = -1;
        qint64 inScene = -1;
        QVector<VuzaGraphicsItem*> meetingViewport;
        auto firstScreenDone = [&] {
            if (!window.isVisible() || page->rebuildCount() < 2)
                return false;
            if (laidOut < 0) {
                // The layout stays as it is from here on: the tiles to wait
                // for are found once, so the checks cost the page little.
                laidOut = timer.elapsed();
                const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
                for (VuzaGraphicsItem* tile : page->tiles()) {
                    if (tile->boundingRect().translated(tile->targetPos()).intersects(visible))
                        meetingViewport.append(tile);
                }
            }
            bool allInScene = true;
            bool allPainted = true;
            for (VuzaGraphicsItem* tile : qAsConst(meetingViewport)) {
                allInScene = allInScene && tile->scene();
                allPainted = allPainted && !tile->listImage().image.isNull() && !tile->renderedImage().image.isNull();
            }
            if (allInScene && inScene < 0)
                inScene = timer.elapsed();
            return allInScene && allPainted;
        };
        while (!firstScreenDone() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 firstScreen = timer.elapsed();
        const double firstScreenCpuMs = (threadCpuNs() - firstScreenCpu) / 1e6;
        QVERIFY(firstScreenDone());
        const qint64 residentFirst = residentBytes();
        qInfo().noquote() << "first screen:" << firstScreen << "ms (target 200 ms); laid out at" << laidOut
                          << "ms, tiles in the scene at" << inScene << "ms, GUI thread CPU time"
                          << QString::number(firstScreenCpuMs, 'f', 1) << "ms;" << page->tiles().size()
                          << "tiles, tile width" << VuzaGraphicsItem::tileWidth();

        // Scrolling, with the stalls of the GUI thread.
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (QByteArray(dispatcher->metaObject()->className()).contains("Glib"))
            qWarning() << "The GLib event dispatcher hides the work of each iteration: run with QT_NO_GLIB=1";
        // Each stall is measured in wall time and in the GUI thread's own CPU
        // time: on a loaded machine the difference is time the thread waited
        // for a core. The benchmark's own checks are not counted.
        QElapsedTimer stall;
        qint64 stallCpuStart = 0;
        qint64 bookkeepingNs = 0;
        qint64 bookkeepingCpuNs = 0;
        QVector<double> stalls;
        QVector<double> stallsCpu;
        struct Stall
        {
            double cpu;
            double wall;
            qint64 at; // ms since the scroll began
            int position;
        };
        QVector<Stall> longest; // by CPU time, for finding what caused them
        QElapsedTimer scrolling;
        QScrollBar* bar = view->verticalScrollBar();
        bool awake = false;
        auto onAwake = connect(dispatcher, &QAbstractEventDispatcher::awake, this, [&] {
            if (!awake) {
                awake = true;
                bookkeepingNs = 0;
                bookkeepingCpuNs = 0;
                stallCpuStart = threadCpuNs();
                stall.start();
            }
        });
        auto onBlock = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [&] {
            if (awake) {
                stalls.append((stall.nsecsElapsed() - bookkeepingNs) / 1e6);
                stallsCpu.append((threadCpuNs() - stallCpuStart - bookkeepingCpuNs) / 1e6);
                if (stallsCpu.last() > 8.0 && scrolling.isValid())
                    longest.append(Stall{stallsCpu.last(), stalls.last(), scrolling.elapsed(), bar->value()});
                awake = false;
            }
        });
        const int step = std::max(1, view->viewport()->height() / 8);
        int cacheViolations = 0;
        qint64 maxDecoded = 0;
        QTimer scroller;
        scroller.setInterval(16);
        scroller.setTimerType(Qt::PreciseTimer);
        QEventLoop loop;
        // VELQUOR_BENCH_SCROLL_STEPS stops the scroll early (for profiling).
        bool limited = false;
        const int stepLimit = qEnvironmentVariableIntValue("VELQUOR_BENCH_SCROLL_STEPS", &limited);
        int steps = 0;
        connect(&scroller, &QTimer::timeout, this, [&] {
            if (bar->value() >= bar->maximum() || (limited && steps++ >= stepLimit)) {
                loop.quit();
                return;
            }
            bar->setValue(bar->value() + step);
            // After the unload pass the scroll step ran: only pictures of
            // tiles in the scene may be decoded.
            QElapsedTimer own;
            own.start();
            const qint64 ownCpu = threadCpuNs();
            QSet<QString> held;
            for (QGraphicsItem* item : view->scene()->items()) {
                if (auto* tile = dynamic_cast<VuzaGraphicsItem*>(item)) {
                    held.insert(tile->listImage().path);
                    held.insert(tile->renderedImage().path);
                }
            }
            for (const QString& path : ImageCache::instance().paths())
                cacheViolations += held.contains(path) ? 0 : 1;
            maxDecoded = std::max(maxDecoded, ImageCache::instance().decodedBytes());
            bookkeepingCpuNs += threadCpuNs() - ownCpu;
            bookkeepingNs += own.nsecsElapsed();
        });
        scrolling.start();
        scroller.start();
        loop.exec();
        scroller.stop();
        disconnect(onAwake);
        disconnect(onBlock);
        const qint64 residentBottom = residentBytes();

        for (QVector<double>* list : {&stalls, &stallsCpu}) {
            std::sort(list->begin(), list->end());
            const double maximum = list->isEmpty() ? 0 : list->last();
            const double p99 = list->isEmpty() ? 0 : list->at(std::min(list->size() - 1, int(list->size() * 0.99)));
            const int over = int(std::count_if(list->begin(), list->end(), [](double ms) { return ms > 16.0; }));
            qInfo().noquote() << (list == &stalls ? "scroll stalls, wall time:" : "scroll stalls, GUI thread CPU time:")
                              << bar->maximum() << "px in" << scrolling.elapsed() << "ms," << list->size()
                              << "wake-ups; longest" << QString::number(maximum, 'f', 2) << "ms, 99th percentile"
                              << QString::number(p99, 'f', 2) << "ms," << over << "over 16 ms (target 0)";
        }
        std::sort(longest.begin(), longest.end(), [](const Stall& a, const Stall& b) { return a.cpu > b.cpu; });
        for (int i = 0; i < std::min(5, longest.size()); ++i)
            qInfo().noquote() << "  stall of" << QString::number(longest[i].cpu, 'f', 2) << "ms CPU ("
                              << QString::number(longest[i].wall, 'f', 2) << "ms wall) at" << longest[i].at
                              << "ms, position" << longest[i].position;
        qInfo().noquote() << "cache: at most" << mb(maxDecoded) << "decoded;" << cacheViolations
                          << "pictures held for tiles outside the scene after an unload pass (target 0)";
        qInfo().noquote() << "resident: before showing" << mb(residentBefore) << ", first screen" << mb(residentFirst)
                          << ", at the bottom" << mb(residentBottom) << "(target: within 50 MB of the first screen)";

        // A rebuild with nothing changed, as a picture download or a sync
        // asks for one: the GUI thread's CPU time of the fastest of five.
        double rebuild = 1e9;
        for (int i = 0; i < 5; ++i) {
            const qint64 cpu = threadCpuNs();
            page->onVuzasChanged();
            rebuild = std::min(rebuild, (threadCpuNs() - cpu) / 1e6);
        }
        qInfo().noquote() << "rebuild of" << page->tiles().size() << "tiles:" << QString::number(rebuild, 'f', 1)
                          << "ms GUI thread CPU time;" << loadAverage();
    }

    void openCaptureAndDownloads()
    {
        const int total = 40000;
        const int downloads = 200;
        const qint64 base = 1767225600;
        useLargeGridWithBothPictures();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage picture(393, 300, QImage::Format_RGB32);
        picture.fill(QColor("#d0d8e8"));
        const QString pictureFile = dir.filePath("list.png");
        QVERIFY(picture.save(pictureFile));

        QNetworkAccessManager network;
        VuzasController history(nullptr, &network);
        VuzasController search(nullptr, &network);
        VuzaControllerSwitch controllers(&history, &search, false);
        auto idOf = [](int i) { return QStringLiteral("v%1").arg(i, 5, 10, QChar('0')); };
        auto makeVuza = [&](int i) {
            auto vuza = std::make_shared<VelquorVuza>(idOf(i), base + i * 60, base + i * 60);
            vuza->latex = "x";
            vuza->confidence = 0.8;
            vuza->imageUrl = "http://bench.example/o/" + vuza->id;
            vuza->renderedImageUrl = "http://bench.example/r/" + vuza->id;
            return vuza;
        };
        for (int i = 0; i < total; ++i)
            history.addVuza(makeVuza(i), false);

        // The gallery is a page of the main window, hidden until opened.
        QWidget window;
        window.resize(1280, 900);
        auto* page = new VuzaListFrame(&window, &controllers);
        page->setGeometry(0, 0, 1280, 900);
        page->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle(200);
        QGraphicsView* view = page->findChild<QGraphicsView*>("vuzasView");
        // The tiles meeting the viewport once every vuza has its tile, found
        // once per layout so that the checks cost the GUI thread little.
        QVector<VuzaGraphicsItem*> meeting;
        int meetingFor = -1;
        auto firstScreenInScene = [&] {
            if (page->tiles().size() != history.vuzasCount())
                return false;
            if (meetingFor != page->rebuildCount()) {
                meeting.clear();
                meetingFor = page->rebuildCount();
                const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
                for (VuzaGraphicsItem* tile : page->tiles()) {
                    if (tile->boundingRect().translated(tile->targetPos()).intersects(visible))
                        meeting.append(tile);
                }
            }
            return std::all_of(meeting.begin(), meeting.end(), [](VuzaGraphicsItem* tile) { return tile->scene(); });
        };

        StallMeter meter;
        meter.start();
        // Shown from the event loop, as a click on the gallery button does.
        QTimer::singleShot(0, page, &QWidget::show);
        QVERIFY(processUntil([&] { return meter.own(firstScreenInScene); }));
        settle(300);
        meter.stop();
        qInfo().noquote() << "opening the gallery of" << total << "vuzas:" << meter.longest() << "(target 50 ms);"
                          << loadAverage();

        page->hide();
        settle(100);
        const VelquorVuzaPtr captured = makeVuza(total);
        history.addVuza(captured, true);
        settle(100);
        meter.start();
        QTimer::singleShot(0, page, &QWidget::show);
        QVERIFY(processUntil([&] {
            return meter.own([&] {
                VuzaGraphicsItem* tile = page->tiles().value(captured->id);
                return tile && tile->scene() && firstScreenInScene();
            });
        }));
        settle(300);
        meter.stop();
        qInfo().noquote() << "coming back after a capture:" << meter.longest() << "(target 50 ms);" << loadAverage();

        // Pictures of the newest vuzas, one every 5 ms.
        QStringList ids;
        for (int i = 0; i < downloads; ++i) {
            const QString id = idOf(total - 1 - i);
            const QString path = dir.filePath(id + ".png");
            QCOMPARE(::link(QFile::encodeName(pictureFile).constData(), QFile::encodeName(path).constData()), 0);
            ids.append(id);
        }
        int sent = 0;
        QTimer feeder;
        feeder.setInterval(5);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            if (sent == downloads)
                return;
            const VelquorVuzaPtr vuza = history.findVuza(ids.at(sent));
            const QString path = dir.filePath(vuza->id + ".png");
            history.imageController()->onDownloadFinished(
                vuza->id, vuza->imageUrl, {DownloadedImageInfo{picture.size(), DownloadedImageInfo::ListCopy, path}});
            ++sent;
        });
        meter.start();
        feeder.start();
        QVERIFY(processUntil([&] {
            return meter.own([&] {
                if (sent < downloads)
                    return false;
                for (const QString& id : qAsConst(ids)) {
                    if (page->tiles().value(id)->listImage().path.isEmpty())
                        return false;
                }
                return true;
            });
        }));
        settle(300);
        meter.stop();
        feeder.stop();
        qInfo().noquote() << downloads << "pictures coming into the shown gallery:" << meter.longest()
                          << "(target 16 ms);" << loadAverage();
        delete page;
    }

    void changedPage_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }

    void changedPage()
    {
        QFETCH(bool, shown);
        const int total = 40000;
        const int changed = 50;
        const qint64 base = 1767225600;
        useLargeGridWithBothPictures();
        setNetworkAvailabilityCheck([] { return true; });
        // One service for both rows: the list's address is read once.
        if (service.port() == 0) {
            standin::registerVuzaListRoutes(service, state);
            QVERIFY(service.start());
            qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
        }
        const QString email = QStringLiteral("gallery-%1@example.org").arg(shown ? "shown" : "hidden");
        const standin::Account account = state.addAccount(email, "pw");
        const QString token = state.issueToken(account.id);
        auto idOf = [](int i) { return QStringLiteral("v%1").arg(i, 5, 10, QChar('0')); };
        {
            VuzasContainer container(nullptr);
            for (int i = 0; i < total; ++i) {
                auto vuza = std::make_shared<VelquorVuza>(idOf(i), base + i * 60, base + i * 60);
                vuza->latex = "x";
                vuza->confidence = 0.8;
                container.insert(vuza, false);
            }
            container.saveToFile(VuzasController::cacheFilePath(email));
        }

        QNetworkAccessManager network;
        VuzasController history(nullptr, &network);
        VuzasController search(nullptr, &network);
        history.setSyncInterval(3600000);
        search.setSyncInterval(3600000);
        VuzaControllerSwitch controllers(&history, &search, false);
        QWidget window;
        window.resize(1280, 900);
        auto* page = new VuzaListFrame(&window, &controllers);
        page->setGeometry(0, 0, 1280, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy merged(&history, &VuzasController::remainingVuzasUpdated);
        history.setUser(email, token);
        QTRY_VERIFY_WITH_TIMEOUT(!history.isReadingFile(), 30000);
        QCOMPARE(history.vuzasCount(), total);
        // The first sync finds nothing newer than the file.
        QVERIFY(merged.wait(60000));
        QTRY_VERIFY(!history.downloader()->isFetchingNewer());
        QTRY_COMPARE(page->tiles().size(), total);
        QTest::qWait(200);
        if (!shown)
            page->hide();

        // 50 vuzas spread over the gallery changed on another device.
        QStringList ids;
        for (int i = 0; i < changed; ++i) {
            const int n = total - 1 - i * (total / changed);
            ids.append(idOf(n));
            const QString created = QDateTime::fromSecsSinceEpoch(base + n * 60, Qt::UTC).toString(Qt::ISODate);
            const QString modified =
                QDateTime::fromSecsSinceEpoch(base + total * 60 + 100 + i, Qt::UTC).toString(Qt::ISODate);
            standin::addListedVuza(state, account.id,
                                   QJsonObject{{"id", idOf(n)},
                                               {"latex", "y"},
                                               {"text", QStringLiteral("changed %1").arg(i)},
                                               {"confidence", 0.5},
                                               {"created_at", created},
                                               {"modified_at", modified}});
        }
        qint64 cpuStart = 0;
        QElapsedTimer wall;
        connect(&history, &VuzasController::remainingVuzasUpdated, this, [&] {
            cpuStart = threadCpuNs();
            wall.start();
        });
        int updates = 0;
        connect(&history, &VuzasController::vuzaUpdated, this, [&] { ++updates; });
        const int rebuildsBefore = page->rebuildCount();
        merged.clear();
        history.sync();
        QVERIFY(merged.wait(60000));
        QTRY_COMPARE(updates, changed);
        auto tilesShowTheChange = [&] {
            for (const QString& id : qAsConst(ids)) {
                if (!qFuzzyCompare(page->tiles().value(id)->confidence(), 0.5))
                    return false;
            }
            return true;
        };
        if (shown) {
            QTRY_VERIFY(tilesShowTheChange());
        }
        const qint64 reached = wall.elapsed();
        // What the changes queued runs now.
        QTest::qWait(100);
        const double cpuMs = (threadCpuNs() - cpuStart) / 1e6;
        qInfo().noquote() << "changed page of" << changed << "vuzas in" << total << (shown ? "(shown):" : "(hidden):")
                          << QString::number(cpuMs, 'f', 1) << "ms GUI thread CPU time (target 16 ms),"
                          << page->rebuildCount() - rebuildsBefore << "full rebuilds," << reached
                          << "ms wall to the tiles;" << loadAverage();
        if (!shown) {
            page->show();
            QTRY_VERIFY(tilesShowTheChange());
        }
        delete page;
    }
};

VELQUOR_TEST_MAIN(BenchGallery)
#include "bench_gallery.moc"
