// Peak resident memory and time while the picture downloader takes a small
// picture that claims huge dimensions: 1-bit PNGs of 40000 x 40000,
// 20000 x 20000 and 10000 x 10000 pixels (a few hundred kilobytes at
// most), a 66-byte BMP of 1 x 11,184,811 pixels, and for comparison an
// ordinary 4000 x 3000 JPEG; each asked for as an original (kept at its own
// size) as a tile's first view of a vuza asks for it. Each case runs in a fresh
// process of its own against the stand-in in that process; it reports the
// resident memory when idle, the peak while the picture was fetched,
// decoded and saved (VmHWM), and how long that took.
//
// Run: build-<name>/bench/bench_galleryhostilepictures
#include "benchfigures.h"
#include "claimedpicture.h"
#include "imagedownloader.h"
#include "peakresident.h"
#include "standinsession.h"
#include "testmain.h"
#include "tilewidth.h"
#include "vuzalistarea.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

#include <zlib.h>

namespace {


// A valid white 1-bit greyscale PNG of side x side pixels, compressed a
// row at a time: the rows are never held whole.
QByteArray whitePng(int side)
{
    QByteArray row = claimedpicture::whiteRow(side);
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    QByteArray packed;
    char out[65536];
    for (int y = 0; y < side; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = uInt(row.size());
        const int flush = y == side - 1 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof(out);
            deflate(&stream, flush);
            packed.append(out, int(sizeof(out) - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return claimedpicture::pngOfPackedRows(side, packed);
}

QByteArray tallBmp()
{
    return QByteArray::fromHex(
        "424d40000000000000003e0000002800000001000000abaaaa00010008000100000002000000130b0000"
        "130b0000020000000000000000000000ffffff000001");
}

QByteArray photoJpeg()
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x * y) % 256);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 85);
    return bytes;
}

int measure(const QByteArray& picture, const char* type)
{
    standin::ServiceState state;
    standin::StandinService service;
    standin::registerVuzaListRoutes(service, state);
    if (!service.start())
        return 2;
    {
        auto guard = state.lock();
        state.area<standin::VuzaListArea>().pictures.insert(
            QStringLiteral("/images/big/original"), standin::VuzaListArea::Picture{200, picture, type});
    }
    setNetworkAvailabilityCheck([] { return true; });
    TileWidth::setValue(300);
    QThread thread;
    auto* downloader = new ImageDownloader;
    downloader->setRetryDelay(600000);
    downloader->moveToThread(&thread);
    thread.start();
    QSignalSpy syncState(downloader, &ImageDownloader::syncStateChanged);
    QSignalSpy finished(downloader, &ImageDownloader::downloadFinished);
    QCoreApplication::processEvents();
    peakresident::reset();
    const qint64 idle = qint64(peakresident::residentMb());
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(
        downloader, "download", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("big")),
        Q_ARG(QString, service.url().toString() + QStringLiteral("/images/big/original")), Q_ARG(bool, true));
    // Started, then ended: the downloader says so as it goes idle.
    const bool ended = syncState.wait(600000) && (syncState.count() >= 2 || syncState.wait(600000));
    const qint64 elapsed = clock.elapsed();
    downloader->deleteLater();
    thread.quit();
    thread.wait();
    if (!ended)
        return 3;
    printf("FIGURES idle=%lld peak=%lld ms=%lld saved=%d bytes=%d\n", idle, qint64(peakresident::peakMb()), elapsed,
           finished.isEmpty() ? 0 : 1, int(picture.size()));
    fflush(stdout);
    return 0;
}

} // namespace

VELQUOR_CHILD_CASE(png40000)
{
    return measure(whitePng(40000), "image/png");
}
VELQUOR_CHILD_CASE(png20000)
{
    return measure(whitePng(20000), "image/png");
}
VELQUOR_CHILD_CASE(png10000)
{
    return measure(whitePng(10000), "image/png");
}
VELQUOR_CHILD_CASE(tallBmp)
{
    return measure(tallBmp(), "image/bmp");
}
VELQUOR_CHILD_CASE(photoJpeg)
{
    return measure(photoJpeg(), "image/jpeg");
}

class BenchGalleryHostilePictures : public QObject
{
    Q_OBJECT

private slots:
    void peakAndTime_data()
    {
        QTest::addColumn<QString>("childCase");
        QTest::newRow("1-bit PNG of 40000 x 40000") << "png40000";
        QTest::newRow("1-bit PNG of 20000 x 20000") << "png20000";
        QTest::newRow("1-bit PNG of 10000 x 10000") << "png10000";
        QTest::newRow("BMP of 1 x 11,184,811") << "tallBmp";
        QTest::newRow("JPEG photo of 4000 x 3000") << "photoJpeg";
    }

    void peakAndTime()
    {
        QFETCH(QString, childCase);
        const ChildResult result =
            ChildProcess::run(childCase, QProcessEnvironment::systemEnvironment(), 900000);
        QCOMPARE(result.exitCode, 0);
        const QRegularExpression figures(
            QStringLiteral("FIGURES idle=(\\d+) peak=(\\d+) ms=(\\d+) saved=(\\d) bytes=(\\d+)"));
        const QRegularExpressionMatch match = figures.match(QString::fromLatin1(result.output));
        QVERIFY2(match.hasMatch(), result.output.constData());
        const qint64 idle = match.captured(1).toLongLong();
        const qint64 peak = match.captured(2).toLongLong();
        qInfo().noquote() << QStringLiteral("%1 (%2 bytes): peak +%3 MB (idle %4 MB), %5 ms, %6; load %7")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(match.captured(5))
                                 .arg(peak - idle)
                                 .arg(idle)
                                 .arg(match.captured(3))
                                 .arg(match.captured(4) == QLatin1String("1") ? QStringLiteral("saved")
                                                                              : QStringLiteral("refused"))
                                 .arg(benchfigures::loadAverage());
    }
};

VELQUOR_TEST_MAIN(BenchGalleryHostilePictures)
#include "bench_galleryhostilepictures.moc"
