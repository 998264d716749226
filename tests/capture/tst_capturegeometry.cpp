/*
 * Checks the arithmetic between a screen's logical geometry, the pixels of its capture and the
 * crop a user drags out, with made-up screens and small images in place of a real display. The
 * rules meet in the device-pixel ratio: it scales a screen to its monitor rectangle, is checked
 * against the capture's size, and turns two overlay points into capture pixels. Each table ending
 * in _data feeds the slot of the same name row by row; slots without one run once.
 */
#include "testmain.h"

#include "capturegeometry.h"

#include <QPixmap>

using namespace captureGeometry;

Q_DECLARE_METATYPE(captureGeometry::RatioChoice::Kind)

class TestCaptureGeometry : public QObject
{
    Q_OBJECT

private slots:
    void roundsHalfAwayFromZero_data();
    void roundsHalfAwayFromZero();
    void monitorRectOfEveryScreen_data();
    void monitorRectOfEveryScreen();
    void effectiveRatio_data();
    void effectiveRatio();
    void recapture_data();
    void recapture();
    void blackProbes_data();
    void blackProbes();
    void tilesCoverTheMonitor();
    void greyCopyKeepsTheRatio();
    void cropMapping_data();
    void cropMapping();
    void cropIsClampedToTheCapture_data();
    void cropIsClampedToTheCapture();
    void mirroredScreensShareOneOverlay();
    void overlayRatioOnGnomeWayland_data();
    void overlayRatioOnGnomeWayland();
};

void TestCaptureGeometry::roundsHalfAwayFromZero_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");
    QTest::newRow("2.5") << 2.5 << 3;
    QTest::newRow("2.49") << 2.49 << 2;
    // Separates the wanted rule from floor(value + 0.5), which would give -2.
    QTest::newRow("-2.5") << -2.5 << -3;
    QTest::newRow("-1920*1.25") << -1920 * 1.25 << -2400;
    QTest::newRow("0") << 0.0 << 0;
}

void TestCaptureGeometry::roundsHalfAwayFromZero()
{
    QFETCH(double, value);
    QFETCH(int, rounded);
    QCOMPARE(roundHalfAway(value), rounded);
}

// Screens side by side with mixed ratios; the monitor comes from the
// display server by name (monitor or output name) or, when it reports
// none, from the logical geometry scaled by the screen's ratio.
void TestCaptureGeometry::monitorRectOfEveryScreen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<bool>("found");

    QTest::newRow("left monitor by name")
        << "DP-1" << QRect(0, 0, 1280, 720) << 1.5 << QRect(0, 0, 1920, 1080) << true;
    // HDMI-1 is an output of monitor-2, whose own rectangle starts at x 1920. Scaling the geometry
    // would have given 1280.
    QTest::newRow("right monitor by output")
        << "HDMI-1" << QRect(1280, 0, 1920, 1080) << 1.0 << QRect(1920, 0, 1920, 1080) << true;
    QTest::newRow("names are case-sensitive")
        << "dp-1" << QRect(0, 0, 1280, 720) << 1.5 << QRect(0, 0, 1920, 1080) << false;
    // Position and size are each scaled and rounded half away from zero: -1921.5 to -1922, 16.5 to
    // 17, 1921.5 to 1922 and 1081.5 to 1082.
    QTest::newRow("unknown at ratio 1.5")
        << "eDP-2" << QRect(-1281, 11, 1281, 721) << 1.5 << QRect(-1922, 17, 1922, 1082) << false;
    QTest::newRow("unknown at ratio 2")
        << "eDP-2" << QRect(3200, 0, 960, 540) << 2.0 << QRect(6400, 0, 1920, 1080) << false;
}

void TestCaptureGeometry::monitorRectOfEveryScreen()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(double, ratio);
    QFETCH(QRect, expected);
    QFETCH(bool, found);
    const QVector<NamedMonitor> monitors{
        {"DP-1", {"DP-1"}, QRect(0, 0, 1920, 1080)},
        {"monitor-2", {"HDMI-1"}, QRect(1920, 0, 1920, 1080)},
    };
    // Starts as the opposite of what is expected, so the row passes only if monitorRect writes the
    // flag.
    bool wasFound = !found;
    QCOMPARE(monitorRect(name, geometry, ratio, monitors, &wasFound), expected);
    QCOMPARE(wasFound, found);
}

