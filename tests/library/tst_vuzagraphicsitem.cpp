// A gallery tile: its geometry by width and mode, the age text and the
// confidence bar, what a sequence of hovers and clicks calls, which pictures
// each mode asks for, and pictures painted once the cache has them.
#include "imagecache.h"
#include "tilegeometry.h"
#include "testmain.h"
#include "velquorvuza.h"
#include "vuzagraphicsitem.h"
#include "vuzasimagecontroller.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>

namespace {

// The fixed time the tests pretend it is. init() hands it to the tiles as their clock, so an age
// is a plain difference from it, kNow - 10 being ten seconds old, and no result depends on the
// real time.
const qint64 kNow = 1767225600;

// Makes the event handlers reachable.
class Tile : public VuzaGraphicsItem
{
public:
    using VuzaGraphicsItem::VuzaGraphicsItem;
    using VuzaGraphicsItem::hoverEnterEvent;
    using VuzaGraphicsItem::hoverLeaveEvent;
    using VuzaGraphicsItem::hoverMoveEvent;
    using VuzaGraphicsItem::mousePressEvent;
    using VuzaGraphicsItem::mouseReleaseEvent;
};

// Paints the tile by a direct call, with no scene or view. Pixels the tile leaves alone stay
// transparent, which the tests read as "nothing drawn here". Painting also has effects that tests
// rely on: it starts decoding pictures and asks for missing downloads.
QImage render(VuzaGraphicsItem& tile)
{
    // The size is that of the tile at this moment, so the mode and width must be set before the
    // call.
    QImage image(tile.boundingRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    tile.paint(&painter, &option, nullptr);
    return image;
}

// Measured instead of written as a number, because font metrics differ between machines and the
// confidence bar is placed by the line height. It has to use the 16 pixel size the expected bar
// position is based on.
int lineHeight()
{
    QFont font = QApplication::font();
    font.setPixelSize(16);
    return QFontMetrics(font).height();
}

} // namespace

// The tiles here are never put in a scene: the tests call paint and the event handlers themselves,
// so nothing is painted or hovered unless a test does it.
class TestVuzaGraphicsItem : public QObject
{
    Q_OBJECT

private:
    // Holds the picture files and is deleted with the test object. The image cache is a single
    // instance shared by the tests and asked by path, so each test needs file names of its own.
    QTemporaryDir dir;

    // Writes a picture of one colour and returns its path. PNG is lossless, so a test can compare
    // a painted pixel with the exact colour given here.
    QString picture(const QString& name, const QColor& colour, const QSize& size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }

private slots:
    // Qt Test runs this before each test and each data row. The tile width is static, so without
    // the reset the 309 or 1 left by geometry() would carry over into the tests that count on 300.
    void init()
    {
        VuzaGraphicsItem::setTileWidth(300);
        VuzaGraphicsItem::setClock([] { return kNow; });
    }

    void geometry_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QRect>("list");
        QTest::addColumn<QRect>("rendered");
        // A picture part is half as high as the tile is wide and lies below a 40 pixel header: 40
        // + 300 / 2 = 190. The part a mode does not show is a default QRect.
        QTest::newRow("300 original") << 300 << 0 << QRect(0, 0, 300, 190) << QRect(0, 40, 300, 150) << QRect();
        QTest::newRow("300 rendered") << 300 << 1 << QRect(0, 0, 300, 190) << QRect() << QRect(0, 40, 300, 150);
        // The two parts share one pixel row: the first covers rows 40 to 189 and the second starts
        // at 189, not 190. The height still counts both in full, 40 + 150 + 150 = 340.
        QTest::newRow("300 both") << 300 << 2 << QRect(0, 0, 300, 340) << QRect(0, 40, 300, 150)
                                  << QRect(0, 189, 300, 150);
        // Half of an odd width is rounded down: 309 / 2 = 154, so the height is 40 + 154 + 154 =
        // 348 and the second part starts at 40 + 154 - 1 = 193.
        QTest::newRow("309 both, odd") << 309 << 2 << QRect(0, 0, 309, 348) << QRect(0, 40, 309, 154)
                                       << QRect(0, 193, 309, 154);
        // Half of 1 rounds down to 0, which leaves only the header. The list part is empty but
        // keeps its place and width, so it does not compare equal to a default QRect.
        QTest::newRow("1 pixel") << 1 << 0 << QRect(0, 0, 1, 40) << QRect(0, 40, 1, 0) << QRect();
    }

