// The picture downloader against the stand-in service: one transfer per
// key, failures kept and retried, at most 24 transfers at once, only web
// addresses, and the PNG files it writes.
#include "apihandler.h"
#include "claimedpicture.h"
#include "imagedownloader.h"
#include "imagefolder.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "tilewidth.h"
#include "vuzalistarea.h"
#include "warningrecorder.h"

#include <QFile>
#include <QImage>
#include <QDataStream>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>

class TestImageDownloader : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;

    QString url(const QString& name) const
    {
        return service.url().toString() + QStringLiteral("/images/pictures/") + name;
    }

    void script(const QString& name, int status, const QByteArray& bytes)
    {
        auto guard = state.lock();
        standin::VuzaListArea::Picture picture;
        picture.status = status;
        picture.bytes = bytes;
        state.area<standin::VuzaListArea>().pictures.insert(QStringLiteral("/images/pictures/") + name, picture);
    }

    int getsOf(const QString& name) const
    {
        int count = 0;
        for (const standin::RecordedRequest& request : service.requests()) {
            if (request.path == QStringLiteral("/images/pictures/") + name)
                ++count;
        }
        return count;
    }

    static DownloadedImageInfoList infosOf(const QSignalSpy& spy, int index)
    {
        return spy.at(index).at(2).value<DownloadedImageInfoList>();
    }