void TestCaptureGeometry::effectiveRatio_data()
{
    QTest::addColumn<double>("reported");
    QTest::addColumn<QSize>("capture");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<RatioChoice::Kind>("kind");
    QTest::addColumn<double>("ratio");

    // The reported ratio stands when the capture is within one pixel of geometry times ratio.
    // Otherwise the ratio is implied as capture size over geometry size; a result above 8 or below
    // 0.1 is Unusable, and the reported ratio is returned with it.
    const QRect hd(0, 0, 1920, 1080);
    QTest::newRow("ratio 1 exact") << 1.0 << QSize(1920, 1080) << hd << RatioChoice::Reported << 1.0;
    QTest::newRow("1 pixel wider") << 1.0 << QSize(1921, 1080) << hd << RatioChoice::Reported << 1.0;
    QTest::newRow("1 pixel narrower") << 1.0 << QSize(1919, 1080) << hd << RatioChoice::Reported << 1.0;
    QTest::newRow("2 pixels wider") << 1.0 << QSize(1922, 1080) << hd << RatioChoice::Implied
                                    << 1922.0 / 1920;
    QTest::newRow("ratio 1.5 exact") << 1.5 << QSize(1920, 1080) << QRect(0, 0, 1280, 720)
                                     << RatioChoice::Reported << 1.5;
    QTest::newRow("ratio 1.5 rounded")
        << 1.5 << QSize(1922, 1082) << QRect(0, 0, 1281, 721) << RatioChoice::Reported << 1.5;
    QTest::newRow("ratio 2 exact") << 2.0 << QSize(1920, 1080) << QRect(0, 0, 960, 540)
                                   << RatioChoice::Reported << 2.0;
    QTest::newRow("reported 1, capture at 2")
        << 1.0 << QSize(1920, 1080) << QRect(0, 0, 960, 540) << RatioChoice::Implied << 2.0;
    QTest::newRow("reported 2, capture at 1")
        << 2.0 << QSize(960, 540) << QRect(0, 0, 960, 540) << RatioChoice::Implied << 1.0;
    // 9000 / 1000 = 9 and, in the next row, 99 / 1000 = 0.099 fall outside the limits; 8000 / 1000
    // = 8 is still accepted.
    QTest::newRow("implied above 8") << 1.0 << QSize(9000, 100) << QRect(0, 0, 1000, 100)
                                     << RatioChoice::Unusable << 1.0;
    QTest::newRow("implied below 0.1")
        << 1.5 << QSize(99, 100) << QRect(0, 0, 1000, 100) << RatioChoice::Unusable << 1.5;
    QTest::newRow("implied exactly 8")
        << 1.0 << QSize(8000, 100) << QRect(0, 0, 1000, 100) << RatioChoice::Implied << 8.0;
    QTest::newRow("null capture") << 1.5 << QSize() << hd << RatioChoice::Reported << 1.5;
    QTest::newRow("empty geometry") << 1.25 << QSize(100, 100) << QRect() << RatioChoice::Reported << 1.25;
}

void TestCaptureGeometry::effectiveRatio()
{
    QFETCH(double, reported);
    QFETCH(QSize, capture);
    QFETCH(QRect, geometry);
    QFETCH(RatioChoice::Kind, kind);
    QFETCH(double, ratio);
    // The qualifier is needed: inside the class the plain name finds the test slot.
    const RatioChoice choice = captureGeometry::effectiveRatio(reported, capture, geometry);
    QCOMPARE(choice.kind, kind);
    QCOMPARE(choice.ratio, ratio);
}

