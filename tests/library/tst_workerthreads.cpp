// The store's worker threads each have a stack of their own for the
// fatal-signal handler, so a stack overflow on any of them is reported: the
// vuzas list thread, the picture download thread, and the gallery's decoding
// pool.
#include "fatalsignals.h"
#include "imagecache.h"
#include "imageloader.h"
#include "imagedownloader.h"
#include "metatypes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "vuzalistarea.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"
#include "vuzaslistdownloader.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace {

// Whether the thread an object lives on has a handler stack: -1 when the
// question could not be put or was not answered. The main thread keeps
// running its events while it waits: a worker's first network request asks
// the main thread to set up Qt's network configuration and waits for it.
int hasHandlerStackOn(QObject* object)
{
    if (!object || object->thread() == QThread::currentThread())
        return -1;
    auto answer = std::make_shared<std::atomic<int>>(-1);
    QMetaObject::invokeMethod(
        object, [answer] { *answer = FatalSignals::hasAlternateStack() ? 1 : 0; }, Qt::QueuedConnection);
    (void)QTest::qWaitFor([&answer] { return *answer != -1; }, 30000);
    return *answer;
}

} // namespace

class TestWorkerThreads : public QObject
{
    Q_OBJECT

private slots:
    void vuzasListThread();
    void pictureDownloadThread();
    void decodingPool();
};

void TestWorkerThreads::vuzasListThread()
{
    metatypes::registerValueTypes();
    standin::ServiceState state;
    standin::StandinService service;
    standin::registerVuzaListRoutes(service, state);
    QVERIFY(service.start());
    qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
    const QString account = state.addAccount("threads@velquor.example", "pw").id;
    QNetworkAccessManager network;
    VuzasController store(nullptr, &network);
    store.setSyncInterval(3600000);
    store.setUser("threads@velquor.example", state.issueToken(account));
    QVERIFY(store.downloader());
    QCOMPARE(hasHandlerStackOn(store.downloader()), 1);
    store.setUser(QString(), QString());
    service.stop();
}

void TestWorkerThreads::pictureDownloadThread()
{
    VuzasImageController images;
    QCOMPARE(hasHandlerStackOn(images.downloader()), 1);
}

void TestWorkerThreads::decodingPool()
{
    QTemporaryDir dir;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(dir.filePath("a.png")));
    QVERIFY(picture.save(dir.filePath("b.png")));
    std::atomic<int> jobs{0};
    std::atomic<int> withStack{0};
    ImageLoader::setBeforeReadHook([&](const QString&) {
        withStack += FatalSignals::hasAlternateStack() ? 1 : 0;
        ++jobs;
    });
    {
        ImageCache cache;
        cache.get(dir.filePath("a.png"), "a");
        cache.get(dir.filePath("b.png"), "b");
        cache.waitForJobs();
    }
    ImageLoader::setBeforeReadHook({});
    QCOMPARE(jobs.load(), 2);
    QCOMPARE(withStack.load(), 2);
}

VELQUOR_TEST_MAIN(TestWorkerThreads)
#include "tst_workerthreads.moc"
