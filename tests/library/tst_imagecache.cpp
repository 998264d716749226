// The gallery's image cache: one decoding job per path however often it is
// asked for, eviction during a job, files that fail, the key handed to the
// loaded callback, pictures ready to paint, and no job outliving the cache.
#include "claimedpicture.h"
#include "imagecache.h"
#include "imageloader.h"
#include "testmain.h"
#include "warningrecorder.h"

#include <QDir>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>

#include <memory>

namespace {

// Holds every job before it reads its file until released.
class Gate
{
public:
    // The hook is static on ImageLoader, so it holds jobs of whichever cache is decoding. A job
    // first announces itself through arrived, then blocks on open, so a test that has seen the
    // arrival knows the file is still unread.
    Gate()
    {
        ImageLoader::setBeforeReadHook([this](const QString&) {
            arrived.release();
            open.acquire();
        });
    }
    // The hook goes first, so later jobs run straight through. The permits then free jobs still
    // blocked in open.acquire(), such as when a failed check leaves the test before its own
    // release().
    ~Gate()
    {
        ImageLoader::setBeforeReadHook({});
        open.release(100);
    }
    // Each success uses up one arrival, so a test holding two jobs has to call this twice. It
    // gives up after five seconds instead of hanging.
    bool waitForJob() { return arrived.tryAcquire(1, 5000); }
    void release() { open.release(); }

private:
    QSemaphore arrived;
    QSemaphore open;
};

} // namespace

// Each decoding test builds its own ImageCache, so startedJobs() counts from zero there. The
// directory and the warning recorder are shared by all tests, which is why file names differ from
// test to test.
class TestImageCache : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<WarningRecorder> warnings;
    // PNG is lossless, so tests can compare the decoded pixels with the fill colour exactly.
    QString picture(const QString& name, const QColor& colour = Qt::red)
    {
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }

