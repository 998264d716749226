// The off-screen renderer: tiles and job handling on a fake page, real
// pictures on the result editor page.
#include "testmain.h"

#include "childprocess.h"
#include "pagescript.h"
#include "processtree.h"

#include "editorpage.h"
#include "imagecreator.h"
#include "imageutils.h"
#include "webviewwrapper.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

const QUrl kFakePage(QStringLiteral("qrc:/fakeimage/editor.html"));


// Black text on white, 12 pt at 96 dpi.
Preset opaquePreset()
{
    Preset preset(QStringLiteral("test"), ImageFormat::Png, 12, 96, 0, 1, QString());
    return preset;
}

ImageRenderJob job(const QString& text, bool markdown, const Preset& preset, bool noMargin = false)
{
    ImageRenderJob j;
    j.text = text;
    j.markdown = markdown;
    j.noMargin = noMargin;
    j.preset = preset;
    return j;
}

// The bounding box of the pixels that differ from the colour (alpha included).
QRect contentBox(const QImage& image, QRgb background)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

struct Renderer
{
    std::unique_ptr<QWidget> parent{new QWidget};
    ImageCreator* creator = nullptr;
    std::unique_ptr<ImageCreator> owner;

    explicit Renderer(const QUrl& page)
    {
        parent->resize(400, 300);
        parent->show();
        owner.reset(new ImageCreator(page, parent.get()));
        creator = owner.get();
    }

    QWebEngineView* view() const { return creator->pictureView(); }

    bool load()
    {
        if (creator->bridge()->isLoaded())
            return true;
        QSignalSpy spy(creator->bridge(), &WebViewWrapper::loadFinished);
        creator->loadPage();
        return spy.wait(30000);
    }
};

// Renders run one after another: a job started now ends after whatever the
// creator still had to deliver. True when the next picture to come is that
// job's (37 pixels wide), and no other came before it.
bool markerComesNext(Renderer& r, QSignalSpy& ready)
{
    const int before = ready.count();
    if (!r.creator->createImage(job(QStringLiteral("size:37x11"), true, opaquePreset(), true)))
        return false;
    if (!QTest::qWaitFor([&] { return ready.count() > before; }, 30000))
        return false;
    const QImage image = ready.at(before).at(0).value<QImage>();
    return ready.count() == before + 1 && !image.isNull()
           && qAbs(contentBox(image, qRgb(255, 255, 255)).width() - 37) <= 2;
}

} // namespace

// Each tile is taken once the view's frame shows the mark along its bottom
// edge (nothing lies over it there), and the page lays the result out at
// the width the view is given for the job: a structure keeps its size and
// a paragraph runs the view's width, on the first job of a page that loaded
// while the window was hidden (its view 100 pixels wide before) and on the
// next.
VELQUOR_CHILD_CASE(picturesAtAFractionalScale)
{
    const int fontPixels = static_cast<int>(Preset().dpi / 96.0 * Preset().fontSize * 0.95);
    const QList<QPair<QString, int>> cases = {
        // Drawn 320 x 220 at 16 pixels, the structure's bonds span most of it;
        // with its name above it, the picture takes two rows of tiles, the
        // first of them as high as a tile goes.
        {QStringLiteral("Aspirin:\n\n```smiles\nCC(=O)Oc1ccccc1C(=O)O\n```"), fontPixels * 10},
        {QStringLiteral("Every word of this sentence goes on a line of its own when the page lays it out at "
                        "the width the view had before."),
         fontPixels * 20},
    };
    for (const auto& c : cases) {
        // As in a window that starts hidden in the tray: the page loads
        // unseen, and the window shows before the first picture.
        Renderer r(utils::editorPageUrl());
        r.parent->hide();
        CHILD_VERIFY(r.load());
        r.parent->show();
        CHILD_VERIFY(QTest::qWaitForWindowExposed(r.parent.get()));
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        for (int round = 1; round <= 2; ++round) {
            CHILD_VERIFY(r.creator->createImage(job(c.first, true, Preset())));
            CHILD_VERIFY(ready.wait(60000));
            const QImage image = ready.last().at(0).value<QImage>().convertToFormat(QImage::Format_ARGB32);
            fprintf(stderr, "%s, round %d: %d x %d\n", qPrintable(c.first.left(20)), round, image.width(),
                    image.height());
            CHILD_VERIFY(!image.isNull());
            CHILD_VERIFY(contentBox(image, image.pixel(0, 0)).width() >= c.second);
        }
    }
    return 0;
}