// A capture is taken again when either side is shorter than the true size; a larger one stands.
// The new rectangle has the true size, and its origin is scaled by true over virtualized size.
void TestCaptureGeometry::recapture_data()
{
    QTest::addColumn<QSize>("capture");
    QTest::addColumn<QRect>("monitor");
    QTest::addColumn<QSize>("virtualized");
    QTest::addColumn<QSize>("trueSize");
    QTest::addColumn<bool>("needed");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("full size") << QSize(1920, 1080) << QRect(0, 0, 1920, 1080) << QSize(1920, 1080)
                               << QSize(1920, 1080) << false << QRect(0, 0, 1920, 1080);
    QTest::newRow("larger") << QSize(1921, 1081) << QRect(0, 0, 1920, 1080) << QSize(1920, 1080)
                            << QSize(1920, 1080) << false << QRect(0, 0, 1920, 1080);
    QTest::newRow("narrower only") << QSize(1919, 1080) << QRect(1920, 0, 1920, 1080) << QSize(1920, 1080)
                                   << QSize(1920, 1080) << true << QRect(1920, 0, 1920, 1080);
    QTest::newRow("lower only") << QSize(1920, 1079) << QRect(0, 0, 1920, 1080) << QSize()
                                << QSize(1920, 1080) << true << QRect(0, 0, 1920, 1080);
    // 1920 / 1280 = 1.5 moves the origin from (1280, 100) to (1920, 150). In the next row -1921.5
    // and 1.5 round away from zero to -1922 and 2.
    QTest::newRow("virtualized at 1.5") << QSize(1280, 720) << QRect(1280, 100, 1280, 720) << QSize(1280, 720)
                                        << QSize(1920, 1080) << true << QRect(1920, 150, 1920, 1080);
    QTest::newRow("virtualized, odd origin")
        << QSize(1280, 720) << QRect(-1281, 1, 1280, 720) << QSize(1280, 720) << QSize(1920, 1080) << true
        << QRect(-1922, 2, 1920, 1080);
    // Without a true size there is nothing to compare with, so no recapture. The rectangle in this
    // row is filler: recapture() compares it only for a valid true size.
    QTest::newRow("true size unknown") << QSize(100, 100) << QRect(0, 0, 1920, 1080) << QSize(1920, 1080)
                                       << QSize() << false << QRect(0, 0, 0, 0);
    QTest::newRow("null capture") << QSize() << QRect(0, 0, 1920, 1080) << QSize(1920, 1080)
                                  << QSize(1920, 1080) << false << QRect(0, 0, 1920, 1080);
}

void TestCaptureGeometry::recapture()
{
    QFETCH(QSize, capture);
    QFETCH(QRect, monitor);
    QFETCH(QSize, virtualized);
    QFETCH(QSize, trueSize);
    QFETCH(bool, needed);
    QFETCH(QRect, rect);
    MonitorInfo info;
    info.monitorRect = monitor;
    info.virtualizedSize = virtualized;
    info.trueSize = trueSize;
    QCOMPARE(needsRecapture(capture, info), needed);
    if (isValidSize(trueSize))
        QCOMPARE(recaptureRect(info), rect);
    QCOMPARE(scaledBySystem(info),
             isValidSize(trueSize) && virtualized.width() > 0 && virtualized != trueSize);
}

void TestCaptureGeometry::blackProbes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("lit");
    QTest::addColumn<bool>("black");
    QTest::newRow("all black") << QSize(400, 300) << QPoint(-1, -1) << true;
    QTest::newRow("first probe lit") << QSize(400, 300) << QPoint(10, 10) << false;
    QTest::newRow("centre lit") << QSize(401, 301) << QPoint(200, 150) << false;
    // The last probe lies 10 pixels in from the far edges: 400 - 10 and 300 - 10.
    QTest::newRow("last probe lit") << QSize(400, 300) << QPoint(390, 290) << false;
    // One pixel beside a probe is not seen. The check samples the image, so black means only that
    // the probes are black.
    QTest::newRow("other pixel lit") << QSize(400, 300) << QPoint(11, 10) << true;
    // Smaller than the 10 pixel inset, so the probes have to be kept inside the image; pixel (3,
    // 3) must still be reached.
    QTest::newRow("tiny image") << QSize(4, 4) << QPoint(3, 3) << false;
}