private slots:
    void initTestCase() { warnings = std::make_unique<WarningRecorder>(); }
    void cleanupTestCase() { warnings.reset(); }

    void twoGetsOneJob()
    {
        ImageCache cache;
        QStringList keys;
        QMutex keysMutex;
        // The callback runs on a decoding thread, so the list it fills is locked. The tests read
        // such results only after waitForJobs().
        cache.setLoadedCallback([&](const QString& key) {
            QMutexLocker lock(&keysMutex);
            keys.append(key);
        });
        const QString path = picture("two.png");
        {
            // Holding the job makes the second get() meet one that is still running. Without the
            // gate it might already be finished, and the test would prove nothing about sharing
            // jobs.
            Gate gate;
            QVERIFY(cache.get(path, "first").isNull());
            QVERIFY(gate.waitForJob());
            QVERIFY(cache.get(path, "second").isNull());
            QCOMPARE(cache.startedJobs(), 1);
            gate.release();
            cache.waitForJobs();
        }
        // The picture is now cached and returned directly. "third" therefore never reaches the
        // callback, and neither did "second", which joined a job started under "first".
        const QImage image = cache.get(path, "third");
        QCOMPARE(image.size(), QSize(12, 8));
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(cache.startedJobs(), 1);
        QCOMPARE(keys, QStringList{"first"});
        // One copy is accounted for, whatever the number of requests: 12 x 8 pixels at 4 bytes are
        // 384 bytes.
        QCOMPARE(cache.decodedBytes(), image.sizeInBytes());
    }

    void evictDuringAJobDropsIt()
    {
        ImageCache cache;
        int loaded = 0;
        cache.setLoadedCallback([&](const QString&) { ++loaded; });
        const QString path = picture("evicted.png");
        {
            Gate gate;
            cache.get(path, "a");
            QVERIFY(gate.waitForJob());
            // The path is forgotten at once although its job is still held. When released, that
            // job must neither store its picture nor call the callback.
            cache.evict(path);
            QVERIFY(cache.paths().isEmpty());
            gate.release();
            cache.waitForJobs();
        }
        QCOMPARE(loaded, 0);
        QVERIFY(cache.paths().isEmpty());
        // Eviction left no trace of the path, so this request starts a second job, whose result is
        // kept.
        QVERIFY(cache.get(path, "b").isNull());
        QCOMPARE(cache.startedJobs(), 2);
        cache.waitForJobs();
        QCOMPARE(loaded, 1);
        QVERIFY(!cache.get(path, "b").isNull());
    }

    // The last copy of an evicted picture is freed on the pool; a copy still
    // held elsewhere stays as it is.
    void evictedPicturesAreFreedOnThePool()
    {
        ImageCache cache;
        QList<Qt::HANDLE> releasers;
        QMutex releasersMutex;
        cache.setReleaseHook([&] {
            QMutexLocker lock(&releasersMutex);
            releasers.append(QThread::currentThreadId());
        });
        const QString alone = picture("alone.png");
        const QString shared = picture("shared.png", Qt::green);
        for (const QString& path : {alone, shared})
            cache.get(path, "a");
        cache.waitForJobs();
        // QImage shares its pixels implicitly, so held keeps the green picture's data alive
        // through the eviction. The red one is held by the cache alone.
        QImage held = cache.get(shared, "a");
        QVERIFY(!held.isNull() && !cache.get(alone, "a").isNull());
        cache.evict(alone);
        cache.evict(shared);
        // Freeing is work for the pool too, so this wait has to come before the hook's records are
        // read.
        cache.waitForJobs();
        // Only the red picture lost its last copy. Evicting the green one dropped a reference,
        // which the hook does not report.
        QCOMPARE(releasers.size(), 1);
        QVERIFY(releasers.first() != QThread::currentThreadId());
        QCOMPARE(held.pixelColor(0, 0), QColor(Qt::green));
        QVERIFY(cache.paths().isEmpty());
        // Evicted pictures leave the total even while a caller still holds a copy.
        QCOMPARE(cache.decodedBytes(), 0);
    }

    void failingFileWarnsOnceUntilEvicted_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("not a picture") << true;
    }

    void failingFileWarnsOnceUntilEvicted()
    {
        QFETCH(bool, exists);
        ImageCache cache;
        int loaded = 0;
        cache.setLoadedCallback([&](const QString&) { ++loaded; });
        // Each row gets its own path, since warnings are counted by the path they mention.
        const QString path = dir.filePath(QStringLiteral("bad-%1.png").arg(exists));
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("no picture here");
        }
        const int before = warnings->count(path);
        QVERIFY(cache.get(path, "a").isNull());
        cache.waitForJobs();
        // The failure is remembered: this get() returns null again but starts no job and adds no
        // warning.
        QVERIFY(cache.get(path, "a").isNull());
        cache.waitForJobs();
        QCOMPARE(cache.startedJobs(), 1);
        QCOMPARE(warnings->count(path) - before, 1);
        QVERIFY(warnings->count("Failed to load image from file:") > 0);
        // A failed path stays pending, which is what stops repeated requests from reading the file
        // again. Only evict() allows another attempt, as the next lines check.
        QVERIFY(cache.isPending(path));
        cache.evict(path);
        cache.get(path, "a");
        cache.waitForJobs();
        QCOMPARE(cache.startedJobs(), 2);
        QCOMPARE(warnings->count(path) - before, 2);
        QCOMPARE(loaded, 0);
    }

    // A picture file that claims more pixels than a picture may have is
    // refused from its header, with the reason in its one warning.
    void pictureOfTooManyPixelsIsRefused()
    {
        ImageCache cache;
        const QString path = dir.filePath(QStringLiteral("claims.png"));
        // At 4 bytes a pixel, 40000 x 40000 would take about 6.4 GB once decoded, so the refusal
        // has to come before decoding.
        QVERIFY(claimedpicture::writePng(path, 40000));
        QVERIFY(cache.get(path, "a").isNull());
        cache.waitForJobs();
        QCOMPARE(warnings->count(path + " is refused: it is 40000 x 40000 pixels"), 1);
        QVERIFY(cache.isPending(path));
    }

    void formatComesFromTheContents()
    {
        ImageCache cache;
        const QString png = picture("named.png", Qt::blue);
        // PNG data under a .jpg name: choosing the decoder by suffix would fail here.
        const QString misnamed = dir.filePath("really-a-png.jpg");
        QVERIFY(QFile::copy(png, misnamed));
        cache.get(misnamed, "a");
        cache.waitForJobs();
        QCOMPARE(cache.get(misnamed, "a").pixelColor(0, 0), QColor(Qt::blue));
    }

    // Pictures arrive in a format the GUI thread paints without converting
    // them, with their colours unchanged.
    void decodedPicturesArePaintReady_data()
    {
        QTest::addColumn<int>("savedFormat");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("cachedFormat");
        QTest::newRow("opaque") << int(QImage::Format_RGB32) << QColor(Qt::blue) << int(QImage::Format_RGB32);
        QTest::newRow("with alpha") << int(QImage::Format_ARGB32) << QColor(200, 40, 10, 128)
                                    << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8) << QColor(Qt::gray) << int(QImage::Format_RGB32);
        QTest::newRow("palette") << int(QImage::Format_Indexed8) << QColor(Qt::darkGreen)
                                 << int(QImage::Format_RGB32);
    }

    void decodedPicturesArePaintReady()
    {
        QFETCH(int, savedFormat);
        QFETCH(QColor, colour);
        QFETCH(int, cachedFormat);
        // The colour is filled in a 32-bit format first and converted afterwards, which lets
        // convertToFormat() build the colour table for the palette row.
        QImage image(6, 4, colour.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        image.fill(colour);
        image = image.convertToFormat(QImage::Format(savedFormat));
        const QString path = dir.filePath(QStringLiteral("format-%1.png").arg(savedFormat));
        QVERIFY(image.save(path, "PNG"));
        ImageCache cache;
        cache.get(path, "a");
        cache.waitForJobs();
        const QImage cached = cache.get(path, "a");
        QCOMPARE(int(cached.format()), cachedFormat);
        QCOMPARE(cached.size(), QSize(6, 4));
        // The file is read again without the cache, so the comparison includes whatever saving did
        // to the colour. In the alpha row, red 200 at alpha 128 premultiplies to 100 and comes
        // back as 199, hence the tolerance below.
        const QColor expected = QImage(path).pixelColor(3, 2);
        const QColor got = cached.pixelColor(3, 2);
        QCOMPARE(got.alpha(), expected.alpha());
        // Premultiplying rounds each channel by at most one step.
        QVERIFY(qAbs(got.red() - expected.red()) <= 1);
        QVERIFY(qAbs(got.green() - expected.green()) <= 1);
        QVERIFY(qAbs(got.blue() - expected.blue()) <= 1);
    }

    void manyPathsDecodeOnTheirOwnThreads()
    {
        ImageCache cache;
        const Qt::HANDLE gui = QThread::currentThreadId();
        QSet<Qt::HANDLE> threads;
        QMutex threadsMutex;
        cache.setLoadedCallback([&](const QString&) {
            QMutexLocker lock(&threadsMutex);
            threads.insert(QThread::currentThreadId());
        });
        // Thirty different paths mean thirty jobs, enough to go round several threads. The set
        // then shows that none of them reported from the GUI thread and that the pool kept to its
        // limit.
        for (int i = 0; i < 30; ++i)
            cache.get(picture(QStringLiteral("many-%1.png").arg(i)), QString::number(i));
        cache.waitForJobs();
        QCOMPARE(cache.paths().size(), 30);
        QVERIFY(!threads.contains(gui));
        QVERIFY(threads.size() <= ImageCache::kMaxThreads);
    }

    void destructionWaitsForTheJobs()
    {
        const QString path = picture("late.png");
        // Declared outside the cache's scope because callbacks may still run while the cache is
        // being destroyed, and atomic because two jobs may report at once.
        std::atomic<int> loaded{0};
        {
            ImageCache cache;
            cache.setLoadedCallback([&](const QString&) { ++loaded; });
            // Twenty requests for one path share a job, and late2.png adds another, so two
            // callbacks are expected. There is no waitForJobs() here: the destructor has to do the
            // waiting.
            for (int i = 0; i < 20; ++i)
                cache.get(path, QString::number(i));
            cache.get(picture("late2.png"), "b");
        } // the jobs end before the members go
        QCOMPARE(loaded.load(), 2);
    }

    void singletonIsOne() { QCOMPARE(&ImageCache::instance(), &ImageCache::instance()); }
};

VELQUOR_TEST_MAIN(TestImageCache)
#include "tst_imagecache.moc"