    void geometry()
    {
        QFETCH(int, width);
        QFETCH(int, mode);
        QFETCH(QRect, bounds);
        QFETCH(QRect, list);
        QFETCH(QRect, rendered);
        VuzaGraphicsItem::setTileWidth(width);
        VuzaGraphicsItem tile(nullptr, {}, {}, {}, "v");
        tile.setViewMode(mode);
        QCOMPARE(tile.boundingRect(), QRectF(bounds));
        QCOMPARE(tilegeometry::listRect(bounds, mode), list);
        QCOMPARE(tilegeometry::renderedRect(bounds, mode), rendered);
        // The buttons are placed from the right edge and are not clamped: at width 300 delete
        // starts at x 270 and web at 240, while at width 1 they start at -29 and -59.
        QCOMPARE(tilegeometry::deleteButtonRect(bounds), QRect(width - 30, 10, 20, 20));
        QCOMPARE(tilegeometry::webButtonRect(bounds), QRect(width - 60, 10, 20, 20));
    }

    void modeBeforeItIsSetShowsBoth()
    {
        VuzaGraphicsItem tile(nullptr, {}, {}, {}, "v");
        QCOMPARE(tile.viewMode(), 2);
        QCOMPARE(tile.boundingRect(), QRectF(0, 0, 300, 340));
    }

    void fittedRect_data()
    {
        QTest::addColumn<QRect>("picture");
        QTest::addColumn<QRect>("bound");
        QTest::addColumn<QRect>("fitted");
        // The width decides: 200 by 50 becomes 100 by 25, centred in the bound. The spare height
        // of 75 is halved and rounded down to 37, so y is 10 + 37 = 47.
        QTest::newRow("wide, shrunk") << QRect(0, 0, 200, 50) << QRect(10, 10, 100, 100) << QRect(10, 47, 100, 25);
        QTest::newRow("tall, shrunk") << QRect(0, 0, 50, 200) << QRect(0, 0, 100, 100) << QRect(37, 0, 25, 100);
        QTest::newRow("small, grown") << QRect(0, 0, 10, 5) << QRect(0, 0, 100, 100) << QRect(0, 25, 100, 50);
        // Scaled to the bound's height the picture would be 80 wide, too much for 50, so the width
        // decides: 50 by 12.5, cut to 12, at y (20 - 12) / 2 = 4.
        QTest::newRow("two passes") << QRect(0, 0, 40, 10) << QRect(0, 0, 50, 20) << QRect(0, 4, 50, 12);
        // A picture without area comes back as it was, position included, neither scaled nor
        // centred.
        QTest::newRow("no area") << QRect(3, 4, 0, 10) << QRect(0, 0, 50, 20) << QRect(3, 4, 0, 10);
    }

    void fittedRect()
    {
        QFETCH(QRect, picture);
        QFETCH(QRect, bound);
        QFETCH(QRect, fitted);
        QCOMPARE(tilegeometry::fittedRect(picture, bound), fitted);
    }

