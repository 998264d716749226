#include "testmain.h"

#include "appicons.h"
#include "imageutils.h"

#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QWidget>

#include <limits>

class TestImageUtils : public QObject
{
    Q_OBJECT

private slots:
    void trimImageBorders_data();
    void trimImageBorders();
    void trimWarnings_data();
    void trimWarnings();
    void everyPixelFormat_data();
    void everyPixelFormat();
    void recolorOnLightBackground();
    void recolorOnDarkBackground();
    void recolorWithColouredInk_data();
    void recolorWithColouredInk();
    void addImageMargins();
    void contrastColor();
    void fitToWidth_data();
    void fitToWidth();
    void roundedRegion();
    void pixmapFromFile();
    void confidenceColor_data();
    void confidenceColor();
    void appIcons();
    void iconsTakenOverAndOver();
};

namespace {

// A white 10 x 8 picture with black content in the given rectangle.
QImage picture(const QRect& content, const QColor& background = Qt::white, const QColor& ink = Qt::black)
{
    QImage image(10, 8, QImage::Format_RGB32);
    image.fill(background);
    for (int y = content.top(); y <= content.bottom(); ++y)
        for (int x = content.left(); x <= content.right(); ++x)
            image.setPixel(x, y, ink.rgb());
    return image;
}

} // namespace

void TestImageUtils::trimImageBorders_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QRect>("kept"); // null: unchanged

    // Content rows 2..4 and columns 2..5: the top scan finds row 2; the
    // bottom scan (7, 5, 3) finds row 3; left 2; right (9, 7, 5) finds 5.
    QTest::newRow("content in the middle") << picture(QRect(QPoint(2, 2), QPoint(5, 4))) << QColor()
                                           << QRect(QPoint(2, 2), QPoint(6, 4));
    QTest::newRow("given background colour") << picture(QRect(QPoint(3, 2), QPoint(4, 5)), Qt::blue) << QColor(Qt::blue)
                                             << QRect(QPoint(3, 2), QPoint(4, 6)); // right scan 9, 7, 5, 3
    // Light grey (grey level 251) counts as background for an invalid colour.
    QTest::newRow("near white is background")
        << picture(QRect(QPoint(2, 2), QPoint(5, 4)), QColor(251, 251, 251)) << QColor() << QRect(QPoint(2, 2), QPoint(6, 4));
    QTest::newRow("content in the last column") << picture(QRect(QPoint(4, 2), QPoint(9, 4))) << QColor() << QRect();
    QTest::newRow("content in the last row") << picture(QRect(QPoint(2, 2), QPoint(5, 7))) << QColor() << QRect();
    // A one-pixel line on row 1: the top scan (0, 2, 4, 6) never sees it.
    QTest::newRow("odd row line only found sideways")
        << picture(QRect(QPoint(2, 1), QPoint(5, 1))) << QColor() << QRect();
}

void TestImageUtils::trimImageBorders()
{
    QFETCH(QImage, image);
    QFETCH(QColor, background);
    QFETCH(QRect, kept);
    if (QByteArray(QTest::currentDataTag()) == "odd row line only found sideways")
        QTest::ignoreMessage(QtWarningMsg, "Top border not found");
    const QImage trimmed = utils::trimImageBorders(image, background);
    if (kept.isNull())
        QCOMPARE(trimmed, image);
    else
        QCOMPARE(trimmed, image.copy(kept));
}

void TestImageUtils::trimWarnings_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("warning");
    QImage white(6, 6, QImage::Format_RGB32);
    white.fill(Qt::white);
    QTest::newRow("all white") << white << "Top border not found";
    QTest::newRow("empty image") << QImage() << "Top border not found";
    // Content only on row 0: the bottom scan (5, 3, 1) misses it.
    QImage topOnly = white;
    topOnly.setPixel(2, 0, qRgb(0, 0, 0));
    QTest::newRow("content on the first row only") << topOnly << "Bottom border not found";
    // Content only in column 0 on rows 0 and 5: the right scan (5, 3, 1) misses it.
    QImage leftOnly = white;
    leftOnly.setPixel(0, 0, qRgb(0, 0, 0));
    leftOnly.setPixel(0, 5, qRgb(0, 0, 0));
    QTest::newRow("content in the first column only") << leftOnly << "Right border not found";
}

void TestImageUtils::trimWarnings()
{
    QFETCH(QImage, image);
    QFETCH(QString, warning);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(utils::trimImageBorders(image), image);
}

void TestImageUtils::everyPixelFormat_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("RGB32") << QImage::Format_RGB32;
    QTest::newRow("ARGB32") << QImage::Format_ARGB32;
    QTest::newRow("ARGB32 premultiplied") << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("RGB888") << QImage::Format_RGB888;
    QTest::newRow("Indexed8") << QImage::Format_Indexed8;
}