void TestCaptureGeometry::blackProbes()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, lit);
    QFETCH(bool, black);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (lit.x() >= 0)
        image.setPixel(lit, qRgb(1, 0, 0));
    QCOMPARE(looksBlack(image), black);
    // A null image counts as black.
    QVERIFY(looksBlack(QImage()));
}

void TestCaptureGeometry::tilesCoverTheMonitor()
{
    const QVector<QRect> parts = tiles(QSize(450, 201), 200);
    // Tiles go down each column before the next begins. 450 splits into 200, 200 and 50, and 201
    // into 200 and 1, so the edge tiles shrink and none overlaps another or reaches past the
    // monitor.
    const QVector<QRect> expected{QRect(0, 0, 200, 200),   QRect(0, 200, 200, 1),  QRect(200, 0, 200, 200),
                                  QRect(200, 200, 200, 1), QRect(400, 0, 50, 200), QRect(400, 200, 50, 1)};
    QCOMPARE(parts, expected);
    QVERIFY(tiles(QSize(0, 100)).isEmpty());
}

void TestCaptureGeometry::greyCopyKeepsTheRatio()
{
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(10, 200, 255));
    image.setDevicePixelRatio(1.5);
    const QImage grey = greyImage(image);
    QCOMPARE(grey.devicePixelRatio(), 1.5);
    // The weights 11, 16 and 5 add up to 32, so a shift by 5 divides by their sum and white stays
    // 255. The shift drops the fraction: 2805 / 32 = 87.66 gives 87.
    QCOMPARE(grey.pixel(0, 0), qRgba(87, 87, 87, 255));    // 11 * 255 >> 5
    QCOMPARE(grey.pixel(1, 0), qRgba(143, 143, 143, 255)); // (110 + 3200 + 1275) >> 5
}

void TestCaptureGeometry::cropMapping_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<bool>("tooSmall");

    // Both points belong to the crop, which is why 100 to 300 is 201 pixels wide. The points are
    // scaled by the ratio, rounded and put in order, so the direction of the drag does not matter.
    QTest::newRow("ratio 1") << 1.0 << QPoint(100, 100) << QPoint(300, 250) << QRect(100, 100, 201, 151)
                             << false;
    QTest::newRow("ratio 1 backwards")
        << 1.0 << QPoint(300, 250) << QPoint(100, 100) << QRect(100, 100, 201, 151) << false;
    QTest::newRow("ratio 1.5") << 1.5 << QPoint(10, 10) << QPoint(110, 60)
                               << QRect(QPoint(15, 15), QPoint(165, 90)) << false;
    QTest::newRow("ratio 1.5 halves")
        << 1.5 << QPoint(11, 13) << QPoint(15, 19) << QRect(QPoint(17, 20), QPoint(23, 29)) << false;
    QTest::newRow("ratio 2") << 2.0 << QPoint(5, 7) << QPoint(8, 10) << QRect(QPoint(10, 14), QPoint(16, 20))
                             << false;
    // Either side under 6 pixels discards the crop, however long the other one is.
    QTest::newRow("5 by 20 discarded") << 1.0 << QPoint(0, 0) << QPoint(4, 19) << QRect(0, 0, 5, 20) << true;
    QTest::newRow("6 by 6 kept") << 1.0 << QPoint(0, 0) << QPoint(5, 5) << QRect(0, 0, 6, 6) << false;
    QTest::newRow("one pixel backwards")
        << 1.0 << QPoint(10, 10) << QPoint(9, 40) << QRect(9, 10, 2, 31) << true;
    QTest::newRow("click") << 2.0 << QPoint(50, 50) << QPoint(50, 50) << QRect(100, 100, 1, 1) << true;
    // The limit counts capture pixels. At ratio 2 the corners 0 and 2 become 0 and 4, 5 pixels; in
    // the next row 0 and 3 become 0 and 6, 7 pixels.
    QTest::newRow("ratio 2, 3 overlay pixels")
        << 2.0 << QPoint(0, 0) << QPoint(2, 2) << QRect(0, 0, 5, 5) << true;
    QTest::newRow("ratio 2, 4 overlay pixels")
        << 2.0 << QPoint(0, 0) << QPoint(3, 3) << QRect(0, 0, 7, 7) << false;
}

