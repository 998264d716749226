// Speed of the vuza store at the sizes a heavy user reaches: the vuzas file
// loaded and saved with 10,000 and 50,000 vuzas, positions and neighbours
// among 50,000, and one page of 1,000 changed vuzas merged into 50,000
// (through the store, from the stand-in service).
//
// Saving the store as the application does every five minutes, with
// 50,000 and 200,000 vuzas: the GUI thread's time in each save (the first,
// one with nothing changed, one after 50 changed vuzas), whether the files
// were written again, and how long until they were on disk.
//
// Run: build-<name>/bench/bench_vuzastore  (QtTest benchmark options apply)
#include "apihandler.h"
#include "metatypes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "vuzalistarea.h"
#include "vuzascontainer.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <sys/stat.h>
#include <time.h>

namespace {

const qint64 kBase = 1700000000;

QString idOf(int i)
{
    return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
}

VelquorVuzaPtr makeVuza(int i)
{
    // Some vuzas share a creation second, as captures in quick succession do.
    auto vuza = std::make_shared<VelquorVuza>(idOf(i), kBase + i, kBase + i / 3);
    vuza->latex = QStringLiteral("\\int_0^{%1} x^2 \\, dx = \\frac{%1^3}{3}").arg(i);
    vuza->text = QStringLiteral("The integral $\\int_0^{%1} x^2 \\, dx$ equals $\\frac{%1^3}{3}$.").arg(i);
    vuza->confidence = 0.97;
    vuza->imageUrl = QStringLiteral("https://images.example.org/%1/original.png").arg(idOf(i));
    vuza->renderedImageUrl = QStringLiteral("https://images.example.org/%1/rendered.png").arg(idOf(i));
    return vuza;
}

void fill(VuzasContainer& container, int count)
{
    for (int i = 0; i < count; ++i)
        container.insert(makeVuza(i), false);
}

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The file's identity: a file replaced whole gets a new one.
QPair<quint64, qint64> identity(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {0, 0};
    return {quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("load ?");
    return QStringLiteral("load ") + QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

} // namespace

class BenchVuzaStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        metatypes::registerValueTypes();
        setNetworkAvailabilityCheck([] { return true; });
    }

