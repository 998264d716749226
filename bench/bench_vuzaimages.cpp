// Speed of the picture downloader: 2,000 pictures fetched from the stand-in
// service, one in ten of them failing for good (404), measured until every
// picture that can be had is saved.
//
// Run: build-<name>/bench/bench_vuzaimages
#include "apihandler.h"
#include "imagedownloader.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "tilewidth.h"
#include "vuzalistarea.h"

#include <QElapsedTimer>
#include <QThread>

// One timed pass over a service held in memory; the checks on the finished and still queued counts
// make the run fail if the downloader loses a picture.
class BenchVuzaImages : public QObject
{
    Q_OBJECT

private slots:
    void drainWithFailures()
    {
        const int total = 2000;
        standin::ServiceState state;
        standin::StandinService service;
        standin::registerVuzaListRoutes(service, state);
        QVERIFY(service.start());
        setNetworkAvailabilityCheck([] { return true; });
        TileWidth::setValue(300);
        // Counted while seeding, so the later checks follow the 404 rule: i = 0, 10, ... 1990
        // gives 200 failing and 1,800 to finish.
        int failing = 0;
        {
            // Held for this block only, so the lock is released before the first download is
            // requested.
            auto guard = state.lock();
            auto& pictures = state.area<standin::VuzaListArea>().pictures;
            for (int i = 0; i < total; ++i) {
                standin::VuzaListArea::Picture picture;
                if (i % 10 == 0) {
                    picture.status = 404;
                    picture.bytes = "{}";
                    ++failing;
                } else {
                    // The unsigned product wraps at 32 bits and the mask keeps its low 24, so
                    // neighbours differ: i = 1 gives 641 and 0x3779B1.
                    picture.bytes = standin::solidBitmap(640 + i % 7, 200, quint32(i * 2654435761u) & 0xFFFFFF);
                }
                pictures.insert(QStringLiteral("/images/p%1/original.bmp").arg(i), picture);
            }
        }

        // The downloader on a thread of its own, as the image index runs it.
        QThread thread;
        // Created without a parent, since Qt refuses to move an object that has one to another
        // thread.
        auto* downloader = new ImageDownloader;
        downloader->moveToThread(&thread);
        thread.start();
        int finished = 0;
        QElapsedTimer timer;
        // With this as context the lambda runs on the test's thread, so the plain int needs no
        // lock; it advances only while the wait below runs the event loop.
        connect(downloader, &ImageDownloader::downloadFinished, this, [&] { ++finished; });
        timer.start();
        for (int i = 0; i < total; ++i) {
            QMetaObject::invokeMethod(downloader, "download", Qt::QueuedConnection,
                                      Q_ARG(QString, QStringLiteral("p%1").arg(i)),
                                      Q_ARG(QString, service.url().toString()
                                                         + QStringLiteral("/images/p%1/original.bmp").arg(i)),
                                      Q_ARG(bool, true));
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished, total - failing, 300000);
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(downloader->queuedCount(), failing); // the failing ones stay queued
        qInfo().noquote() << QStringLiteral("%1 pictures (%2 failing for good) drained in %3 ms")
                                 .arg(total)
                                 .arg(failing)
                                 .arg(elapsed);
        // Deletion is posted to the downloader's own thread, and wait() must return before the
        // QThread leaves scope.
        downloader->deleteLater();
        thread.quit();
        thread.wait();
    }
};

VELQUOR_TEST_MAIN(BenchVuzaImages)
#include "bench_vuzaimages.moc"