// A picture is trimmed and recoloured the same whatever its pixel format,
// as its pixels read one by one say.
void TestImageUtils::everyPixelFormat()
{
    QFETCH(QImage::Format, format);
    QImage drawn(41, 33, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    for (const QPoint& ink : {QPoint(7, 3), QPoint(30, 4), QPoint(12, 20), QPoint(33, 21)})
        drawn.setPixel(ink, qRgb(0, 0, 0));
    drawn.setPixel(20, 9, qRgb(128, 128, 128));
    drawn.setPixel(2, 10, qRgb(251, 251, 251)); // light: background unless the colour is white
    const QImage image = drawn.convertToFormat(format);
    QCOMPARE(image.format(), format);

    // Top: rows 0, 2, 4 find row 4; bottom: rows 32, 30, ... find row 20;
    // left: column 7, in row 3; right: columns 40, 38, ... find column 30.
    QCOMPARE(utils::trimImageBorders(image), image.copy(QRect(QPoint(7, 4), QPoint(31, 21))));
    QCOMPARE(utils::trimImageBorders(image, Qt::white), image.copy(QRect(QPoint(2, 4), QPoint(31, 21))));
    // The trimmed picture shares the image's pixels, where a copy of a large
    // one cost tens of milliseconds (one with a colour table is copied).
    const QImage trimmed = utils::trimImageBorders(image);
    if (format != QImage::Format_Indexed8)
        QCOMPARE(trimmed.constBits(), image.constScanLine(4) + 7 * image.depth() / 8);

    const QImage recoloured = utils::recolorImage(image, Qt::blue, Qt::white, Qt::transparent);
    QCOMPARE(recoloured, utils::recolorImage(drawn, Qt::blue, Qt::white, Qt::transparent));
    QCOMPARE(recoloured.pixel(7, 3), qRgba(0, 0, 255, 255));
    QCOMPARE(recoloured.pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(qAlpha(recoloured.pixel(20, 9)), 149); // grey 128 of 255 towards the blue ink's 39

    const QImage framed = utils::addImageMargins(image, 3, Qt::white);
    QCOMPARE(framed.format(), format);
    QCOMPARE(framed.copy(3, 3, image.width(), image.height()), image);
    QCOMPARE(framed.pixelColor(0, 0), QColor(Qt::white));
}

void TestImageUtils::recolorOnLightBackground()
{
    // Four pixels: background, ink, near-background, near-ink.
    QImage source(4, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 255, 255));
    source.setPixel(1, 0, qRgb(0, 0, 0));
    source.setPixel(2, 0, qRgb(250, 250, 250));
    source.setPixel(3, 0, qRgb(10, 10, 10));

    const QImage result = utils::recolorImage(source, Qt::black, Qt::white, Qt::transparent);
    QCOMPARE(result.format(), QImage::Format_ARGB32);
    QCOMPARE(result.size(), source.size());
    QCOMPARE(result.pixel(0, 0), qRgba(0, 0, 0, 0));      // left as filled
    QCOMPARE(result.pixel(1, 0), qRgba(0, 0, 0, 255));    // ink copied
    QCOMPARE(qAlpha(result.pixel(2, 0)), 5);              // nearly transparent
    QCOMPARE(qAlpha(result.pixel(3, 0)), 245);            // nearly opaque
    QCOMPARE(qRgb(qRed(result.pixel(3, 0)), qGreen(result.pixel(3, 0)), qBlue(result.pixel(3, 0))), qRgb(0, 0, 0));
}

void TestImageUtils::recolorOnDarkBackground()
{
    // White ink rendered on the near-black contrast background.
    QImage source(4, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, QColor(utils::kContrastBackground).rgb());
    source.setPixel(1, 0, qRgb(255, 255, 255));
    source.setPixel(2, 0, qRgb(6, 6, 6));
    source.setPixel(3, 0, qRgb(245, 245, 245));

    const QImage result = utils::recolorImage(source, Qt::white, QColor(utils::kContrastBackground), QColor(0, 0, 0, 0));
    QCOMPARE(result.pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(result.pixel(1, 0), qRgba(255, 255, 255, 255));
    QCOMPARE(qAlpha(result.pixel(2, 0)), 6);   // nearly transparent
    QCOMPARE(qAlpha(result.pixel(3, 0)), 245); // nearly opaque
    QCOMPARE(qRed(result.pixel(3, 0)), 255);
}

void TestImageUtils::recolorWithColouredInk_data()
{
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("pixel");
    QTest::addColumn<int>("minAlpha");
    QTest::addColumn<int>("maxAlpha");
    const QColor white(Qt::white);
    const QColor red(255, 0, 0);
    const QColor yellow(255, 255, 0);
    const QColor contrast(utils::kContrastBackground);
    // The smoothed edge of a coloured letter runs from the ink to the
    // background: near the background it is nearly transparent, near the
    // ink nearly opaque, halfway about half.
    QTest::newRow("red, near the background") << red << white << QColor(250, 250, 250) << 0 << 10;
    QTest::newRow("red, near the ink") << red << white << QColor(250, 5, 5) << 245 << 255;
    QTest::newRow("red, darker than the ink") << red << white << QColor(Qt::black) << 255 << 255;
    QTest::newRow("yellow, near the background") << yellow << white << QColor(254, 254, 254) << 0 << 10;
    QTest::newRow("yellow, halfway") << yellow << white << QColor(255, 255, 128) << 110 << 145;
    QTest::newRow("yellow, near the ink") << yellow << white << QColor(255, 255, 8) << 245 << 255;
    QTest::newRow("black, halfway") << QColor(Qt::black) << white << QColor(128, 128, 128) << 120 << 135;
    QTest::newRow("white on the dark one, black") << white << contrast << QColor(Qt::black) << 0 << 2;
    QTest::newRow("white on the dark one, halfway") << white << contrast << QColor(128, 128, 128) << 120 << 135;
}

void TestImageUtils::recolorWithColouredInk()
{
    QFETCH(QColor, ink);
    QFETCH(QColor, background);
    QFETCH(QColor, pixel);
    QFETCH(int, minAlpha);
    QFETCH(int, maxAlpha);
    QImage source(1, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, pixel.rgb());
    const QRgb result = utils::recolorImage(source, ink, background, Qt::transparent).pixel(0, 0);
    QVERIFY2(qAlpha(result) >= minAlpha && qAlpha(result) <= maxAlpha, qPrintable(QString::number(qAlpha(result))));
    QCOMPARE(qRgb(qRed(result), qGreen(result), qBlue(result)), ink.rgb());
}

void TestImageUtils::addImageMargins()
{
    QImage source(3, 2, QImage::Format_RGB32);
    source.fill(Qt::red);
    const QImage result = utils::addImageMargins(source, 4, Qt::blue);
    QCOMPARE(result.size(), QSize(11, 10));
    QCOMPARE(result.format(), source.format());
    QCOMPARE(result.pixel(0, 0), QColor(Qt::blue).rgb());
    QCOMPARE(result.pixel(3, 3), QColor(Qt::blue).rgb());
    QCOMPARE(result.pixel(4, 4), QColor(Qt::red).rgb());
    QCOMPARE(result.pixel(6, 5), QColor(Qt::red).rgb());
    QCOMPARE(result.pixel(7, 6), QColor(Qt::blue).rgb());
    QCOMPARE(result.copy(4, 4, 3, 2), source);
    // A size that cannot be made gives a null image, not the source.
    QVERIFY(utils::addImageMargins(source, -10, Qt::blue).isNull());
}

void TestImageUtils::contrastColor()
{
    QCOMPARE(utils::contrastColor(Qt::white), QColor("#000001"));
    QCOMPARE(utils::contrastColor(Qt::black), QColor(Qt::white));
    QCOMPARE(utils::contrastColor(QColor("#065f5c")), QColor(Qt::white));
}

void TestImageUtils::fitToWidth_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("tall, limited by height") << QSize(100, 400) << QSize(200, 300) << QSize(76, 300);
    QTest::newRow("wide, fills the width") << QSize(200, 100) << QSize(100, 300) << QSize(100, 51);
    QTest::newRow("exactly the box height") << QSize(100, 150) << QSize(200, 300) << QSize(200, 301);
    QTest::newRow("zero width") << QSize(0, 10) << QSize(200, 300) << QSize(0, 10);
    QTest::newRow("zero height") << QSize(10, 0) << QSize(200, 300) << QSize(10, 0);
    // A picture whose scaled height does not fit in an int (1 x 11,184,811).
    QTest::newRow("one pixel wide, very tall") << QSize(1, 11184811) << QSize(300, 200) << QSize(1, 200);
    QTest::newRow("very wide, one pixel tall") << QSize(11184811, 1) << QSize(300, 200) << QSize(300, 1);
    QTest::newRow("largest sides") << QSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max())
                                   << QSize(300, 200) << QSize(201, 200);
}