// Every process of the web engine killed (the renderer, and the processes
// that start renderers): once the page is told that no renderer can start,
// the picture on its way ends with a null image, the one asked behind it
// goes with it, and no job is taken from then on.
VELQUOR_CHILD_CASE(engineProcessesKilled)
{
    Renderer r(kFakePage);
    CHILD_VERIFY(r.load());
    QSignalSpy ready(r.creator, &ImageCreator::imageReady);
    CHILD_VERIFY(r.creator->createImage(job(QStringLiteral("size:1500x40"), true, opaquePreset(), true)));
    const QList<qint64> engine = processtree::processTree(getpid()).mid(1);
    CHILD_VERIFY(!engine.isEmpty());
    for (qint64 process : engine)
        ::kill(pid_t(process), SIGKILL);
    CHILD_VERIFY(r.creator->createImage(job(QStringLiteral("size:300x30"), true, opaquePreset(), true)));
    CHILD_VERIFY(ready.wait(30000));
    CHILD_VERIFY(ready.first().first().value<QImage>().isNull());
    CHILD_VERIFY(!r.creator->canDraw());
    CHILD_VERIFY(!r.creator->createImage(job(QStringLiteral("size:60x30"), true, opaquePreset(), true)));
    return 0;
}

class TestImageCreator : public QObject
{
    Q_OBJECT

private slots:
    // The view is a window of its own, shown but never on screen: it goes
    // on giving frames whatever becomes of the window it draws for (hidden
    // to the tray, another page shown in it, gone), and showing it leaves
    // that window's native window unmade until that window shows.
    void viewIsAWindowNeverOnScreen()
    {
        auto parent = std::make_unique<QWidget>();
        ImageCreator creator(kFakePage, parent.get());
        QWebEngineView* view = creator.pictureView();
        QVERIFY(view);
        QVERIFY(view->isWindow());
        QVERIFY(view->isVisible());
        QVERIFY(view->testAttribute(Qt::WA_DontShowOnScreen));
        QVERIFY(!parent->testAttribute(Qt::WA_WState_Created));
        QVERIFY(!parent->isAncestorOf(view));
        parent->show();
        parent->hide();
        QVERIFY(view->isVisible());
    }

    void parentGoneBeforeTheRenderer()
    {
        Renderer r(kFakePage);
        QVERIFY(r.load());
        r.parent.reset();
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:10x10"), true, opaquePreset())));
        // The picture does not need the window it was drawn for.
        QVERIFY(ready.wait(30000));
        QVERIFY(!ready.first().first().value<QImage>().isNull());
    }

    void emptyTextIsNoJob()
    {
        Renderer r(kFakePage);
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(!r.creator->createImage(job(QString(), true, Preset())));
        QVERIFY(r.load());
        QVERIFY(markerComesNext(r, ready));
    }

    void largeResultsAreCopiedInTiles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("positions");