    void saveFile_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("10000") << 10000;
        QTest::newRow("50000") << 50000;
    }

    void saveFile()
    {
        QFETCH(int, count);
        VuzasContainer container(nullptr);
        fill(container, count);
        const QString path = TestEnvironment::home() + QStringLiteral("/save-%1.dat").arg(count);
        QBENCHMARK {
            container.saveToFile(path);
        }
    }

    void loadFile_data() { saveFile_data(); }

    void loadFile()
    {
        QFETCH(int, count);
        const QString path = TestEnvironment::home() + QStringLiteral("/load-%1.dat").arg(count);
        {
            VuzasContainer container(nullptr);
            fill(container, count);
            container.saveToFile(path);
        }
        // As the store loads: every vuza is offered to the image index.
        VuzasImageController images;
        VuzasContainer container(&images);
        QBENCHMARK {
            images.clear();
            QVERIFY(container.loadFromFile(path));
        }
        QCOMPARE(container.size(), count);
    }

    void positionAndNeighbours()
    {
        VuzasContainer container(nullptr);
        fill(container, 50000);
        const VelquorVuzaPtr middle = container.find(idOf(25000));
        const VelquorVuzaPtr newest = container.last();
        QBENCHMARK {
            // What the result view asks when it shows a vuza.
            container.position(middle->id, middle->createdAt);
            container.position(newest->id, newest->createdAt);
            container.next(middle);
            container.previous(middle);
            container.find(middle->id);
        }
    }

    void saveState_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("50000") << 50000;
        QTest::newRow("200000") << 200000;
    }

    void saveState()
    {
        QFETCH(int, count);
        setNetworkAvailabilityCheck([] { return false; });
        QNetworkAccessManager network;
        VuzasController store(nullptr, &network);
        store.setSyncInterval(3600000);
        const QString email = QStringLiteral("save-%1@example.org").arg(count);
        store.setUser(email, QStringLiteral("token"));
        for (int i = 0; i < count; ++i)
            store.addVuza(makeVuza(i), false);
        const QString vuzasFile = store.cachePath();
        const QString indexFile = VuzasImageController::indexPath();

        // Each save: the GUI thread's CPU and wall time in the call, then
        // whether either file was written again, waiting up to 20 s (a save
        // with nothing to write is given 3 s).
        auto save = [&](const QString& what, bool expectWrite) {
            const auto vuzasBefore = identity(vuzasFile);
            const auto indexBefore = identity(indexFile);
            QElapsedTimer wall;
            wall.start();
            const qint64 cpu = threadCpuNs();
            store.saveState();
            const double callCpuMs = (threadCpuNs() - cpu) / 1e6;
            const double callWallMs = wall.nsecsElapsed() / 1e6;
            auto written = [&] { return identity(vuzasFile) != vuzasBefore || identity(indexFile) != indexBefore; };
            QTest::qWaitFor(written, expectWrite ? 20000 : 3000);
            const qint64 onDisk = written() ? wall.elapsed() : -1;
            // Both files, when both are written.
            if (expectWrite)
                QTest::qWaitFor([&] { return identity(vuzasFile) != vuzasBefore && identity(indexFile) != indexBefore; },
                                20000);
            qInfo().noquote() << QStringLiteral("%1 vuzas, %2: GUI thread %3 ms CPU, %4 ms wall in the call; "
                                                "vuzas file %5, picture index %6; first on disk after %7 ms; %8")
                                     .arg(count)
                                     .arg(what)
                                     .arg(callCpuMs, 0, 'f', 1)
                                     .arg(callWallMs, 0, 'f', 1)
                                     .arg(identity(vuzasFile) != vuzasBefore ? "written" : "not written")
                                     .arg(identity(indexFile) != indexBefore ? "written" : "not written")
                                     .arg(onDisk)
                                     .arg(loadAverage());
        };
        save(QStringLiteral("first save"), true);
        save(QStringLiteral("nothing changed"), false);
        for (int i = 0; i < 50; ++i) {
            const VelquorVuzaPtr changed = makeVuza(i * (count / 50));
            changed->text = QStringLiteral("changed");
            changed->modifiedAt += count;
            store.addVuza(changed, false);
        }
        save(QStringLiteral("50 vuzas changed"), true);
        VuzasContainer reread(nullptr);
        QVERIFY(reread.loadFromFile(vuzasFile));
        QCOMPARE(reread.size(), count);
        QCOMPARE(reread.find(idOf(0))->text, QStringLiteral("changed"));
        store.setUser(QString(), QString());
        setNetworkAvailabilityCheck([] { return true; });
    }

    void mergeChangedPage()
    {
        const int held = 50000;
        const int changed = 1000;
        standin::ServiceState state;
        standin::StandinService service;
        standin::registerVuzaListRoutes(service, state);
        QVERIFY(service.start());
        qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
        const standin::Account account = state.addAccount("bench@example.org", "pw");
        const QString token = state.issueToken(account.id);

        // The store's cache: 50,000 vuzas. The service: 1,000 of them
        // changed after the cache's newest mark.
        {
            VuzasContainer container(nullptr);
            fill(container, held);
            container.saveToFile(VuzasController::cacheFilePath(account.email));
        }
        {
            auto guard = state.lock();
            state.area<standin::VuzaListArea>().pageSize = changed;
        }
        for (int i = 0; i < changed; ++i) {
            const VelquorVuzaPtr v = makeVuza(i * (held / changed));
            const QString created = QDateTime::fromSecsSinceEpoch(v->createdAt, Qt::UTC).toString(Qt::ISODate);
            const QString modified =
                QDateTime::fromSecsSinceEpoch(kBase + held + 100 + i, Qt::UTC).toString(Qt::ISODate);
            standin::addListedVuza(state, account.id,
                                   QJsonObject{{"id", v->id},
                                               {"latex", v->latex},
                                               {"text", QStringLiteral("changed %1").arg(i)},
                                               {"confidence", v->confidence},
                                               {"created_at", created},
                                               {"modified_at", modified}});
        }

        QNetworkAccessManager network;
        VuzasController store(nullptr, &network);
        store.setSyncInterval(3600000);
        QElapsedTimer loading;
        loading.start();
        store.setUser(account.email, token);
        const qint64 loadMs = loading.elapsed();
        QCOMPARE(store.vuzasCount(), held);

        // From the allowance (the merge's first step after the page arrived)
        // to its last update.
        QElapsedTimer merge;
        int updates = 0;
        qint64 mergeMs = -1;
        connect(&store, &VuzasController::remainingVuzasUpdated, this, [&] { merge.start(); });
        connect(&store, &VuzasController::vuzaUpdated, this, [&] {
            if (++updates == changed)
                mergeMs = merge.elapsed();
        });
        QElapsedTimer whole;
        whole.start();
        QSignalSpy merged(&store, &VuzasController::remainingVuzasUpdated);
        // The sync that setUser queued is the one measured.
        QVERIFY(merged.wait(60000));
        const qint64 wholeMs = whole.elapsed();
        QTRY_COMPARE(updates, changed);
        QCOMPARE(store.findVuza(idOf(0))->text, QStringLiteral("changed 0"));
        qInfo().noquote() << QStringLiteral("sign-in with a 50000-vuza file: %1 ms").arg(loadMs);
        qInfo().noquote() << QStringLiteral("merge of %1 changed vuzas into %2: %3 ms (request, parsing and merge: %4 ms)")
                                 .arg(changed)
                                 .arg(held)
                                 .arg(mergeMs)
                                 .arg(wholeMs);
    }
};

VELQUOR_TEST_MAIN(BenchVuzaStore)
#include "bench_vuzastore.moc"
