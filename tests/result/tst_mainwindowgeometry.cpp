// The main window's size and page decisions as tables.

#include "mainwindowgeometry.h"
#include "testmain.h"

#include <QtTest>

using namespace mainwindow;

// Holds the window's size and page arithmetic to tables of worked numbers; no case builds a
// window, so the results don't depend on the real screen. Qt Test pairs each slot with the one
// named after it plus _data: the _data slot runs first, and the test slot then runs once for each
// row. A row has to stream its values in the order and types of the addColumn calls, because
// QFETCH looks a column up by name and asserts on a type that differs. No state passes between
// rows or slots, so a row can be added or removed alone.
class MainWindowGeometryTest : public QObject
{
    Q_OBJECT

private slots:
    void titles_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("gallery") << 0 << " - Vuzas Gallery";
        QTest::newRow("vuza view") << 1 << " - Dize View";
        QTest::newRow("edit") << 2 << " - Dize Edit";
        QTest::newRow("create") << 3 << " - Dize Create";
        // Pages 3 and 4 share one title, so the title alone can't tell which of them is showing.
        QTest::newRow("handwrite") << 4 << " - Dize Create";
        QTest::newRow("PDF list") << 5 << " - PDFs List";
        QTest::newRow("PDF converter") << 6 << " - PDF Converter";
    }

    void titles()
    {
        QFETCH(int, page);
        QFETCH(QString, suffix);
        QCOMPARE(titleSuffix(page), suffix);
    }

    // The size is half the screen's width and three times a quarter of its height, laid around
    // QRect::center(). That centre rounds down: for 1920 x 1080 it is (959, 539), so the corner is
    // 959 - 480 = 479 and 539 - 405 = 134.
    void firstStart_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1080) << QRect(479, 134, 960, 810);
        // Fixes the order of the integer steps: 767 / 4 = 191 and 191 * 3 = 573, while multiplying
        // first would give 575.
        QTest::newRow("odd sizes") << QRect(0, 0, 1366, 767) << QRect(341, 97, 683, 573);
        // The screen's own offset counts: the centre is x = (1920 + 4479) / 2 = 3199, and 3199 -
        // 640 = 2559.
        QTest::newRow("second screen") << QRect(1920, 0, 2560, 1440) << QRect(2559, 179, 1280, 1080);
    }

    void firstStart()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, expected);
        QCOMPARE(firstGeometry(screen), expected);
    }

    void fitting_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("tooLarge");
        // The 30 rows of the title bar come off the top, which leaves y from 30 to 1079. The rows
        // below rest on this: a window 600 high can start at 480 at the lowest, and one 800 wide
        // at x = 1120.
        const QRect fullHd = freeArea(QRect(0, 0, 1920, 1080), 30);
        QTest::newRow("first start fits under the title bar")
            << firstGeometry(QRect(0, 0, 1920, 1080)) << fullHd << QRect(479, 134, 960, 810) << false;
        // Centring gives y = 499 - 375 = 124, which lies above the free area's top of 130. Only
        // the position changes, as 750 rows still fit in the 870 that are left.
        QTest::newRow("first start on a low screen moves below the title bar")
            << firstGeometry(QRect(0, 0, 1920, 1000)) << freeArea(QRect(0, 0, 1920, 1000), 130)
            << QRect(479, 130, 960, 750) << false;
        QTest::newRow("inside stays") << QRect(100, 100, 800, 600) << fullHd << QRect(100, 100, 800, 600) << false;
        QTest::newRow("off to the right") << QRect(1500, 100, 800, 600) << fullHd << QRect(1120, 100, 800, 600)
                                          << false;
        QTest::newRow("off to the left") << QRect(-300, 100, 800, 600) << fullHd << QRect(0, 100, 800, 600) << false;
        QTest::newRow("below") << QRect(100, 900, 800, 600) << fullHd << QRect(100, 480, 800, 600) << false;
        QTest::newRow("above the title bar") << QRect(100, 0, 800, 600) << fullHd << QRect(100, 30, 800, 600)
                                             << false;
        QTest::newRow("wider than the area shrinks")
            << QRect(0, 100, 2400, 600) << fullHd << QRect(0, 100, 1920, 600) << true;
        QTest::newRow("taller than the area shrinks")
            << QRect(100, 0, 800, 1200) << fullHd << QRect(100, 30, 800, 1050) << true;
        // The minimum size wins over the area: the window is put at the area's corner and reaches
        // past its right and bottom edges.
        QTest::newRow("larger than a small area stops at 672 x 376")
            << QRect(50, 50, 900, 500) << QRect(0, 20, 600, 300) << QRect(0, 20, 672, 376) << true;
        // The flag is set at equality too, and one side is enough: the width matches the area
        // while the height of 600 is well below 1050. The rectangle itself comes back unchanged.
        QTest::newRow("exactly the area counts as too large")
            << QRect(0, 30, 1920, 600) << fullHd << QRect(0, 30, 1920, 600) << true;
    }

    void fitting()
    {
        QFETCH(QRect, rect);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        QFETCH(bool, tooLarge);
        const Fit fit = fitInto(rect, area);
        QCOMPARE(fit.rect, expected);
        QCOMPARE(fit.tooLarge, tooLarge);
    }

    // A page or a result changes the window's height only: its place and
    // width are the user's.
    void heights_data()
    {
        QTest::addColumn<QRect>("current");
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("taller") << QRect(100, 100, 800, 600) << 700 << QRect(100, 100, 800, 700);
        QTest::newRow("shorter") << QRect(100, 100, 800, 600) << 500 << QRect(100, 100, 800, 500);
        QTest::newRow("held at the floor") << QRect(100, 100, 800, 600) << 100 << QRect(100, 100, 800, 376);
    }

    void heights()
    {
        QFETCH(QRect, current);
        QFETCH(int, height);
        QFETCH(QRect, expected);
        QCOMPARE(withHeight(current, height), expected);
        // The same rows check the relative form, so both must stop at the same floor: 600 with a
        // change of -500 asks for 100 and gets 376.
        QCOMPARE(changedBy(current, height - current.height()), expected);
    }

    void followingContent_data()
    {
        QTest::addColumn<QRect>("current");
        QTest::addColumn<QSize>("oldSize");
        QTest::addColumn<QSize>("newSize");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("empty new size") << QRect(0, 0, 800, 600) << QSize(400, 300) << QSize(0, 300) << false
                                        << QRect();
        QTest::newRow("null new size") << QRect(0, 0, 800, 600) << QSize(400, 300) << QSize() << false << QRect();
        // The window grows by the difference of the content heights, 350 - 300 = 50, and not to
        // the content's height. The extra content width of 500 is ignored.
        QTest::newRow("wider and taller content") << QRect(100, 100, 800, 600) << QSize(400, 300) << QSize(900, 350)
                                                  << true << QRect(100, 100, 800, 650);
        // An unchanged height still returns true with the current rectangle; false is kept for a
        // new size that is empty.
        QTest::newRow("narrower content") << QRect(100, 100, 800, 600) << QSize(400, 300) << QSize(100, 300) << true
                                          << QRect(100, 100, 800, 600);
        QTest::newRow("shrinks to the floor") << QRect(100, 100, 800, 600) << QSize(900, 600) << QSize(100, 100)
                                              << true << QRect(100, 100, 800, 376);
    }

    void followingContent()
    {
        QFETCH(QRect, current);
        QFETCH(QSize, oldSize);
        QFETCH(QSize, newSize);
        QFETCH(bool, changes);
        QFETCH(QRect, expected);
        // Starts as a null rectangle, so the rows that expect false also show that no geometry is
        // handed back with it.
        QRect result;
        QCOMPARE(followContent(current, oldSize, newSize, &result), changes);
        QCOMPARE(result, expected);
    }

    void heightWithinTheScreen_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("expected");
        const QRect area(0, 30, 1920, 1050); // bottom 1079
        QTest::newRow("fits") << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
        QTest::newRow("ends at the bottom") << QRect(100, 300, 800, 900) << QRect(100, 300, 800, 780);
        // Only 1080 - 900 = 180 rows are left below the top, less than the floor of 376, so the
        // top moves up to 1080 - 376 = 704.
        QTest::newRow("the floor moves it up") << QRect(100, 900, 800, 600) << QRect(100, 704, 800, 376);
        // Unlike fitInto, which would pull this window back to x = 1120, the horizontal place is
        // left alone.
        QTest::newRow("off the right side stays") << QRect(1500, 100, 800, 600) << QRect(1500, 100, 800, 600);
    }

    void heightWithinTheScreen()
    {
        QFETCH(QRect, rect);
        QFETCH(QRect, expected);
        // Has to stay equal to the area in the data function, whose expected values are worked out
        // from it.
        QCOMPARE(fitHeightInto(rect, QRect(0, 30, 1920, 1050)), expected);
    }

    void screenChange_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("oldScreen");
        QTest::addColumn<QSize>("newScreen");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("to a larger screen") << QSize(800, 600) << QSize(1920, 1080) << QSize(2560, 1440)
                                            << QSize(1066, 800);
        // Each side is scaled and cut to whole pixels, so a round trip can lose one: 800 becomes
        // 1066, and 1066 * 1920 / 2560 = 799.5 becomes 799.
        QTest::newRow("and back") << QSize(1066, 800) << QSize(2560, 1440) << QSize(1920, 1080) << QSize(799, 600);
        QTest::newRow("same size") << QSize(800, 600) << QSize(1920, 1080) << QSize(1920, 1080) << QSize(800, 600);
        // A default QSize is invalid (-1 x -1) and gives no ratio to scale by, so the size is
        // kept.
        QTest::newRow("no screen before") << QSize(800, 600) << QSize() << QSize(1920, 1080) << QSize(800, 600);
    }

    void screenChange()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, oldScreen);
        QFETCH(QSize, newScreen);
        QFETCH(QSize, expected);
        QCOMPARE(scaledToScreen(size, oldScreen, newScreen), expected);
    }

    // The two values count only as a pair: if either is zero or negative, the whole default is
    // used and the good one is dropped too, as 900 is in the row with height -1.
    void fixedSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("both given") << 900 << 500 << QSize(900, 500);
        QTest::newRow("width 0") << 0 << 500 << QSize(800, 600);
        QTest::newRow("negative height") << 900 << -1 << QSize(800, 600);
        QTest::newRow("nothing given") << 0 << 0 << QSize(800, 600);
    }

    void fixedSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, expected);
        QCOMPARE(fixedWindowSize(width, height, QSize(800, 600)), expected);
    }

    void handwritingReturns_data()
    {
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("target");
        QTest::newRow("gallery") << 0 << int(GalleryPage);
        QTest::newRow("vuza view") << 1 << int(VuzaViewPage);
        // The edit page is not returned to; it falls back to the gallery, as do handwriting itself
        // and an unknown number.
        QTest::newRow("edit page") << 2 << int(GalleryPage);
        QTest::newRow("text page") << 3 << int(CreatePage);
        QTest::newRow("handwriting itself") << 4 << int(GalleryPage);
        QTest::newRow("PDF list") << 5 << int(PdfListPage);
        QTest::newRow("PDF converter") << 6 << int(PdfConverterPage);
        QTest::newRow("unknown") << -1 << int(GalleryPage);
    }

    void handwritingReturns()
    {
        QFETCH(int, previous);
        QFETCH(int, target);
        QCOMPARE(int(returnFromHandwriting(previous)), target);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it; without that the meta-object code is not built in and the slots can't be found or
// linked.
VELQUOR_TEST_MAIN(MainWindowGeometryTest)
#include "tst_mainwindowgeometry.moc"