void TestImageUtils::fitToWidth()
{
    QFETCH(QSize, source);
    QFETCH(QSize, box);
    QFETCH(QSize, expected);
    QCOMPARE(utils::fitToWidth(source, box), expected);
}

void TestImageUtils::roundedRegion()
{
    const QRegion region = utils::roundedRegion(QSize(100, 60), 10);
    QCOMPARE(region.boundingRect(), QRect(0, 0, 100, 60));
    for (const QPoint& corner : {QPoint(0, 0), QPoint(99, 0), QPoint(99, 59), QPoint(0, 59)})
        QVERIFY2(!region.contains(corner), qPrintable(QString("%1,%2").arg(corner.x()).arg(corner.y())));
    for (const QPoint& inside : {QPoint(50, 30), QPoint(10, 0), QPoint(0, 10), QPoint(89, 0), QPoint(99, 49), QPoint(5, 5),
                                 QPoint(94, 54)})
        QVERIFY2(region.contains(inside), qPrintable(QString("%1,%2").arg(inside.x()).arg(inside.y())));
    QCOMPARE(utils::roundedRegion(QSize(20, 20), 0), QRegion(0, 0, 20, 20));
}

// A picture read for showing is decoded from its file each time: nothing of
// it stays in the process-wide pixmap cache once nobody holds it.
void TestImageUtils::pixmapFromFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage picture(40, 12, QImage::Format_RGB32);
    picture.fill(QColor("#065F5C"));
    picture.setPixel(3, 4, qRgb(255, 255, 255));
    const QString path = folder.filePath("picture.png");
    QVERIFY(picture.save(path));

    const QPixmap first = utils::pixmapFromFile(path);
    const QPixmap second = utils::pixmapFromFile(path);
    QCOMPARE(first.toImage().convertToFormat(QImage::Format_RGB32), picture);
    QVERIFY(first.cacheKey() != second.cacheKey());

    QVERIFY(utils::pixmapFromFile(folder.filePath("missing.png")).isNull());
    QVERIFY(utils::pixmapFromFile(QString()).isNull());
}

