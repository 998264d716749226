// The numbers of an off-screen result render.
#include "testmain.h"

#include "imagerendergeometry.h"

// Checks the arithmetic that turns a resolution, a point size and a screen width into a font size
// and a view width, splits a canvas into tiles and converts dots per inch to dots per metre. Qt
// Test fills a table from each slot ending in _data, then runs the slot of the same name once per
// row. The calculations are static calls, so the tests share no state and need no window.
class TestImageRenderGeometry : public QObject
{
    Q_OBJECT

private slots:
    void fontAndViewForAPreset_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<int>("fontPixels");
        QTest::addColumn<int>("viewWidth");

        // 600 / 96 x 12 x 0.95 = 71.25; scale 5.9375; (960 - 20) x 5.9375 + 10 = 5591.25
        QTest::newRow("12 pt at 600 dpi") << 600 << 12 << 1920 << 71 << 5591;
        // 96 / 96 x 12 x 0.95 = 11.4; scale 0.95; (960 - 20) x 0.95 + 10 is 902.99... in doubles, truncated
        QTest::newRow("12 pt at 96 dpi") << 96 << 12 << 1920 << 11 << 902;
        // odd screen width: the halving is in integers, (683 - 20) x 0.98958 + 10 = 666.1
        QTest::newRow("odd screen") << 150 << 8 << 1367 << 11 << 666;
        // With no screen the width goes negative: 29.6875 / 12 = 2.474, and (0 - 20) x 2.474 + 10
        // = -39.48. Truncation towards zero gives -39, where rounding down would give -40.
        QTest::newRow("no screen") << 300 << 10 << 0 << 29 << -39;
    }

    void fontAndViewForAPreset()
    {
        QFETCH(int, dpi);
        QFETCH(int, points);
        QFETCH(int, screenWidth);
        QFETCH(int, fontPixels);
        QFETCH(int, viewWidth);
        const double pixels = ImageRenderGeometry::fontPixels(dpi, points);
        QCOMPARE(static_cast<int>(pixels), fontPixels);
        // The scale takes the untruncated pixels: from 71 instead of 71.25 the first row would
        // come to 5571, not 5591.
        QCOMPARE(ImageRenderGeometry::viewWidth(screenWidth, ImageRenderGeometry::scale(pixels)), viewWidth);
    }

    // The table above compares whole pixels only; these values pin the fraction it drops.
    void exactFontPixels()
    {
        QCOMPARE(ImageRenderGeometry::fontPixels(600, 12), 71.25);
        QCOMPARE(ImageRenderGeometry::scale(71.25), 5.9375);
        QCOMPARE(ImageRenderGeometry::scale(12.0), 1.0);
    }

    void tilesCoverTheCanvas_data()
    {
        QTest::addColumn<QSize>("content");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QSize>("fitted");
        QTest::addColumn<QList<QRect>>("tiles");

        // The canvas adds 42 to the width and 16 to the height. 2501 needs three columns of 2501 /
        // 3 = 833, so the fitted width drops to 3 x 833 = 2499.
        QTest::newRow("wide") << QSize(2459, 500) << QSize(2501, 516) << QSize(2499, 516)
                              << QList<QRect>{QRect(0, 0, 833, 516), QRect(833, 0, 833, 516), QRect(1666, 0, 833, 516)};
        // Rows are not fitted: the last tile keeps its full 1000 and runs past the canvas's 2516.
        QTest::newRow("tall") << QSize(800, 2500) << QSize(842, 2516) << QSize(842, 2516)
                              << QList<QRect>{QRect(0, 0, 842, 1000), QRect(0, 1000, 842, 1000), QRect(0, 2000, 842, 1000)};
        QTest::newRow("small") << QSize(100, 30) << QSize(142, 46) << QSize(142, 46) << QList<QRect>{QRect(0, 0, 142, 46)};
        QTest::newRow("exactly one tile") << QSize(958, 984) << QSize(1000, 1000) << QSize(1000, 1000)
                                          << QList<QRect>{QRect(0, 0, 1000, 1000)};
        QTest::newRow("one pixel more") << QSize(959, 985) << QSize(1001, 1001) << QSize(1000, 1001)
                                        << QList<QRect>{QRect(0, 0, 500, 1000), QRect(500, 0, 500, 1000),
                                                        QRect(0, 1000, 500, 1000), QRect(500, 1000, 500, 1000)};
        QTest::newRow("empty content") << QSize(0, 0) << QSize(42, 16) << QSize(42, 16) << QList<QRect>{QRect(0, 0, 42, 16)};
    }

    void tilesCoverTheCanvas()
    {
        QFETCH(QSize, content);
        QFETCH(QSize, canvas);
        QFETCH(QSize, fitted);
        QFETCH(QList<QRect>, tiles);

        QCOMPARE(ImageRenderGeometry::canvasSize(content), canvas);
        // A null rectangle asks for the first tile, whose width then fixes the fitted size that
        // the rest of the walk uses.
        const QRect first = ImageRenderGeometry::nextTileRect(QRect(), canvas);
        const QSize size = ImageRenderGeometry::fitToColumns(canvas, first);
        QCOMPARE(size, fitted);

        QList<QRect> walked;
        for (QRect tile = first; !tile.isNull(); tile = ImageRenderGeometry::nextTileRect(tile, size)) {
            QVERIFY(tile.width() <= ImageRenderGeometry::kMaxTile && tile.height() <= ImageRenderGeometry::kMaxTile);
            walked << tile;
            // Stops a walk that never returns the null rectangle.
            QVERIFY(walked.size() < 100);
        }
        QCOMPARE(walked, tiles);
    }

    void resolutionStamp_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("dotsPerMeter");
        QTest::newRow("600") << 600 << 23622;
        // 96 / 0.0254 = 3779.53, truncated; rounding would give 3780.
        QTest::newRow("96") << 96 << 3779;
        QTest::newRow("300") << 300 << 11811;
        QTest::newRow("150") << 150 << 5905;
    }

    void resolutionStamp()
    {
        QFETCH(int, dpi);
        QFETCH(int, dotsPerMeter);
        QCOMPARE(ImageRenderGeometry::dotsPerMeter(dpi), dotsPerMeter);
    }
};

VELQUOR_TEST_MAIN(TestImageRenderGeometry)
#include "tst_imagerendergeometry.moc"
