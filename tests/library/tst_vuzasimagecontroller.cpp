// The image index: what a vuza's arrival, replacement and removal do to it,
// when a picture is asked for, what download results fill in, the index
// file (round trip, other versions, damaged entries), the start-up clean-up,
// and one download end to end through the downloader thread.
#include "apihandler.h"
#include "filesizelimit.h"
#include "imagefolder.h"
#include "metatypes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "tilewidth.h"
#include "vuzalistarea.h"
#include "vuzasimagecontroller.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>

#include <thread>

namespace {

VelquorVuzaPtr vuza(const QString& id, const QString& imageUrl, const QString& renderedUrl)
{
    auto v = std::make_shared<VelquorVuza>(id, 200, 100);
    v->imageUrl = imageUrl;
    v->renderedImageUrl = renderedUrl;
    return v;
}

QString pngFile(const QString& name, const QSize& size = QSize(10, 10))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString path = ImageFolder::path() + "/" + name;
    image.save(path, "PNG");
    return path;
}

DownloadedImageInfo info(int variant, const QString& path, const QSize& size)
{
    DownloadedImageInfo i;
    i.variant = variant;
    i.path = path;
    i.size = size;
    return i;
}

// Gives the vuza "a" its gallery copy and original (its rendered picture not
// downloaded).
void downloadPicturesOfA(VuzasImageController& images, const QString& listed, const QString& original)
{
    images.requestImages(vuza("a", "http://h/a.png", "http://h/r.png"), QPixmap());
    images.onDownloadFinished("a", "http://h/a.png",
                              {info(0, listed, QSize(10, 10)), info(1, original, QSize(10, 10))});
}

// A picture no PNG encoder can squeeze much: its file is some megabytes.
QImage noise(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return image;
}

