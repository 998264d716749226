// Speed of the vuza store at the sizes a heavy user reaches: the vuzas file
// loaded and saved with 10,000 and 50,000 vuzas, positions and neighbours
// among 50,000, and one page of 1,000 changed vuzas merged into 50,000
// (through the store, from the stand-in service).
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
#include <QNetworkAccessManager>
#include <QSignalSpy>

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