void TestImageUtils::confidenceColor_data()
{
    QTest::addColumn<double>("confidence");
    QTest::addColumn<QString>("color");
    QTest::newRow("1.0") << 1.0 << "#66d945";
    QTest::newRow("0.5") << 0.5 << "#66d945";
    QTest::newRow("0.49") << 0.49 << "#f1c12c";
    QTest::newRow("0.2") << 0.2 << "#f1c12c";
    QTest::newRow("0.1") << 0.1 << "#fc3d3a";
    QTest::newRow("0.0") << 0.0 << "#fc3d3a";
    QTest::newRow("-1") << -1.0 << "#7d829c";
    QTest::newRow("nan") << qQNaN() << "#7d829c";
}

void TestImageUtils::confidenceColor()
{
    QFETCH(double, confidence);
    QFETCH(QString, color);
    QCOMPARE(utils::confidenceColor(confidence).name(), color);
}

void TestImageUtils::appIcons()
{
    const QList<QSize> sizes{{8, 8}, {16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};
    const QIcon icon = utils::appIcon();
    QCOMPARE(icon.availableSizes(QIcon::Normal, QIcon::Off), sizes);
    const QIcon badge = utils::appIconWithBadge();
    QCOMPARE(badge.availableSizes(QIcon::Normal, QIcon::Off), sizes);

    // The dot of the 48-pixel icon: diameter 16 from (24, 24); its centre is
    // red, the logo's top-left area unchanged.
    const QImage plain = icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage marked = badge.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(marked.size(), QSize(48, 48));
    QCOMPARE(QColor(marked.pixel(32, 32)).name(), QString("#ff0000"));
    QVERIFY(QColor(plain.pixel(32, 32)).name() != QString("#ff0000"));
    QCOMPARE(marked.pixel(10, 10), plain.pixel(10, 10));
}

// The program sets its icon on the window and the tray at every activation
// and notification. A window takes each size of the icon from Qt's pixmap
// cache; setting the icon again and again must not fill that cache and push
// out what others keep there.
void TestImageUtils::iconsTakenOverAndOver()
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QPixmap kept(1000, 500); // about 2 MB of the cache's 10
    kept.fill(Qt::darkCyan);
    const QPixmapCache::Key key = QPixmapCache::insert(kept);
    for (int round = 0; round < 100; ++round) {
        window.setWindowIcon(utils::appIconWithBadge());
        window.setWindowIcon(utils::appIcon());
    }
    QPixmap found;
    QVERIFY2(QPixmapCache::find(key, &found), "the icons pushed another pixmap out of the cache");
    QCOMPARE(found.cacheKey(), kept.cacheKey());
    QPixmapCache::remove(key);
}

VELQUOR_TEST_MAIN(TestImageUtils)
#include "tst_imageutils.moc"