private slots:
    void initTestCase()
    {
        standin::registerVuzaListRoutes(service, state);
        QVERIFY(service.start());
        setNetworkAvailabilityCheck([] { return true; });
        TileWidth::setValue(200);
        registerDownloadedImageTypes();
    }

    void init()
    {
        service.clearFaults();
        service.clearRequests();
    }

    // A test that failed offline leaves the next one online.
    void cleanup() { setNetworkAvailabilityCheck([] { return true; }); }

    void oneTransferForOneKey()
    {
        script("one.bmp", 200, standin::solidBitmap(400, 100, 0x336699));
        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        QSignalSpy state(&downloader, &ImageDownloader::syncStateChanged);
        downloader.download("v1", url("one.bmp"), false);
        downloader.download("v1", url("one.bmp"), true);
        QCOMPARE(downloader.queuedCount(), 1);
        QCOMPARE(state.count(), 1);
        QVERIFY(finished.wait());
        QCOMPARE(getsOf("one.bmp"), 1);
        QCOMPARE(finished.first().at(0).toString(), QStringLiteral("v1"));
        QCOMPARE(finished.first().at(1).toString(), url("one.bmp"));
        // Saved as the transfer was started: the gallery copy only.
        const DownloadedImageInfoList infos = infosOf(finished, 0);
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos.first().variant, int(DownloadedImageInfo::ListCopy));
        QCOMPARE(infos.first().size.width(), 200);
        QVERIFY(infos.first().path.startsWith(ImageFolder::path() + "/"));
        QVERIFY(infos.first().path.endsWith(".png"));
        const QImage saved(infos.first().path, "PNG");
        QCOMPARE(saved.size(), infos.first().size);
        QCOMPARE(downloader.queuedCount(), 0);
        QTRY_COMPARE(state.count(), 2); // the last transfer ended
    }

    void originalAtItsOwnSize()
    {
        script("big.bmp", 200, standin::solidBitmap(800, 200, 0x102030));
        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        downloader.download("v2", url("big.bmp"), true);
        QVERIFY(finished.wait());
        const DownloadedImageInfoList infos = infosOf(finished, 0);
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos.at(0).variant, int(DownloadedImageInfo::ListCopy));
        QCOMPARE(infos.at(0).size.width(), 200);
        QCOMPARE(infos.at(1).variant, int(DownloadedImageInfo::Original));
        QCOMPARE(infos.at(1).size, QSize(800, 200));
        QCOMPARE(QImage(infos.at(1).path).size(), QSize(800, 200));
        QVERIFY(infos.at(0).path != infos.at(1).path);
    }

    void failuresAreRetried_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("500") << 500 << QByteArray("{}");
        QTest::newRow("503") << 503 << QByteArray("{}");
        QTest::newRow("undecodable") << 200 << QByteArray("these bytes are no picture");
        // A picture cut half-way (compressed, as most servers send it) is a
        // network error, never half a picture saved as whole.
        QTest::newRow("cut") << 200 << standin::solidBitmap(400, 100, 0x00FF00);
    }

    void failuresAreRetried()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, bytes);
        const QString name = QStringLiteral("retry-%1.bmp").arg(QTest::currentDataTag());
        script(name, status, bytes);
        const bool cut = QTest::currentDataTag() == QLatin1String("cut");
        if (cut) {
            standin::Fault fault;
            fault.cutHalfway = true;
            service.setFault("GET", "/images/pictures/" + name, fault);
        }
        ImageDownloader downloader;
        downloader.setRetryDelay(50);
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        if (status == 200 && !cut)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^Failed to load img from data: A picture of 26 "
                                                    "bytes cannot be read as a picture"));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Net error: "));
        downloader.download("v3", url(name), false);
        QTRY_COMPARE(getsOf(name), 1);
        QTRY_COMPARE(downloader.inFlight(), 0);
        QCOMPARE(downloader.queuedCount(), 1); // kept for the retry
        QCOMPARE(finished.count(), 0);
        service.clearFaults();
        script(name, 200, standin::solidBitmap(50, 50, 0xFF0000));
        QVERIFY(finished.wait());
        QVERIFY(getsOf(name) >= 2);
        QCOMPARE(downloader.queuedCount(), 0);
        QVERIFY(QFile::exists(infosOf(finished, 0).first().path));
    }

    // A picture that keeps failing is tried again and again, but only its
    // first failure is logged.
    void repeatedFailureIsLoggedOnce()
    {
        const QString name = QStringLiteral("always-failing.bmp");
        script(name, 500, QByteArray("{}"));
        WarningRecorder warnings;
        ImageDownloader downloader;
        downloader.setRetryDelay(20);
        downloader.download("v4", url(name), false);
        QTRY_VERIFY(getsOf(name) >= 4);
        QTRY_COMPARE(downloader.inFlight(), 0);
        QCOMPARE(downloader.queuedCount(), 1);
        QCOMPARE(warnings.count(name), 1);
        QCOMPARE(warnings.count("Net error: "), 1);
    }

    // A picture the service says it does not have is given up at once for
    // the run, with one log line and downloadGivenUp; asking again fetches
    // nothing and is answered with downloadGivenUp again.
    void missingPictureIsGivenUp_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("410") << 410;
    }

    void missingPictureIsGivenUp()
    {
        QFETCH(int, status);
        const QString name = QStringLiteral("missing-%1.bmp").arg(status);
        script(name, status, QByteArray("{}"));
        WarningRecorder warnings;
        ImageDownloader downloader;
        downloader.setRetryDelay(20);
        QSignalSpy givenUp(&downloader, &ImageDownloader::downloadGivenUp);
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        downloader.download("v5", url(name), true);
        QVERIFY(givenUp.wait());
        QCOMPARE(givenUp.first(), (QVariantList{QStringLiteral("v5"), url(name)}));
        QCOMPARE(downloader.queuedCount(), 0);
        QTRY_COMPARE(downloader.inFlight(), 0);
        downloader.download("v5", url(name), false);
        QCOMPARE(givenUp.count(), 2);
        QCOMPARE(downloader.queuedCount(), 0);
        QCOMPARE(downloader.inFlight(), 0);
        QCOMPARE(getsOf(name), 1);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(warnings.count(name), 1);
    }

    // Answers that are no usable picture are tried a few times, then the
    // picture is given up until the next start (downloadGivenUp), logged at
    // its first failure and when it is given up; asking for it again fetches
    // nothing.
    void unusableAnswersAreBounded()
    {
        const QString name = QStringLiteral("never-a-picture.bmp");
        script(name, 200, QByteArray("these bytes are no picture"));
        WarningRecorder warnings;
        ImageDownloader downloader;
        downloader.setRetryDelay(20);
        QSignalSpy givenUp(&downloader, &ImageDownloader::downloadGivenUp);
        downloader.download("v9", url(name), false);
        QTRY_COMPARE(downloader.queuedCount(), 0);
        QCOMPARE(getsOf(name), ImageDownloader::kMaxUnusableAnswers);
        QCOMPARE(givenUp.count(), 1);
        QCOMPARE(warnings.count("Failed to load img from data"), 1);
        QCOMPARE(warnings.count("cannot be used; it is not fetched again"), 1);
        downloader.download("v9", url(name), true);
        // Neither queued nor started: nothing can go out for it later.
        QCOMPARE(downloader.queuedCount(), 0);
        QCOMPARE(downloader.inFlight(), 0);
        QCOMPARE(getsOf(name), ImageDownloader::kMaxUnusableAnswers);
    }

    // A "picture" larger than the bound of pictures the program ships with
    // (16 MB) is abandoned while it arrives, each time it is asked for, and
    // given up like one that cannot be used: the service never gets to
    // send it whole.
    void picturePastItsBoundIsAbandoned()
    {
        const qint64 mb = 1024 * 1024;
        const QString name = QStringLiteral("huge.png");
        script(name, 200, QByteArray("x"));
        standin::Fault huge;
        huge.fillerBytes = 64 * mb;
        service.setFault("GET", "/images/pictures/huge.png", huge);
        const qint64 sentBefore = service.fillerBytesSent();
        WarningRecorder warnings;
        ImageDownloader downloader;
        downloader.setRetryDelay(20);
        QSignalSpy givenUp(&downloader, &ImageDownloader::downloadGivenUp);
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        downloader.download("v11", url(name), true);
        QVERIFY(givenUp.wait(60000));
        service.clearFaults();
        QCOMPARE(getsOf(name), ImageDownloader::kMaxUnusableAnswers);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(warnings.count("[Reply] The answer from 127.0.0.1 is larger than 16 MB"),
                 ImageDownloader::kMaxUnusableAnswers);
        const qint64 sent = service.fillerBytesSent() - sentBefore;
        QVERIFY2(sent < ImageDownloader::kMaxUnusableAnswers * 32 * mb, QByteArray::number(sent));
    }

    // A small picture that claims more pixels than a picture may have is
    // refused from its header, never decoded, and given up like one that
    // cannot be used, with the reason in the log.
    void pictureOfTooManyPixelsIsRefused()
    {
        const QByteArray png = claimedpicture::png(40000);
        const QString name = QStringLiteral("claims.png");
        script(name, 200, png);
        WarningRecorder warnings;
        ImageDownloader downloader;
        downloader.setRetryDelay(20);
        QSignalSpy givenUp(&downloader, &ImageDownloader::downloadGivenUp);
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        downloader.download("v12", url(name), true);
        QVERIFY(givenUp.wait(30000));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(getsOf(name), ImageDownloader::kMaxUnusableAnswers);
        QCOMPARE(warnings.count(
                     QStringLiteral("Failed to load img from data: A picture of %1 bytes is refused: it is "
                                    "40000 x 40000 pixels, more than the 50 million pixels a picture "
                                    "may have.")
                         .arg(png.size())),
                 1);
    }

    // A valid 64-byte picture of an extreme shape (1 x 11,184,811 pixels)
    // gives a gallery copy of at least one pixel on each side.
    void extremeShapeIsSaved()
    {
        const QByteArray bmp = QByteArray::fromHex(
            "424d40000000000000003e0000002800000001000000abaaaa00010008000100000002000000130b0000130b0000"
            "020000000000000000000000ffffff000001");
        QCOMPARE(QImage::fromData(bmp).size(), QSize(1, 11184811));
        const QString name = QStringLiteral("tall.bmp");
        script(name, 200, bmp);
        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        downloader.download("v10", url(name), false);
        QVERIFY(finished.wait(30000));
        const DownloadedImageInfo list = infosOf(finished, 0).first();
        QCOMPARE(QImage(list.path).size(), QSize(1, 300)); // the gallery copy is 300 pixels high
        QCOMPARE(getsOf(name), 1);
    }

    // The list of written pictures streams as Qt streams a list; a stored
    // count larger than what follows reads as an empty list instead of
    // reserving the count.
    void infoListStream()
    {
        const DownloadedImageInfoList infos{{QSize(300, 100), DownloadedImageInfo::ListCopy, "/a.png"},
                                            {QSize(900, 300), DownloadedImageInfo::Original, "/b.png"}};
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << QVariant::fromValue(infos);
        }
        QVariant back;
        QDataStream stored(bytes);
        stored >> back;
        QCOMPARE(back.value<DownloadedImageInfoList>(), infos);

        QByteArray damaged;
        {
            QDataStream out(&damaged, QIODevice::WriteOnly);
            out << quint32(0x7fffffff) << infos.first();
        }
        DownloadedImageInfoList read{infos.last()};
        QDataStream in(damaged);
        in >> read;
        QVERIFY(read.isEmpty());
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
    }

    void atMostTwentyFourAtOnce()
    {
        standin::Fault slow;
        slow.delayMs = 300;
        service.setFault("GET", "/images/{id}/{name}", slow);
        for (int i = 0; i < 30; ++i)
            script(QStringLiteral("many-%1.bmp").arg(i), 200, standin::solidBitmap(20, 20, 0x00FF00));
        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        int most = 0;
        connect(&downloader, &ImageDownloader::downloadFinished, this,
                [&] { most = std::max(most, downloader.inFlight() + 1); });
        for (int i = 0; i < 30; ++i)
            downloader.download(QStringLiteral("m%1").arg(i), url(QStringLiteral("many-%1.bmp").arg(i)), false);
        QCOMPARE(downloader.inFlight(), ImageDownloader::kMaxInFlight);
        QCOMPARE(downloader.queuedCount(), 30);
        // The rest go out as transfers end, without waiting for a retry.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 30, 20000);
        QVERIFY(most <= ImageDownloader::kMaxInFlight);
        QCOMPARE(service.requests("GET", "/images/{id}/{name}").size(), 30);
    }

    void onlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://127.0.0.1/x.png";
        QTest::newRow("relative") << "images/x.png";
        QTest::newRow("empty") << "";
    }

    void onlyWebAddresses()
    {
        QFETCH(QString, address);
        ImageDownloader downloader;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("only http and https"));
        downloader.download("v4", address, true);
        QCOMPARE(downloader.queuedCount(), 0);
        QCOMPARE(downloader.inFlight(), 0);
    }

    void offlineWaits()
    {
        script("offline.bmp", 200, standin::solidBitmap(30, 30, 0x0000FF));
        std::atomic<int> looks{0};
        setNetworkAvailabilityCheck([&looks] {
            ++looks;
            return false;
        });
        ImageDownloader downloader;
        downloader.setRetryDelay(50);
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        downloader.download("v5", url("offline.bmp"), false);
        QCOMPARE(downloader.inFlight(), 0);
        QCOMPARE(downloader.queuedCount(), 1);
        // It has looked at the network again and again, and sent nothing.
        const int first = looks;
        QTRY_VERIFY_WITH_TIMEOUT(looks >= first + 2, 10000);
        QCOMPARE(downloader.inFlight(), 0);
        QCOMPARE(downloader.queuedCount(), 1);
        QVERIFY(finished.isEmpty());
        QCOMPARE(getsOf("offline.bmp"), 0);
        setNetworkAvailabilityCheck([] { return true; });
        QVERIFY(finished.wait(5000));
    }

    // With nothing queued the downloader's thread is left asleep; a key
    // queued later (here while offline) is looked after again until it went.
    void idleOnlyWhileSomethingWaits()
    {
        script("first.bmp", 200, standin::solidBitmap(30, 30, 0x00FF00));
        script("later.bmp", 200, standin::solidBitmap(30, 30, 0xFF0000));
        ImageDownloader downloader;
        downloader.setRetryDelay(50);
        const auto timersRunning = [&downloader] {
            int running = 0;
            for (const QTimer* timer : downloader.findChildren<QTimer*>())
                running += timer->isActive() ? 1 : 0;
            return running;
        };
        QSignalSpy finished(&downloader, &ImageDownloader::downloadFinished);
        downloader.download("v6", url("first.bmp"), false);
        QVERIFY(finished.wait());
        QCOMPARE(downloader.queuedCount(), 0);
        QTRY_COMPARE(downloader.inFlight(), 0);
        QCOMPARE(timersRunning(), 0);

        std::atomic<int> looks{0};
        setNetworkAvailabilityCheck([&looks] {
            ++looks;
            return false;
        });
        downloader.download("v7", url("later.bmp"), false);
        QVERIFY(timersRunning() > 0);
        const int first = looks;
        QTRY_VERIFY_WITH_TIMEOUT(looks >= first + 2, 10000);
        setNetworkAvailabilityCheck([] { return true; });
        QVERIFY(finished.wait(5000));
        QCOMPARE(downloader.queuedCount(), 0);
        QCOMPARE(timersRunning(), 0);
    }
};

VELQUOR_TEST_MAIN(TestImageDownloader)
#include "tst_imagedownloader.moc"