void TestCaptureGeometry::cropMapping()
{
    QFETCH(double, ratio);
    QFETCH(QPoint, start);
    QFETCH(QPoint, end);
    QFETCH(QRect, crop);
    QFETCH(bool, tooSmall);
    QCOMPARE(cropRect(start, end, ratio), crop);
    QCOMPARE(isTooSmall(crop), tooSmall);
}

// A drag that leaves the overlay (onto another screen) is cut to the
// overlay's own capture.
void TestCaptureGeometry::cropIsClampedToTheCapture_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<QSize>("result");

    QTest::newRow("inside") << 1.0 << QPoint(10, 10) << QPoint(19, 29) << QSize(10, 20);
    QTest::newRow("into the right screen") << 1.0 << QPoint(1900, 100) << QPoint(2100, 200) << QSize(20, 101);
    // After scaling, x runs from -200 to 20 and is cut to 0 to 20, 21 columns; y from 20 to 120
    // gives 101 rows.
    QTest::newRow("into the left screen at 2") << 2.0 << QPoint(10, 10) << QPoint(-100, 60) << QSize(21, 101);
}

void TestCaptureGeometry::cropIsClampedToTheCapture()
{
    QFETCH(double, ratio);
    QFETCH(QPoint, start);
    QFETCH(QPoint, end);
    QFETCH(QSize, result);
    QPixmap capture(1920, 1080);
    capture.fill(Qt::blue);
    capture.setDevicePixelRatio(ratio);
    // cropRect is not told the capture's size; QPixmap::copy cuts the rectangle to the pixmap and
    // carries the ratio over.
    const QPixmap crop = capture.copy(cropRect(start, end, ratio));
    QCOMPARE(crop.size(), result);
    QCOMPARE(crop.devicePixelRatio(), ratio);
}

void TestCaptureGeometry::mirroredScreensShareOneOverlay()
{
    const QVector<QRect> geometries{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 720),
                                    QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 720),
                                    QRect(0, 0, 1280, 720)};
    // Holds the index of the first screen of each geometry. The last one shares its origin with
    // the first but not its size, so it counts as its own. The parentheses keep the macro from
    // splitting the list at its commas.
    QCOMPARE(distinctGeometries(geometries), (QVector<int>{0, 1, 4}));
}

void TestCaptureGeometry::overlayRatioOnGnomeWayland_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("gnome");
    QTest::addColumn<int>("version");
    QTest::addColumn<double>("ratio");
    // Only GNOME on Wayland from version 46 on gets a ratio of 1; the other rows keep the 1.5 the
    // test passes in. An unknown version, given as -1, counts as older.
    QTest::newRow("X11") << false << false << -1 << 1.5;
    QTest::newRow("GNOME 46 on X11") << false << true << 46 << 1.5;
    QTest::newRow("KDE on Wayland") << true << false << -1 << 1.5;
    QTest::newRow("GNOME 45 on Wayland") << true << true << 45 << 1.5;
    QTest::newRow("GNOME 46 on Wayland") << true << true << 46 << 1.0;
    QTest::newRow("GNOME 47 on Wayland") << true << true << 47 << 1.0;
    QTest::newRow("GNOME unknown on Wayland") << true << true << -1 << 1.5;
}

void TestCaptureGeometry::overlayRatioOnGnomeWayland()
{
    QFETCH(bool, wayland);
    QFETCH(bool, gnome);
    QFETCH(int, version);
    QFETCH(double, ratio);
    QCOMPARE(overlayRatio(1.5, wayland, gnome, version), ratio);
}

VELQUOR_TEST_MAIN(TestCaptureGeometry)
#include "tst_capturegeometry.moc"