// Gives every file in the pictures' folder the time a file system whose
// clock ticks every `tick` ms, last at `origin`, would have given it: the
// last tick before its own time.
bool stampByTicks(const QDateTime& origin, int tick)
{
    QDirIterator files(ImageFolder::path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (files.hasNext()) {
        QFile file(files.next());
        const qint64 since = origin.msecsTo(files.fileInfo().lastModified());
        const qint64 ticks = since >= 0 ? since / tick : (since + 1) / tick - 1;
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(origin.addMSecs(ticks * tick), QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

} // namespace

VELQUOR_CHILD_CASE(capturedPictureUnderFileSizeLimit)
{
    const QStringList before = QDir(ImageFolder::path()).entryList(QDir::Files | QDir::Hidden);
    VuzasImageController images;
    CHILD_VERIFY(limitFileSize(64 * 1024));
    const QImage capture = noise(QSize(800, 600));
    images.requestImages(vuza("a", "http://h/a.png", QString()), QPixmap::fromImage(capture));
    const ImageRecord original = images.entry("a").original;
    CHILD_VERIFY(!original.isEmpty());
    CHILD_COMPARE(images.picture(original), capture);
    images.waitForLocalPictures();
    CHILD_VERIFY(images.entry("a").original.isEmpty());
    CHILD_COMPARE(QDir(ImageFolder::path()).entryList(QDir::Files | QDir::Hidden), before);
    QSignalSpy asked(&images, &VuzasImageController::downloadImage);
    CHILD_VERIFY(images.originalImage("a", "http://h/a.png", true).isEmpty());
    CHILD_COMPARE(asked.count(), 1);
    return 0;
}

VELQUOR_CHILD_CASE(saveLargeIndexUnderFileSizeLimit)
{
    VuzasImageController images;
    images.loadIndex();
    for (int i = 0; i < 300; ++i) {
        const QString id = QString::number(i);
        images.requestImages(vuza(id, "http://h/" + id + ".png", "http://h/r" + id + ".png"), QPixmap());
    }
    CHILD_VERIFY(limitFileSize(4096));
    images.saveIndex();
    return 0;
}

class TestVuzasImageController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setNetworkAvailabilityCheck([] { return true; }); }

    void init() { QFile::remove(VuzasImageController::indexPath()); }

    void downloadedImageInfoStream()
    {
        metatypes::registerValueTypes();
        QVERIFY(QMetaType::type("DownloadedImageInfoList") != QMetaType::UnknownType);
        const DownloadedImageInfo one = info(1, "/p/x.png", QSize(3, 4));
        QByteArray bytes;
        QDataStream written(&bytes, QIODevice::WriteOnly);
        written << one;
        QByteArray expected;
        QDataStream out(&expected, QIODevice::WriteOnly);
        out << QSize(3, 4) << qint32(1) << QString("/p/x.png");
        QCOMPARE(bytes, expected);
        // Through a variant, as settings and queued signals carry it.
        const DownloadedImageInfoList list{one, info(0, "/p/y.png", QSize(1, 2))};
        QByteArray streamed;
        QDataStream to(&streamed, QIODevice::WriteOnly);
        to << QVariant::fromValue(list);
        QVariant back;
        QDataStream from(streamed);
        from >> back;
        QCOMPARE(back.value<DownloadedImageInfoList>(), list);
    }

    // The captured picture is the original at once, from memory while its
    // file is written on the writer's thread; then from its file, whole
    // and the user's alone. Quitting right after a capture loses nothing.
    void capturedPictureIsTheOriginal()
    {
        const QImage capture = noise(QSize(1600, 900));
        QString path;
        {
            VuzasImageController images;
            images.requestImages(vuza("a", "http://h/a.png", "http://h/a-r.png"), QPixmap::fromImage(capture));
            const VuzaImageEntry entry = images.entry("a");
            QCOMPARE(entry.original.size, QSize(1600, 900));
            path = entry.original.path;
            QVERIFY(path.startsWith(ImageFolder::path() + "/"));
            QCOMPARE(images.picture(entry.original).convertToFormat(capture.format()), capture);
            QVERIFY(entry.list.isEmpty());
            QCOMPARE(entry.imageUrl, QStringLiteral("http://h/a.png"));
            QCOMPARE(entry.renderedUrl, QStringLiteral("http://h/a-r.png"));
            // The original is there; the gallery copy is still downloaded.
            QSignalSpy asked(&images, &VuzasImageController::downloadImage);
            QCOMPARE(images.originalImage("a", "http://h/a.png", false).size, QSize(1600, 900));
            QVERIFY(images.listImage("a", "http://h/a.png", true).isEmpty());
            QCOMPARE(asked.count(), 1);
            QCOMPARE(asked.first(), QVariantList({"a", "http://h/a.png", true}));

            images.waitForLocalPictures();
            QCOMPARE(QImage(path).convertToFormat(capture.format()), capture);
            QCOMPARE(images.picture(images.entry("a").original).convertToFormat(capture.format()), capture);
            QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());

            images.requestImages(vuza("b", "http://h/b.png", QString()), QPixmap::fromImage(capture));
            path = images.entry("b").original.path;
        }
        // "b" was still being written when the store went.
        QCOMPARE(QImage(path).convertToFormat(capture.format()), capture);
        QCOMPARE(QDir(ImageFolder::path()).entryList({"*.png*"}, QDir::Files | QDir::Hidden).filter(".png.").size(),
                 0);
    }

    // A disk that takes no more: the picture shown from memory stays the
    // view's, the record goes (the service's copy is downloaded when asked
    // for) and no file, whole or torn, is left.
    void capturedPictureNotWritten()
    {
        const ChildResult result = ChildProcess::run("capturedPictureUnderFileSizeLimit");
        QVERIFY2(result.exitCode == 0, result.output.constData());
        QVERIFY(result.output.contains("Failed to save image to file"));
    }

    void lookupRules()
    {
        VuzasImageController images;
        images.requestImages(vuza("a", "http://h/a.png", "http://h/r.png"), QPixmap());
        QSignalSpy asked(&images, &VuzasImageController::downloadImage);

        // Another address, an unknown vuza, an empty address: nothing.
        ImageRecord none = images.listImage("a", "http://h/other.png", true);
        QVERIFY(none.path.isEmpty());
        QVERIFY(!none.size.isValid());
        QVERIFY(images.listImage("zz", "http://h/a.png", true).isEmpty());
        QVERIFY(images.renderedImage("a", QString(), true).isEmpty());
        QCOMPARE(asked.count(), 0);

        // Each address is asked for once per run.
        images.listImage("a", "http://h/a.png", true);
        images.originalImage("a", "http://h/a.png", true);
        images.requestOriginalImage("a");
        QCOMPARE(asked.count(), 1);
        images.renderedImage("a", "http://h/r.png", true);
        images.requestRenderedImage("a");
        QCOMPARE(asked.count(), 2);
        QCOMPARE(asked.at(1), QVariantList({"a", "http://h/r.png", false}));
        images.renderedImage("a", "http://h/r.png", false);
        QCOMPARE(asked.count(), 2);
    }

    void downloadResults()
    {
        VuzasImageController images;
        images.requestImages(vuza("a", "http://h/a.png", "http://h/r.png"), QPixmap());
        QSignalSpy forList(&images, &VuzasImageController::imageForListDownloaded);
        QSignalSpy origin(&images, &VuzasImageController::imageOriginDownloaded);

        images.onDownloadFinished("a", "http://h/a.png",
                                  {info(0, "/p/list.png", QSize(200, 50)), info(1, "/p/orig.png", QSize(800, 200))});
        QCOMPARE(images.entry("a").list.path, QStringLiteral("/p/list.png"));
        QCOMPARE(images.entry("a").original.size, QSize(800, 200));
        QCOMPARE(forList.count(), 1);
        QCOMPARE(origin.count(), 1);
        QCOMPARE(origin.first(), QVariantList({"a", "http://h/a.png", "/p/orig.png"}));

        // The rendered picture: exactly one info, whatever its variant.
        images.onDownloadFinished("a", "http://h/r.png", {info(1, "/p/r.png", QSize(200, 40))});
        QCOMPARE(images.entry("a").rendered.path, QStringLiteral("/p/r.png"));
        QCOMPARE(forList.count(), 2);
        images.onDownloadFinished("a", "http://h/r.png",
                                  {info(0, "/p/r1.png", QSize(1, 1)), info(0, "/p/r2.png", QSize(1, 1))});
        QCOMPARE(images.entry("a").rendered.path, QStringLiteral("/p/r.png"));

        // A stale address or an unknown vuza is dropped.
        images.onDownloadFinished("a", "http://h/old.png", {info(0, "/p/old.png", QSize(1, 1))});
        images.onDownloadFinished("zz", "http://h/a.png", {info(0, "/p/zz.png", QSize(1, 1))});
        QCOMPARE(images.entry("a").list.path, QStringLiteral("/p/list.png"));
        QVERIFY(!images.contains("zz"));
        QCOMPARE(forList.count(), 2);
    }

    void replacedVuza()
    {
        VuzasImageController images;
        images.requestImages(vuza("a", "http://h/a.png", "http://h/r.png"), QPixmap());
        images.onDownloadFinished("a", "http://h/a.png",
                                  {info(0, "/p/l.png", QSize(2, 2)), info(1, "/p/o.png", QSize(4, 4))});
        images.onDownloadFinished("a", "http://h/r.png", {info(0, "/p/r.png", QSize(2, 2))});
        images.listImage("a", "http://h/a.png", true);

        // Same addresses, pictures present: everything stays.
        images.refreshImages(vuza("a", "http://h/a.png", "http://h/r.png"));
        QCOMPARE(images.entry("a").list.path, QStringLiteral("/p/l.png"));
        QCOMPARE(images.entry("a").rendered.path, QStringLiteral("/p/r.png"));
        QVERIFY(images.entry("a").imageRequested);

        // A new rendering: only the rendered picture goes.
        images.refreshImages(vuza("a", "http://h/a.png", "http://h/r2.png"));
        QVERIFY(images.entry("a").rendered.isEmpty());
        QCOMPARE(images.entry("a").renderedUrl, QStringLiteral("http://h/r2.png"));
        QCOMPARE(images.entry("a").list.path, QStringLiteral("/p/l.png"));

        // A new picture: gallery copy and original go and may be asked for again.
        images.requestImages(vuza("a", "http://h/a2.png", "http://h/r2.png"), QPixmap());
        QVERIFY(images.entry("a").list.isEmpty());
        QVERIFY(images.entry("a").original.isEmpty());
        QVERIFY(!images.entry("a").imageRequested);
        QCOMPARE(images.entry("a").imageUrl, QStringLiteral("http://h/a2.png"));

        images.removeImages("a");
        QVERIFY(!images.contains("a"));
    }

    void indexRoundTrip()
    {
        {
            VuzasImageController images;
            images.requestImages(vuza("a", "http://h/a.png", "http://h/r.png"), QPixmap());
            images.requestImages(vuza("b", "http://h/b.png", QString()), QPixmap());
            images.onDownloadFinished("a", "http://h/a.png",
                                      {info(0, "/p/l.png", QSize(2, 3)), info(1, "/p/o.png", QSize(4, 5))});
            images.onDownloadFinished("a", "http://h/r.png", {info(0, "/p/r.png", QSize(6, 7))});
            images.listImage("b", "http://h/b.png", true);
            images.saveIndex();
        }
        VuzasImageController images;
        images.loadIndex();
        QCOMPARE(images.size(), 2);
        const VuzaImageEntry a = images.entry("a");
        QCOMPARE(a.list.path, QStringLiteral("/p/l.png"));
        QCOMPARE(a.list.size, QSize(2, 3));
        QCOMPARE(a.original.path, QStringLiteral("/p/o.png"));
        QCOMPARE(a.original.size, QSize(4, 5));
        QCOMPARE(a.rendered.path, QStringLiteral("/p/r.png"));
        QCOMPARE(a.rendered.size, QSize(6, 7));
        QCOMPARE(a.imageUrl, QStringLiteral("http://h/a.png"));
        QCOMPARE(a.renderedUrl, QStringLiteral("http://h/r.png"));
        // Request flags are not kept.
        QVERIFY(!images.entry("b").imageRequested);
    }

    void otherIndexVersion()
    {
        QFile file(VuzasImageController::indexPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream(&file) << qint32(2) << QString("a");
        file.close();
        VuzasImageController images;
        images.requestImages(vuza("x", "http://h/x.png", QString()), QPixmap());
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Images list file version mismatch. File version: 2 "));
        images.loadIndex();
        QCOMPARE(images.size(), 0);
        images.saveIndex();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(4), QByteArray::fromHex("00000001"));
    }

    void failedWriteKeepsOldIndex()
    {
        // A small index is saved; a child process whose files may not grow
        // past 4 KiB saves a large one and fails midway: the old file stays
        // whole and no temporary file is left beside it.
        {
            VuzasImageController images;
            images.requestImages(vuza("a", "http://h/a.png", QString()), QPixmap());
            images.saveIndex();
        }
        QFile file(VuzasImageController::indexPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(!before.isEmpty() && before.size() < 4096);

        const ChildResult result = ChildProcess::run("saveLargeIndexUnderFileSizeLimit");
        QVERIFY2(result.exitCode == 0, result.output.constData());
        QVERIFY(result.output.contains("Can't write images list to disk"));

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        const QDir state = QFileInfo(file.fileName()).dir();
        QCOMPARE(state.entryList({"images.dat*"}, QDir::Files | QDir::Hidden), QStringList{"images.dat"});
    }

    void damagedIndexKeepsWholeEntries()
    {
        {
            VuzasImageController images;
            images.requestImages(vuza("a", "http://h/a.png", "http://h/r.png"), QPixmap());
            images.requestImages(vuza("b", "http://h/b.png", "http://h/rb.png"), QPixmap());
            images.saveIndex();
        }
        QFile file(VuzasImageController::indexPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        for (int cut = whole.size() - 1; cut >= 4; --cut) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(whole.left(cut));
            file.close();
            VuzasImageController images;
            images.loadIndex();
            // Whatever came back is whole: one or no entry, never a torn one.
            QVERIFY2(images.size() <= 1, qPrintable(QString::number(cut)));
            for (const QString id : {"a", "b"}) {
                if (images.contains(id))
                    QCOMPARE(images.entry(id).imageUrl, QStringLiteral("http://h/%1.png").arg(id));
            }
        }
    }

    void cleanUpAtStart()
    {
        const QString listed = pngFile("listed.png");
        const QString orphan = pngFile("orphan.png");
        const QString gone = ImageFolder::path() + "/gone.png";
        QFile other(ImageFolder::path() + "/notes.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        pngFile("../outside.png");
        QVERIFY(QFile::link(listed, ImageFolder::path() + "/link.png"));
        {
            VuzasImageController images;
            downloadPicturesOfA(images, listed, gone);
            images.saveIndex();
        }
        VuzasImageController images;
        images.load();
        QVERIFY(QFile::exists(listed));
        QVERIFY(!QFile::exists(orphan));
        QVERIFY(QFile::exists(other.fileName()));
        QVERIFY(QFileInfo(ImageFolder::path() + "/link.png").isSymLink());
        QVERIFY(QFile::exists(ImageFolder::path() + "/../outside.png"));
        QCOMPARE(images.entry("a").list.path, listed);
        QVERIFY(images.entry("a").original.isEmpty());
        QCOMPARE(images.entry("a").original.size, QSize(0, 0));
    }

    // The store offers each vuza of its file to the index after a start:
    // one offered as the index holds it (its rendered picture not on disk)
    // leaves nothing to save, so the index file is not written again.
    void vuzaOfferedAsHeldLeavesNothingToSave()
    {
        const QString listed = pngFile("held-list.png");
        const QString original = pngFile("held-original.png");
        {
            VuzasImageController images;
            downloadPicturesOfA(images, listed, original);
            images.saveIndex();
        }
        VuzasImageController images;
        std::function<void()> load = images.takeLoadJob();
        load();
        QTRY_VERIFY(!images.isLoading());
        QVERIFY(!images.takeSaveJob());
        images.requestImages(vuza("a", "http://h/a.png", "http://h/r.png"), QPixmap());
        QVERIFY(!images.takeSaveJob());
        QCOMPARE(images.entry("a").list.path, listed);
    }

    // The load as the store runs it, on its file thread: what a run does to
    // the index while the file is read (a capture, a removal, a download)
    // is laid over the file's entries, and the folder's sweep leaves alone
    // the pictures written since the load was asked for, also where the file
    // system stamps files from a clock that ticks once a second (as ext3 does):
    // its last tick just before the load was asked for, what is written
    // until the next carries an earlier time than the system clock gave.
    void loadOnTheFileThreadKeepsWhatCameMeanwhile_data()
    {
        QTest::addColumn<int>("tick");
        QTest::newRow("fine stamps") << 0;
        QTest::newRow("whole-second stamps") << 1000;
    }

    void loadOnTheFileThreadKeepsWhatCameMeanwhile()
    {
        QFETCH(int, tick);
        const QString listed = pngFile("listed.png");
        const QString original = pngFile("original.png");
        const QString removedList = pngFile("removed.png");
        const QString orphan = pngFile("orphan.png");
        {
            // Left by an earlier run.
            QFile old(orphan);
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                    QFileDevice::FileModificationTime));
        }
        {
            VuzasImageController images;
            downloadPicturesOfA(images, listed, original);
            images.requestImages(vuza("gone", "http://h/g.png", QString()), QPixmap());
            images.onDownloadFinished("gone", "http://h/g.png", {info(0, removedList, QSize(10, 10))});
            images.saveIndex();
        }
        VuzasImageController images;
        const QDateTime asked = QDateTime::currentDateTimeUtc();
        std::function<void()> load = images.takeLoadJob();
        std::function<void()> sweep = images.takeSweepJob();
        QVERIFY(images.isLoading());
        // Meanwhile: a capture with its picture, the file's "a" arriving
        // again with a rendered picture downloaded, and "gone" removed.
        QImage captured(20, 10, QImage::Format_RGB32);
        captured.fill(Qt::red);
        images.requestImages(vuza("made", "http://h/m.png", QString()), QPixmap::fromImage(captured));
        images.waitForLocalPictures();
        const QString rendered = pngFile("rendered.png");
        images.requestImages(vuza("a", "http://h/a.png", "http://h/r.png"), QPixmap());
        images.onDownloadFinished("a", "http://h/r.png", {info(0, rendered, QSize(10, 10))});
        images.removeImages("gone");
        if (tick)
            QVERIFY(stampByTicks(asked.addMSecs(-1), tick));

        std::thread fileThread([&] {
            load();
            sweep();
        });
        fileThread.join();
        QTRY_VERIFY(!images.isLoading());

        QCOMPARE(images.entry("a").list.path, listed);
        QCOMPARE(images.entry("a").original.path, original);
        QCOMPARE(images.entry("a").rendered.path, rendered);
        QVERIFY(QFile::exists(images.entry("made").original.path));
        QVERIFY(!images.contains("gone"));
        QVERIFY(QFile::exists(listed) && QFile::exists(rendered));
        QVERIFY(!QFile::exists(orphan));
        // Nothing the index names went; the file is the merged index.
        std::function<void()> save = images.takeSaveJob();
        QVERIFY(save);
        save();
        VuzasImageController reread;
        reread.loadIndex();
        QCOMPARE(reread.entry("a").rendered.path, rendered);
        QCOMPARE(reread.entry("a").list.path, listed);
        QVERIFY(!reread.entry("made").original.isEmpty());
        QVERIFY(!reread.contains("gone"));
    }

    // A sign-out while the file is read: the file's entries do not come back.
    void loadDroppedByAClear()
    {
        const QString listed = pngFile("listed.png");
        {
            VuzasImageController images;
            images.requestImages(vuza("a", "http://h/a.png", QString()), QPixmap());
            images.onDownloadFinished("a", "http://h/a.png", {info(0, listed, QSize(10, 10))});
            images.saveIndex();
        }
        VuzasImageController images;
        std::function<void()> load = images.takeLoadJob();
        images.clear();
        QVERIFY(!images.isLoading());
        load();
        QCoreApplication::processEvents();
        QVERIFY(!images.contains("a"));
    }

    void downloadEndToEnd()
    {
        standin::ServiceState state;
        standin::StandinService service;
        standin::registerVuzaListRoutes(service, state);
        QVERIFY(service.start());
        {
            auto guard = state.lock();
            standin::VuzaListArea::Picture picture;
            picture.bytes = standin::solidBitmap(600, 150, 0x445566);
            state.area<standin::VuzaListArea>().pictures.insert("/images/e2e/original.bmp", picture);
        }
        TileWidth::setValue(300);
        const QString url = service.url().toString() + "/images/e2e/original.bmp";
        VuzasImageController images;
        images.requestImages(vuza("e2e", url, QString()), QPixmap());
        QSignalSpy origin(&images, &VuzasImageController::imageOriginDownloaded);
        QSignalSpy forList(&images, &VuzasImageController::imageForListDownloaded);
        QVERIFY(images.originalImage("e2e", url, true).isEmpty());
        QVERIFY(origin.wait());
        QCOMPARE(forList.count(), 1);
        QCOMPARE(images.listImage("e2e", url, false).size.width(), 300);
        QCOMPARE(images.originalImage("e2e", url, false).size, QSize(600, 150));
        QCOMPARE(origin.first().at(2).toString(), images.entry("e2e").original.path);
        QCOMPARE(service.requests("GET", "/images/{id}/{name}").size(), 1);
    }

    // A picture the service does not have (its vuza kept from a run of a
    // service that has it no more) is given up for the run: the index says
    // so and tells its views, while the address stays; a new address is
    // asked for again.
    void missingPictureIsGivenUp()
    {
        standin::ServiceState state;
        standin::StandinService service;
        standin::registerVuzaListRoutes(service, state);
        QVERIFY(service.start());
        const QString gone = service.url().toString() + "/images/gone/original.bmp";
        VuzasImageController images;
        images.setRetryDelay(20);
        images.requestImages(vuza("gone", gone, QString()), QPixmap());
        QSignalSpy givenUp(&images, &VuzasImageController::imageGivenUp);
        QVERIFY(!images.isGivenUp("gone", gone));
        QVERIFY(images.originalImage("gone", gone, true).isEmpty());
        QVERIFY(givenUp.wait());
        QCOMPARE(givenUp.first(), (QVariantList{QStringLiteral("gone"), gone}));
        QVERIFY(images.isGivenUp("gone", gone));
        QVERIFY(!images.isGivenUp("gone", gone + "?other"));
        QVERIFY(!images.isGivenUp("other", gone));
        // A newer copy of the vuza with the same address: still given up.
        images.refreshImages(vuza("gone", gone, QString()));
        QVERIFY(images.isGivenUp("gone", gone));
        // At a new address it is asked for again.
        {
            auto guard = state.lock();
            standin::VuzaListArea::Picture picture;
            picture.bytes = standin::solidBitmap(40, 20, 0x445566);
            state.area<standin::VuzaListArea>().pictures.insert("/images/gone/moved.bmp", picture);
        }
        const QString moved = service.url().toString() + "/images/gone/moved.bmp";
        images.refreshImages(vuza("gone", moved, QString()));
        QVERIFY(!images.isGivenUp("gone", moved));
        QSignalSpy origin(&images, &VuzasImageController::imageOriginDownloaded);
        QVERIFY(images.originalImage("gone", moved, true).isEmpty());
        QVERIFY(origin.wait());
        QCOMPARE(givenUp.count(), 1);
        QCOMPARE(service.requests("GET", "/images/{id}/{name}").size(), 2);
    }
};

VELQUOR_TEST_MAIN(TestVuzasImageController)
#include "tst_vuzasimagecontroller.moc"
