// What a heavy user's vuzas cost in memory, in this process: the history
// store and the search store set up as the application sets them up (the
// switch between them, the pictures' index loaded, both given the user),
// over a store on disk of 200,000 vuzas (BENCH_STOREMEMORY_VUZAS) written
// as bench_largestore writes it. Reported: the heap in use (malloc's count
// over all its arenas) and the anonymous resident memory of the process,
// each as the growth over the stores' start and per vuza, beside the sizes
// of the vuzas file and the pictures' index on disk; then the same after a
// search has put hits into the search store.
//
// The whole program's figure, with its web engine's processes and every
// page counted once, is bench_largestore's.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_vuzastorememory
// Where the memory goes: BENCH_STOREMEMORY_EXIT_LOADED=1 heaptrack
// build/bench/bench_vuzastorememory ends the run once the stores are loaded,
// so that what they hold shows as leaked.
#include "apihandler.h"
#include "benchfigures.h"
#include "metatypes.h"
#include "processtree.h"
#include "seededstore.h"
#include "testenvironment.h"
#include "testmain.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTest>

#include <malloc.h>

#include <cstdlib>

using namespace benchfigures;

namespace {

double heapMb()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double anonymousMb()
{
    return processtree::procFieldMb(QCoreApplication::applicationPid(), "status", "RssAnon:");
}

double fileMb(const QString& path)
{
    return double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

struct Memory
{
    double heap = heapMb();
    double anonymous = anonymousMb();
};

} // namespace

class BenchVuzaStoreMemory : public QObject
{
    Q_OBJECT

public:
    BenchVuzaStoreMemory() { qputenv("QTEST_FUNCTION_TIMEOUT", "3600000"); }

private slots:
    void initTestCase()
    {
        metatypes::registerValueTypes();
        // Nothing is sent: the figure is what the files' vuzas cost.
        setNetworkAvailabilityCheck([] { return false; });
        qInfo("load average before: %s", qPrintable(loadAverage()));
    }

    void cleanupTestCase() { qInfo("load average after: %s", qPrintable(loadAverage())); }

    void storesOfALargeHistory()
    {
        bool ok = false;
        int count = qEnvironmentVariableIntValue("BENCH_STOREMEMORY_VUZAS", &ok);
        if (!ok || count <= 0)
            count = 200000;
        const QString home = TestEnvironment::home() + QStringLiteral("/program");
        const QString email = QStringLiteral("heavy@example.org");
        QVERIFY(seededstore::seedStore(home, email, count));
        // The store's own classes find the files where the program keeps them.
        seededstore::AsTheProgram as(home);
        const QString vuzasFile = VuzasController::cacheFilePath(email);
        const QString indexFile = VuzasImageController::indexPath();
        QVERIFY(QFile::exists(vuzasFile));
        malloc_trim(0);
        const Memory before;

        QNetworkAccessManager network;
        VuzasController history(nullptr, &network);
        VuzasController search(nullptr, &network);
        VuzaControllerSwitch stores(&history, &search);
        for (VuzasController* store : {&history, &search})
            store->setSyncInterval(3600000);
        // As the application starts: the pictures' index, then the user.
        history.loadImages();
        history.setUser(email, QStringLiteral("token"));
        search.setUser(email, QStringLiteral("token"));
        QTRY_VERIFY_WITH_TIMEOUT(!history.isReadingFile() && !search.isReadingFile() &&
                                     !history.imageController()->isLoading(),
                                 600000);
        QCOMPARE(history.vuzasCount(), count);
        QCOMPARE(history.imageController()->size(), count);
        QCoreApplication::processEvents();
        const Memory loaded;

        auto report = [&](const char* what, const Memory& now) {
            const double heap = now.heap - before.heap;
            const double anonymous = now.anonymous - before.anonymous;
            qInfo("%d vuzas, %s: heap %.1f MB (%.0f bytes a vuza), anonymous resident %.1f MB (%.0f bytes a "
                  "vuza); on disk: vuzas file %.1f MB, pictures' index %.1f MB (%.0f bytes a vuza); load %s",
                  count, what, heap, heap * 1024 * 1024 / count, anonymous, anonymous * 1024 * 1024 / count,
                  fileMb(vuzasFile), fileMb(indexFile),
                  (fileMb(vuzasFile) + fileMb(indexFile)) * 1024 * 1024 / count, qPrintable(loadAverage()));
        };
        report("both stores loaded", loaded);
        // Under heaptrack: what is held now shows as leaked.
        if (qEnvironmentVariableIsSet("BENCH_STOREMEMORY_EXIT_LOADED"))
            std::exit(0);

        // A search: its hits, as the service sends them, go into the search
        // store, which is shown instead of the history.
        search.clear();
        for (int i = 0; i < 20; ++i) {
            const VelquorVuzaPtr held =
                history.findVuza(QStringLiteral("%1").arg(i * (count / 20), 32, 16, QLatin1Char('0')));
            QVERIFY(held);
            search.addVuza(std::make_shared<VelquorVuza>(*held), false);
        }
        stores.setSearchMode(true);
        QCoreApplication::processEvents();
        report("after a search of 20 hits", Memory());

        history.setUser(QString(), QString());
        search.setUser(QString(), QString());
    }
};

VELQUOR_TEST_MAIN(BenchVuzaStoreMemory)
#include "bench_vuzastorememory.moc"