    void ageText_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // -1 is a marker, not an age: ageText() turns it into a creation time of 0, which stands
        // for an unknown time and gives no text and no valid colour.
        QTest::newRow("unknown") << qint64(-1) << QString() << QString();
        QTest::newRow("now") << qint64(0) << "a moment ago" << "#0f0f0f";
        // A creation time ahead of the clock, here by 500 seconds, reads as just made and never as
        // a negative age.
        QTest::newRow("future") << qint64(-500) << "a moment ago" << "#0f0f0f";
        QTest::newRow("59 s") << qint64(59) << "a moment ago" << "#0f0f0f";
        QTest::newRow("60 s") << qint64(60) << "1 minute ago" << "#83838b";
        QTest::newRow("7200 s") << qint64(7200) << "2 hours ago" << "#83838b";
        QTest::newRow("1 day") << qint64(86400) << "1 day ago" << "#83838b";
        // Weeks last until day 29, 29 / 7 giving 4, and months of 30 days take over at day 30.
        // There is no step to years: 400 / 30 gives 13 months.
        QTest::newRow("29 days") << qint64(29 * 86400) << "4 weeks ago" << "#83838b";
        QTest::newRow("30 days") << qint64(30 * 86400) << "1 month ago" << "#83838b";
        QTest::newRow("400 days") << qint64(400 * 86400) << "13 months ago" << "#83838b";
    }

    void ageText()
    {
        QFETCH(qint64, age);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const qint64 created = age == -1 ? 0 : kNow - age;
        const tilegeometry::AgeText result = tilegeometry::ageText(created, kNow);
        QCOMPARE(result.text, text);
        // An invalid QColor still names itself "#000000", so validity is checked first and an
        // invalid colour is compared as an empty string.
        QCOMPARE(result.color.isValid() ? result.color.name() : QString(), colour);
    }

    void confidenceBar_data()
    {
        QTest::addColumn<double>("confidence");
        QTest::addColumn<int>("fillWidth");
        QTest::addColumn<QString>("centre");
        QTest::newRow("1") << 1.0 << 35 << "#66d945";
        QTest::newRow("0") << 0.0 << 0 << "#e8e8ee";
        // A negative confidence means no bar at all, unlike 0, which draws an empty one. The fill
        // width of -1 tells the test to skip the fill check, and the empty colour stands for an
        // unpainted pixel.
        QTest::newRow("-1, no bar") << -1.0 << -1 << QString();
    }

    void confidenceBar()
    {
        QFETCH(double, confidence);
        QFETCH(int, fillWidth);
        QFETCH(QString, centre);
        VuzaGraphicsItem tile(nullptr, {}, {}, {}, "v");
        tile.setConfidence(confidence);
        const QRect bar = tilegeometry::confidenceBar(tile.boundingRect().toRect(), lineHeight());
        // The bar is 6 high and starts 3 above the line height, so it is centred on that line. It
        // ends at x 229, ten pixels short of the web button at 240.
        QCOMPARE(bar, QRect(195, lineHeight() - 3, 35, 6));
        if (fillWidth >= 0)
            QCOMPARE(tilegeometry::confidenceFill(bar, confidence).width(), fillWidth);
        const QImage image = render(tile);
        const QColor pixel = image.pixelColor(bar.center());
        // Alpha is looked at first because name() leaves it out: a transparent pixel would
        // otherwise pass for black.
        QCOMPARE(pixel.alpha() == 0 ? QString() : pixel.name(), centre);
    }

    void ageIsDrawnInItsColour()
    {
        VuzaGraphicsItem tile(nullptr, {}, {}, {}, "v");
        const QImage blank = render(tile);
        tile.setCreatedAt(kNow - 10);
        const QImage recent = render(tile);
        QVERIFY(blank != recent);
        bool dark = false;
        // Looks for a solid dark pixel in the left half of the header. The alpha limit skips the
        // soft edges of letters, and the red limit of 60 accepts the colour of a recent age, red
        // 15, but not the grey of older ones, red 131.
        for (int y = 0; y < 40 && !dark; ++y)
            for (int x = 0; x < 150 && !dark; ++x)
                dark = recent.pixelColor(x, y).alpha() > 200 && recent.pixelColor(x, y).red() < 60;
        QVERIFY(dark);
    }

    // Steps: "enter", "leave", "move:x,y", "press:x,y", "release:x,y".
    void mouse_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("hovered delete") << QStringList{"enter", "move:275,15", "press:275,15", "release:275,15"}
                                        << QStringList{"delete"};
        QTest::newRow("hovered web") << QStringList{"enter", "move:245,15", "press:245,15", "release:245,15"}
                                     << QStringList{"web"};
        QTest::newRow("body") << QStringList{"enter", "move:100,100", "press:100,100", "release:100,100"}
                              << QStringList{"click"};
        QTest::newRow("release without press") << QStringList{"enter", "move:100,100", "release:100,100"}
                                               << QStringList{};
        // Without a move first the tile does not know the button is hovered, so a press on it
        // calls neither delete nor click.
        QTest::newRow("delete not hovered") << QStringList{"press:275,15", "release:275,15"} << QStringList{};
        // The opposite mismatch: the last move left delete hovered, but the press lands on the
        // body. The hover state and the press position must agree before anything is called.
        QTest::newRow("body while delete hovered") << QStringList{"move:275,15", "press:100,100", "release:100,100"}
                                                   << QStringList{};
        // The tile is 340 high in its default mode, so y 400 lies below it and the release cancels
        // the click.
        QTest::newRow("released outside") << QStringList{"move:100,100", "press:100,100", "release:100,400"}
                                          << QStringList{};
        // The first release uses up the press, so the second finds none and calls nothing.
        QTest::newRow("one press, one call")
            << QStringList{"move:100,100", "press:100,100", "release:100,100", "release:100,100"}
            << QStringList{"click"};
        // Leaving clears the hovered button, so the same press on the body that was refused above
        // now counts as a click.
        QTest::newRow("left after hovering delete") << QStringList{"move:275,15", "leave", "press:100,100",
                                                                   "release:100,100"}
                                                    << QStringList{"click"};
    }

    void mouse()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, calls);
        // Declared before the tile because the callbacks hold a reference to it.
        QStringList made;
        Tile tile(
            nullptr, [&](VuzaGraphicsItem* item) { made << (item->vuzaId() == "v" ? "click" : "?"); },
            [&](VuzaGraphicsItem*) { made << "web"; }, [&](VuzaGraphicsItem*) { made << "delete"; }, "v");
        for (const QString& step : steps) {
            const QStringList parts = step.split(':');
            QPointF pos;
            if (parts.size() == 2) {
                const QStringList xy = parts[1].split(',');
                pos = QPointF(xy[0].toInt(), xy[1].toInt());
            }
            if (parts[0] == "enter") {
                QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverEnter);
                tile.hoverEnterEvent(&event);
                QVERIFY(tile.isHovered());
            } else if (parts[0] == "leave") {
                QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverLeave);
                tile.hoverLeaveEvent(&event);
                QVERIFY(!tile.isHovered() && !tile.isDeleteHovered() && !tile.isWebHovered());
            } else if (parts[0] == "move") {
                QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
                event.setPos(pos);
                tile.hoverMoveEvent(&event);
            } else {
                // Any step word other than enter, leave, move and press ends up here as a release,
                // so a misspelt step is not reported.
                QGraphicsSceneMouseEvent event(parts[0] == "press" ? QEvent::GraphicsSceneMousePress
                                                                   : QEvent::GraphicsSceneMouseRelease);
                event.setPos(pos);
                event.setButton(Qt::LeftButton);
                // Cleared so that the check below proves the handler accepted the event. In a
                // scene this matters: an item that ignores a press does not get the release that
                // belongs to it.
                event.setAccepted(false);
                if (parts[0] == "press")
                    tile.mousePressEvent(&event);
                else
                    tile.mouseReleaseEvent(&event);
                QVERIFY(event.isAccepted());
            }
        }
        QCOMPARE(made, calls);
    }

    void tooltips()
    {
        Tile tile(nullptr, {}, {}, {}, "v");
        QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
        event.setPos(QPointF(275, 15));
        tile.hoverMoveEvent(&event);
        QCOMPARE(tile.toolTip(), QStringLiteral("Delete vuza"));
        event.setPos(QPointF(245, 15));
        tile.hoverMoveEvent(&event);
        QCOMPARE(tile.toolTip(), QStringLiteral("Open in Quillon Web"));
        // Moving from a button to the body must also take the button's tooltip away.
        event.setPos(QPointF(100, 100));
        tile.hoverMoveEvent(&event);
        QCOMPARE(tile.toolTip(), QString());
    }

    // Which downloads a tile with no picture on disk asks for in each mode.
    void modeAsksOnlyForItsPictures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("original") << 0 << QStringList{"http://127.0.0.1:9/o.png"};
        QTest::newRow("rendered") << 1 << QStringList{"http://127.0.0.1:9/r.png"};
        // The lists are compared in order, so this row also fixes that the rendered picture is
        // asked for before the original.
        QTest::newRow("both") << 2 << QStringList{"http://127.0.0.1:9/r.png", "http://127.0.0.1:9/o.png"};
    }

    void modeAsksOnlyForItsPictures()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, urls);
        VuzasImageController images;
        // A delay far longer than the test, so that no retry of a failed download adds to the asks
        // counted.
        images.setRetryDelay(3600000);
        auto vuza = std::make_shared<VelquorVuza>("v", kNow, kNow);
        vuza->imageUrl = "http://127.0.0.1:9/o.png";
        vuza->renderedImageUrl = "http://127.0.0.1:9/r.png";
        images.requestImages(vuza, QPixmap());
        // Created after requestImages(), so only asks made from here on are counted, those of the
        // paints.
        QSignalSpy asked(&images, &VuzasImageController::downloadImage);
        VuzaGraphicsItem tile(&images, {}, {}, {}, "v");
        tile.setViewMode(mode);
        // An address with an empty path is a picture that is known but has no file yet, the state
        // in which painting asks for a download.
        tile.setListImage(TileImage(vuza->imageUrl, QSize(), QString()));
        tile.setRenderedImage(TileImage(vuza->renderedImageUrl, QSize(), QString()));
        render(tile);
        render(tile); // asked at every paint, sent once
        QStringList asks;
        for (const QList<QVariant>& call : qAsConst(asked))
            asks << call.at(1).toString();
        QCOMPARE(asks, urls);
    }

    // Before its pictures are decoded, or when they never come, a tile shows
    // the placeholder in each part its mode shows: never a blank tile.
    void placeholderUntilThePicturesCome_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("original") << 0;
        QTest::newRow("rendered") << 1;
        QTest::newRow("both") << 2;
    }

    void placeholderUntilThePicturesCome()
    {
        QFETCH(int, mode);
        VuzaGraphicsItem tile(nullptr, {}, {}, {}, "v");
        tile.setViewMode(mode);
        // With no file and no image controller these pictures can never arrive, so what is painted
        // has to be the placeholder.
        tile.setListImage(TileImage("u1", QSize(), QString()));
        tile.setRenderedImage(TileImage("u2", QSize(), QString()));
        const QImage image = render(tile);
        const QRect bounds = tile.boundingRect().toRect();
        QList<QRect> parts;
        if (mode != 1)
            parts.append(tilegeometry::listRect(bounds, mode).adjusted(9, 9, -9, -9));
        if (mode != 0)
            parts.append(tilegeometry::renderedRect(bounds, mode).adjusted(8, 8, -8, -8));
        for (const QRect& part : parts) {
            // A square of 134 pixels around the middle of the part. Every second pixel both ways
            // gives 67 x 67 = 4489 samples, of which more than 100 must be neither transparent nor
            // the background colour.
            const QRect square(part.center() - QPoint(67, 67), QSize(134, 134));
            int drawn = 0;
            for (int y = square.top(); y <= square.bottom(); y += 2)
                for (int x = square.left(); x <= square.right(); x += 2)
                    drawn += image.pixelColor(x, y).alpha() > 0 && image.pixelColor(x, y) != QColor("#F6F6F8") ? 1 : 0;
            QVERIFY2(drawn > 100, qPrintable(QString::number(drawn)));
        }
    }

    void picturesComeFromTheCache()
    {
        const QString list = picture("list.png", QColor("#ff0000"), QSize(200, 100));
        const QString rendered = picture("rendered.png", QColor("#0000ff"), QSize(100, 100));
        VuzaGraphicsItem tile(nullptr, {}, {}, {}, "v");
        tile.setViewMode(2);
        tile.setListImage(TileImage("u1", QSize(200, 100), list));
        tile.setRenderedImage(TileImage("u2", QSize(100, 100), rendered));
        const QRect bounds = tile.boundingRect().toRect();
        const QPoint listCentre = tilegeometry::listRect(bounds, 2).center();
        const QPoint renderedCentre = tilegeometry::renderedRect(bounds, 2).center();
        render(tile); // starts both jobs
        // Decoding finishes only while events are processed, which QTRY_VERIFY does as it polls.
        // Painting again before both pictures are in the cache would not show their colours.
        QTRY_VERIFY(!ImageCache::instance().get(list, "v").isNull() && !ImageCache::instance().get(rendered, "v").isNull());
        const QImage image = render(tile);
        QCOMPARE(image.pixelColor(listCentre).name(), QStringLiteral("#ff0000"));
        QCOMPARE(image.pixelColor(renderedCentre).name(), QStringLiteral("#0000ff"));
        // Checked before the release, so that the absence checked after it means something.
        QVERIFY(ImageCache::instance().paths().contains(list));
        tile.releaseImages();
        QVERIFY(!ImageCache::instance().paths().contains(list));
        QVERIFY(!ImageCache::instance().paths().contains(rendered));
    }

    // A record replaced by one with another file lets the old file's
    // picture go: nothing else would ever take it out of the cache.
    void replacedRecordLeavesTheCache()
    {
        const QString before = picture("before.png", Qt::green, QSize(20, 10));
        const QString after = picture("after.png", Qt::blue, QSize(20, 10));
        VuzaGraphicsItem tile(nullptr, {}, {}, {}, "v");
        tile.setViewMode(0);
        tile.setListImage(TileImage("u", QSize(20, 10), before));
        render(tile);
        // Checked straight after painting, without waiting: a path is listed as soon as the tile
        // has asked for it.
        QVERIFY(ImageCache::instance().paths().contains(before));
        tile.setListImage(TileImage("u2", QSize(20, 10), after));
        QVERIFY(!ImageCache::instance().paths().contains(before));
        // The new record must not start out with the old file's decoded picture.
        QVERIFY(tile.listImage().image.isNull());
        render(tile);
        QTRY_VERIFY(!ImageCache::instance().get(after, "v").isNull());
    }

    void destroyedTileLeavesTheCache()
    {
        const QString list = picture("gone.png", Qt::green, QSize(20, 10));
        {
            VuzaGraphicsItem tile(nullptr, {}, {}, {}, "v");
            tile.setViewMode(0);
            tile.setListImage(TileImage("u", QSize(20, 10), list));
            render(tile);
            QVERIFY(ImageCache::instance().paths().contains(list));
        }
        // The inner block has ended, so the tile's destructor has run, and that alone must have
        // taken the path out.
        QVERIFY(!ImageCache::instance().paths().contains(list));
    }
};

VELQUOR_TEST_MAIN(TestVuzaGraphicsItem)
#include "tst_vuzagraphicsitem.moc"