        QTest::newRow("three columns")
            << "size:2459x500"
            << QVariantList{QVariantList{0, 0, 2499}, QVariantList{-833, 0, 2499}, QVariantList{-1666, 0, 2499}};
        QTest::newRow("three rows")
            << "size:800x2500"
            << QVariantList{QVariantList{0, 0, 842}, QVariantList{0, -1000, 842}, QVariantList{0, -2000, 842}};
        QTest::newRow("one tile") << "size:100x40" << QVariantList{QVariant(QVariantList{0, 0, 142})};
    }

    void largeResultsAreCopiedInTiles()
    {
        QFETCH(QString, text);
        QFETCH(QVariantList, positions);
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(r.creator->createImage(job(text, true, opaquePreset(), true)));
        QVERIFY(ready.wait(30000));
        const QImage image = ready.at(0).at(0).value<QImage>();
        QVERIFY(!image.isNull());

        QVariantList seen;
        for (const QVariant& p : evaluate(r.view(), QStringLiteral("window.positions")).toList()) {
            QVariantList ints;
            for (const QVariant& v : p.toList())
                ints << v.toInt();
            seen << QVariant(ints);
        }
        QCOMPARE(seen, positions);
    }

    // Below where the page tells that anything is drawn nothing is copied,
    // and the picture is the one the whole page gives, with the blank cut
    // by an odd number of rows as by an even one (the trim looks at every
    // second row).
    void blankBelowTheDrawingIsLeftOut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("even blank") << "size:300x1500 drawn:700";
        QTest::newRow("odd blank") << "size:300x1501 drawn:700";
    }

    void blankBelowTheDrawingIsLeftOut()
    {
        QFETCH(QString, text);
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        const auto tileRows = [&] {
            return evaluate(r.view(), QStringLiteral("window.positions.splice(0).length")).toInt();
        };
        QVERIFY(r.creator->createImage(job(text + QStringLiteral(" untold"), true, opaquePreset())));
        QVERIFY(ready.wait(30000));
        QCOMPARE(tileRows(), 2);
        QVERIFY(r.creator->createImage(job(text, true, opaquePreset())));
        QVERIFY(ready.wait(30000));
        QCOMPARE(tileRows(), 1);

        const QImage whole = ready.at(0).at(0).value<QImage>().convertToFormat(QImage::Format_ARGB32);
        const QImage told = ready.at(1).at(0).value<QImage>().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!whole.isNull());
        QCOMPARE(told.size(), whole.size());
        QCOMPARE(told, whole);
    }

    // The page is slow to paint after each move: every tile is still copied
    // from the frame that shows the page in that tile's place, so the
    // picture runs from red to blue across the tiles.
    void tilesWaitForTheirFrame()
    {
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:2459x100 gradient slowpaint"), true, opaquePreset(), true)));
        QVERIFY(ready.wait(60000));
        const QImage image = ready.at(0).at(0).value<QImage>();
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 2400);
        const int y = image.height() / 2;
        int previousRed = 256;
        for (int x : {40, 800, 870, 1600, 1700, 2400}) {
            const int red = image.pixelColor(x, y).red();
            QVERIFY2(red < previousRed, qPrintable(QStringLiteral("red %1 at x %2 after %3").arg(red).arg(x).arg(previousRed)));
            previousRed = red;
        }
    }

    // The page loads when asked to, or at the first picture: no picture
    // waits for a page nobody loaded.
    void firstPictureLoadsThePage()
    {
        Renderer r(kFakePage);
        QVERIFY(!r.creator->bridge()->isLoaded());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:60x30"), true, opaquePreset())));
        QVERIFY(ready.wait(30000));
        QVERIFY(!ready.at(0).at(0).value<QImage>().isNull());
        QVERIFY(r.creator->bridge()->isLoaded());
    }

    // The clipboard takes a picture as PNG: the bytes of the picture handed
    // out are encoded once, after it (off the GUI thread), also for one
    // drawn ahead of its ask; another image is encoded when asked.
    void picturesComeWithTheirPng_data()
    {
        QTest::addColumn<bool>("drawnAhead");
        QTest::newRow("asked") << false;
        QTest::newRow("drawn ahead, then asked") << true;
    }

    void picturesComeWithTheirPng()
    {
        QFETCH(bool, drawnAhead);
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        const ImageRenderJob picture = job(QStringLiteral("size:120x40"), true, opaquePreset());
        if (drawnAhead) {
            r.creator->prepareImage(picture);
            QVERIFY(QTest::qWaitFor([&] { return !r.creator->isDrawing(); }, 30000));
            QCOMPARE(ready.count(), 0);
        }
        QVERIFY(r.creator->createImage(picture));
        QVERIFY(ready.wait(30000));
        const QImage image = ready.at(0).at(0).value<QImage>();
        QVERIFY(!image.isNull());

        const QByteArray& png = r.creator->pngBytes(image).get();
        QVERIFY(png.constData() == r.creator->pngBytes(image).get().constData());
        QImage read;
        QVERIFY(read.loadFromData(png, "PNG"));
        QCOMPARE(read.convertToFormat(image.format()), image);
        QCOMPARE(read.dotsPerMeterX(), image.dotsPerMeterX());

        const QImage other = image.copy();
        QCOMPARE(r.creator->pngBytes(other).get(), png);
        QVERIFY(r.creator->pngBytes(other).get().constData() != r.creator->pngBytes(other).get().constData());
    }

    void failedRenderGivesANullImage()
    {
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Invalid size of result")));
        QVERIFY(r.creator->createImage(job(QStringLiteral("fail"), true, opaquePreset())));
        QVERIFY(ready.wait(30000));
        QVERIFY(ready.at(0).at(0).value<QImage>().isNull());
        QVERIFY(!r.creator->isCancelled());
        // Usable afterwards.
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:60x30"), true, opaquePreset())));
        QVERIFY(ready.wait(30000));
        QVERIFY(!ready.at(1).at(0).value<QImage>().isNull());
    }

    // A canvas too large to be made ends the render with a null image, at
    // once, with no tile drawn: one whose rows alone are over 2 GB, and one
    // over 2 GiB in all, which the system would grant and the program then
    // fill until it is killed. A job of six tiles started from that signal
    // is drawn whole: the ended render's step does not go on with it.
    void canvasThatCannotBeMade_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("rows over 2 GB") << "size:600000000x10";
        QTest::newRow("over 2 GiB in all") << "size:1000x520000";
    }

    void canvasThatCannotBeMade()
    {
        QFETCH(QString, text);
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        bool retried = false;
        connect(r.creator, &ImageCreator::imageReady, r.creator, [&](const QImage& image) {
            if (image.isNull() && !retried) {
                retried = true;
                QVERIFY(r.creator->createImage(job(QStringLiteral("size:2100x1500"), true, opaquePreset(), true)));
            }
        });
        QVERIFY(r.creator->createImage(job(text, true, opaquePreset(), true)));
        QVERIFY(ready.wait(30000));
        QVERIFY(ready.at(0).at(0).value<QImage>().isNull());
        // The retry's own tiles only.
        QVERIFY(QTest::qWaitFor([&] { return ready.count() == 2; }, 30000));
        QCOMPARE(evaluate(r.view(), QStringLiteral("window.positions.length")).toInt(), 6);
        const QImage picture = ready.at(1).at(0).value<QImage>();
        QCOMPARE(picture.size(), QSize(2101, 1501)); // trimmed one beyond the box
        for (int y = 0; y < 1500; y += 250)
            for (int x = 0; x < 2100; x += 350)
                QCOMPARE(QColor(picture.pixel(x, y)), QColor(Qt::black));
        // Nothing more of either comes before the next job's picture.
        QVERIFY(markerComesNext(r, ready));
    }

    // A picture taller than the painter reaches (32,767 pixels from the
    // canvas's top): the tiles below are copied too, each where it belongs,
    // so a long result's picture holds all of it, not its first part alone.
    void tilesBeyondThePainterReach()
    {
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:40x34000"), true, opaquePreset(), true)));
        QVERIFY(ready.wait(60000));
        const QImage picture = ready.at(0).at(0).value<QImage>();
        QCOMPARE(picture.size(), QSize(41, 34001)); // trimmed one beyond the box
        for (int y = 0; y < 34000; y += 500)
            QCOMPARE(QColor(picture.pixel(20, y)), QColor(Qt::black));
        QCOMPARE(QColor(picture.pixel(20, 33999)), QColor(Qt::black));
    }

    void newerJobsReplaceWaitingOnes()
    {
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:100x30"), true, opaquePreset(), true)));
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:300x30"), true, opaquePreset(), true)));
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:500x30"), true, opaquePreset(), true)));
        QVERIFY(ready.wait(30000));
        QVERIFY(markerComesNext(r, ready));
        const QImage image = ready.at(0).at(0).value<QImage>();
        const QRect box = contentBox(image, qRgb(255, 255, 255));
        QVERIFY2(qAbs(box.width() - 500) <= 2, qPrintable(QString::number(box.width())));
        QVERIFY2(qAbs(box.height() - 30) <= 2, qPrintable(QString::number(box.height())));
    }

    void cancelEndsTheRenderWithANullImage()
    {
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:2459x500"), true, opaquePreset())));
        r.creator->cancel();
        QVERIFY(r.creator->isCancelled());
        QVERIFY(ready.wait(30000));
        QCOMPARE(ready.count(), 1);
        QVERIFY(ready.at(0).at(0).value<QImage>().isNull());
        QVERIFY(r.creator->isCancelled());
        QVERIFY(markerComesNext(r, ready));
    }

    void jobAfterACancelTakesOver()
    {
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:100x30"), true, opaquePreset(), true)));
        r.creator->cancel();
        QVERIFY(r.creator->createImage(job(QStringLiteral("size:200x30"), true, opaquePreset(), true)));
        QVERIFY(!r.creator->isCancelled());
        QVERIFY(ready.wait(30000));
        QVERIFY(markerComesNext(r, ready));
        const QImage image = ready.at(0).at(0).value<QImage>();
        QVERIFY(!image.isNull());
        QVERIFY(qAbs(contentBox(image, qRgb(255, 255, 255)).width() - 200) <= 2);
    }

    // A picture drawn ahead of its ask comes once, as the asked job's
    // picture, whether asked while drawn or once drawn; never asked,
    // cancelled, or with another job asked instead, nothing of it comes,
    // and the job asked later is drawn as it is.
    void pictureDrawnAhead_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("asked while drawn") << QStringLiteral("ask");
        QTest::newRow("asked once drawn") << QStringLiteral("wait, ask");
        QTest::newRow("never asked") << QStringLiteral("wait");
        QTest::newRow("cancelled") << QStringLiteral("cancel, wait");
        QTest::newRow("another job asked") << QStringLiteral("ask another");
    }

    void pictureDrawnAhead()
    {
        QFETCH(QString, then);
        Renderer r(kFakePage);
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QSignalSpy renders(r.creator->bridge(), &WebViewWrapper::resultApplied);
        // Wide enough for two tiles.
        const ImageRenderJob ahead = job(QStringLiteral("size:1500x40"), true, opaquePreset(), true);
        r.creator->prepareImage(ahead);
        QVERIFY(r.creator->isDrawing());
        for (const QString& step : then.split(QStringLiteral(", "))) {
            if (step == QLatin1String("wait"))
                QVERIFY(QTest::qWaitFor([&] { return !r.creator->isDrawing(); }, 30000));
            else if (step == QLatin1String("cancel"))
                r.creator->cancel();
            else if (step == QLatin1String("ask"))
                QVERIFY(r.creator->createImage(ahead));
            else if (step == QLatin1String("ask another"))
                QVERIFY(r.creator->createImage(job(QStringLiteral("size:300x30"), true, opaquePreset(), true)));
        }
        // The width of the picture that comes; none comes for 0.
        int expectedWidth = 0;
        if (then.endsWith(QLatin1String("another")))
            expectedWidth = 300;
        else if (then.endsWith(QLatin1String("ask")))
            expectedWidth = 1500;
        if (expectedWidth) {
            QVERIFY(ready.wait(30000));
            const QImage image = ready.at(0).at(0).value<QImage>();
            QVERIFY(!image.isNull());
            const QRect box = contentBox(image, qRgb(255, 255, 255));
            QVERIFY2(qAbs(box.width() - expectedWidth) <= 2, qPrintable(QString::number(box.width())));
            // The picture drawn ahead is the one handed out, not drawn again.
            if (expectedWidth == 1500)
                QCOMPARE(renders.count(), 1);
        }
        QVERIFY(markerComesNext(r, ready));
        QCOMPARE(ready.count(), expectedWidth ? 2 : 1);
        // Asked for after all, it is drawn afresh.
        QVERIFY(r.creator->createImage(ahead));
        QVERIFY(QTest::qWaitFor([&] { return ready.count() == (expectedWidth ? 3 : 2); }, 30000));
        QVERIFY(qAbs(contentBox(ready.last().at(0).value<QImage>(), qRgb(255, 255, 255)).width() - 1500) <= 2);
    }

    // The picture page's renderer goes (killed, as the system kills it for
    // its memory) while a picture is on its way, asked for or drawn ahead of
    // its ask: while the page renders the job, or between two tiles. The
    // page loads again and the picture is drawn there whole; one asked for
    // meanwhile comes instead, and what is asked next comes after it. No ask
    // waits for an answer the lost page cannot give.
    void rendererLostMidPicture_data()
    {
        QTest::addColumn<QString>("lostWhile");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("expectedWidth");
        for (const QString& lostWhile : {QStringLiteral("the page renders"), QStringLiteral("tiles are copied")}) {
            QTest::addRow("asked, lost while %s", qPrintable(lostWhile)) << lostWhile << "ask" << 1500;
            QTest::addRow("drawn ahead, lost while %s, asked", qPrintable(lostWhile)) << lostWhile << "ahead, ask" << 1500;
            QTest::addRow("drawn ahead and asked, lost while %s", qPrintable(lostWhile))
                << lostWhile << "ahead, ask, lose" << 1500;
            QTest::addRow("asked, lost while %s, another asked", qPrintable(lostWhile))
                << lostWhile << "ask, lose, ask another" << 300;
        }
    }

    void rendererLostMidPicture()
    {
        QFETCH(QString, lostWhile);
        QFETCH(QString, then);
        QFETCH(int, expectedWidth);
        qint64 renderer = 0;
        bool killed = false;
        const auto kill = [&] { killed = killed || ::kill(pid_t(renderer), SIGKILL) == 0; };
        Renderer r(kFakePage);
        QVERIFY(r.load());
        renderer = r.view()->page()->renderProcessPid();
        QVERIFY(renderer > 0);
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QSignalSpy lost(r.creator->bridge(), &WebViewWrapper::pageLost);
        if (lostWhile == QLatin1String("the page renders"))
            QVERIFY(evaluate(r.view(), QStringLiteral("window.hangNext = true; true")).toBool());
        else // once the page has answered the render: the first tile's move goes unanswered
            connect(r.creator->bridge(), &WebViewWrapper::resultApplied, r.creator, kill);

        // Wide enough for two tiles.
        const ImageRenderJob picture = job(QStringLiteral("size:1500x40"), true, opaquePreset(), true);
        QStringList steps = then.split(QStringLiteral(", "));
        if (!steps.contains(QStringLiteral("lose")))
            steps.insert(1, QStringLiteral("lose"));
        for (const QString& step : steps) {
            if (step == QLatin1String("ahead")) {
                r.creator->prepareImage(picture);
            } else if (step == QLatin1String("ask")) {
                QVERIFY(r.creator->createImage(picture));
            } else if (step == QLatin1String("ask another")) {
                QVERIFY(r.creator->createImage(job(QStringLiteral("size:300x30"), true, opaquePreset(), true)));
            } else if (step == QLatin1String("lose")) {
                QVERIFY(r.creator->isDrawing());
                if (lostWhile == QLatin1String("the page renders"))
                    kill();
                QVERIFY(lost.wait(20000));
                QVERIFY(killed);
                QCOMPARE(ready.count(), 0);
            }
        }

        QVERIFY(ready.wait(30000));
        const QImage image = ready.at(0).at(0).value<QImage>();
        QVERIFY(!image.isNull());
        const QRect box = contentBox(image, qRgb(255, 255, 255));
        QVERIFY2(qAbs(box.width() - expectedWidth) <= 2, qPrintable(QString::number(box.width())));
        QVERIFY(r.view()->page()->renderProcessPid() != renderer);
        QVERIFY(markerComesNext(r, ready));
    }

    // No renderer can start any more: no picture waits for one for good.
    void engineProcessesKilled()
    {
        const ChildResult child = ChildProcess::run(QStringLiteral("engineProcessesKilled"));
        QVERIFY2(!child.crashed && child.exitCode == 0, child.output.constData());
        QVERIFY2(child.output.contains("cannot start its renderer again"), child.output.constData());
    }

    // A paragraph's picture drawn again on the page loaded anew after its
    // renderer went between two tiles is the picture drawn without the
    // loss: the page lays the result out at the job's width again, not at
    // the width of the tile the view showed then (which wraps the text).
    void pictureAfterALostRendererIsTheSame_data()
    {
        QTest::addColumn<bool>("drawnAhead");
        QTest::newRow("asked") << false;
        QTest::newRow("drawn ahead, then asked") << true;
    }

    void pictureAfterALostRendererIsTheSame()
    {
        QFETCH(bool, drawnAhead);
        qint64 renderer = 0;
        bool killed = false;
        Renderer r(utils::editorPageUrl());
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        const ImageRenderJob paragraph = job(QStringLiteral("Every word of this sentence goes on a line of its own when "
                                                            "the page lays it out at the width of one tile."),
                                             true, Preset());
        QVERIFY(r.creator->createImage(paragraph));
        QVERIFY(ready.wait(60000));
        const QImage whole = ready.takeFirst().at(0).value<QImage>();
        QVERIFY(!whole.isNull());

        renderer = r.view()->page()->renderProcessPid();
        QVERIFY(renderer > 0);
        connect(r.creator->bridge(), &WebViewWrapper::resultApplied, r.creator,
                [&] { killed = killed || ::kill(pid_t(renderer), SIGKILL) == 0; });
        QSignalSpy lost(r.creator->bridge(), &WebViewWrapper::pageLost);
        if (drawnAhead)
            r.creator->prepareImage(paragraph);
        else
            QVERIFY(r.creator->createImage(paragraph));
        QVERIFY(lost.wait(20000));
        QVERIFY(killed);
        if (drawnAhead)
            QVERIFY(r.creator->createImage(paragraph));
        QVERIFY(ready.wait(60000));
        const QImage again = ready.at(0).at(0).value<QImage>();
        QCOMPARE(again.size(), whole.size());
        QCOMPARE(again, whole);
    }

    // At a fractional scale (a 100 dpi screen), where views on show get
    // covers along their edges, pictures of a structure and of a paragraph
    // come out whole and at their width.
    void picturesAtAFractionalScale()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.041"));
        const ChildResult child = ChildProcess::run(QStringLiteral("picturesAtAFractionalScale"), environment, 180000);
        QVERIFY2(child.exitCode == 0 && !child.crashed, child.output.constData());
    }

    void finishedPictureAsEachStepMakesIt_data()
    {
        QTest::addColumn<Preset>("preset");
        QTest::addColumn<bool>("noMargin");
        QTest::newRow("transparent, framed") << Preset() << false;
        QTest::newRow("transparent, no margin") << Preset() << true;
        QTest::newRow("opaque, framed") << opaquePreset() << false;
    }

    // The drawn canvas is trimmed, recoloured for a transparent background
    // and framed as the steps one after the other make it, and is left as
    // it was: the trimmed part shares its pixels.
    void finishedPictureAsEachStepMakesIt()
    {
        QFETCH(Preset, preset);
        QFETCH(bool, noMargin);
        const bool transparent = preset.backgroundMode == 2;
        const QColor page = transparent ? utils::contrastColor(preset.textColor()) : preset.backgroundColor();
        QImage drawn(120, 90, QImage::Format_RGB32);
        drawn.fill(page);
        for (int y = 30; y < 52; ++y)
            for (int x = 17; x < 70; ++x)
                drawn.setPixel(x, y, (x + y) % 3 ? qRgb(0, 0, 0) : qRgb(90, 90, 90));
        const QImage before = drawn.copy();

        QImage expected = utils::trimImageBorders(drawn, transparent ? QColor() : preset.backgroundColor());
        const QColor fill = transparent ? QColor(Qt::transparent) : preset.backgroundColor();
        if (transparent)
            expected = utils::recolorImage(expected, preset.textColor(), page, fill);
        if (!noMargin)
            expected = utils::addImageMargins(expected, 10, fill);

        const QImage picture = ImageCreator::finishedPicture(drawn, preset, noMargin, page);
        // Rows 30 to 52 and columns 17 to 70: one beyond the content's last.
        const int frame = noMargin ? 0 : 20;
        QCOMPARE(picture.size(), QSize(54 + frame, 23 + frame));
        QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(drawn, before);
    }

    void realRenderWithAPreset_data()
    {
        QTest::addColumn<Preset>("preset");
        QTest::addColumn<bool>("transparent");

        QTest::newRow("default: 12 pt, 600 dpi, black on transparent") << Preset() << true;
        Preset custom(QStringLiteral("custom"), ImageFormat::Png, 24, 150, 3, 3, QString());
        custom.setCustomTextColor(QColor(200, 0, 0));
        custom.setCustomBackgroundColor(QColor(0, 0, 160));
        QTest::newRow("red on blue, 24 pt, 150 dpi") << custom << false;
    }

    void realRenderWithAPreset()
    {
        QFETCH(Preset, preset);
        QFETCH(bool, transparent);
        Renderer r(utils::editorPageUrl());
        QVERIFY(r.load());
        QSignalSpy ready(r.creator, &ImageCreator::imageReady);
        QVERIFY(r.creator->createImage(job(QStringLiteral("x^2"), false, preset)));
        QVERIFY(ready.wait(60000));
        const QImage image = ready.at(0).at(0).value<QImage>().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        const int dpm = static_cast<int>(preset.dpi / 0.0254);
        QCOMPARE(image.dotsPerMeterX(), dpm);
        QCOMPARE(image.dotsPerMeterY(), dpm);
        image.save(QStringLiteral(VELQUOR_BUILD_DIR "/imagecreator-%1.png").arg(transparent ? "transparent" : "custom"));

        const QRgb corner = image.pixel(0, 0);
        const QRgb ink = preset.textColor().rgb();
        if (transparent)
            QCOMPARE(qAlpha(corner), 0);
        else
            QCOMPARE(corner, preset.backgroundColor().rgb());

        // The content is trimmed to the 10-pixel margin on every side.
        const QRect box = contentBox(image, corner);
        QVERIFY(!box.isEmpty());
        QVERIFY2(box.left() >= 10 && box.left() <= 12 && box.top() >= 10 && box.top() <= 12,
                 qPrintable(QStringLiteral("%1,%2").arg(box.left()).arg(box.top())));
        QVERIFY2(image.width() - box.right() - 1 >= 10 && image.width() - box.right() - 1 <= 12,
                 qPrintable(QStringLiteral("%1 of %2").arg(box.right()).arg(image.width())));
        QVERIFY(image.height() - box.bottom() - 1 >= 10 && image.height() - box.bottom() - 1 <= 12);

        // "x²" at the preset's size: at 600 dpi the 71-pixel font makes it wide.
        const int fontPixels = static_cast<int>(preset.dpi / 96.0 * preset.fontSize * 0.95);
        QVERIFY2(box.width() > fontPixels && box.width() < fontPixels * 3,
                 qPrintable(QStringLiteral("%1 for %2 px").arg(box.width()).arg(fontPixels)));

        // The ink is the preset's text colour (edges are smoothed).
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 255
                    && qAbs(qRed(p) - qRed(ink)) + qAbs(qGreen(p) - qGreen(ink)) + qAbs(qBlue(p) - qBlue(ink)) < 40)
                    ++inked;
            }
        QVERIFY2(inked > 20, qPrintable(QString::number(inked)));

        // The page is back to its defaults afterwards.
        QTRY_COMPARE(evaluate(r.view(), QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
                     QStringLiteral("rgb(255, 255, 255)"));
    }
};

VELQUOR_TEST_MAIN(TestImageCreator)
#include "tst_imagecreator.moc"
