/*
 * Checks the X11 screen capture against a real X server, using a window that paints a known
 * pattern, so that a captured pixel can be compared with the colour its root position must have.
 * The tests reach the capture by two ways: through grabNow(), which waits for the finished signal
 * of a fresh grabber, and through the static helpers of ScreenGrabberX11, fed with made-up
 * captures and monitors. They share one display, so the coordinates rely on a single 1920x1080
 * screen, and a test that needs the pattern must show its window before it grabs. Cases at a scale
 * factor of 2 run in a child process.
 */
#include "testmain.h"

#include "patternwindow.h"
#include "screengrabber.h"
#include "screengrabberx11.h"

#include <QGuiApplication>
#include <QScreen>
#include <QX11Info>

#include <xcb/xcb.h>

namespace {

// Replaces the whole RESOURCE_MANAGER property of the root window, so resources set earlier are
// lost. An empty text leaves the property there with no content. The root window belongs to the
// whole display: a test that sets resources has to clear them again.
void setRootResources(const QByteArray& text)
{
    xcb_connection_t* connection = QX11Info::connection();
    // With a format of 8 bits an element is one byte, so the byte count of the text is the element
    // count too.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, QX11Info::appRootWindow(),
                        XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8, text.size(), text.constData());
    // xcb only queues the request; without the flush it could stay in the buffer while the test
    // goes on.
    xcb_flush(connection);
}

// Runs one capture with a grabber of its own and returns the pictures. The signal must come from
// the event loop, not from inside grab(): an early signal, none within 10 seconds or more than one
// gives an empty list, which callers notice by its size.
QList<Screenshot> grabNow()
{
    ScreenGrabber* grabber = ScreenGrabber::create(nullptr);
    QSignalSpy finished(grabber, &ScreenGrabber::finished);
    grabber->grab();
    // Read before the wait, since afterwards an early signal and a late one look the same.
    const bool immediate = !finished.isEmpty();
    QList<Screenshot> shots;
    if (!immediate && finished.wait(10000) && finished.size() == 1)
        shots = finished.first().first().value<QList<Screenshot>>();
    // The list was copied out of the spy, so the pictures outlive the grabber.
    delete grabber;
    return shots;
}

} // namespace

// Under a scale factor of 2 the capture keeps the physical pixels and
// carries the ratio, and the pattern comes back unscaled.
VELQUOR_CHILD_CASE(grabAtRatioTwo)
{
    // With a ratio of 2 the geometry is in logical pixels, 960x540 for a root window of 1920x1080.
    // The pixmap must have twice that size, while copy() below and the pattern count in physical
    // pixels, so both use (100, 80) as it is.
    QScreen* screen = QGuiApplication::primaryScreen();
    CHILD_COMPARE(screen->devicePixelRatio(), 2.0);
    PatternWindow window(screen->geometry());
    CHILD_VERIFY(window.showOnScreen());
    const QList<Screenshot> shots = grabNow();
    CHILD_COMPARE(shots.size(), 1);
    CHILD_COMPARE(shots.first().geometry, screen->geometry());
    CHILD_COMPARE(shots.first().pixmap.size(), screen->geometry().size() * 2);
    CHILD_COMPARE(shots.first().pixmap.devicePixelRatio(), 2.0);
    CHILD_VERIFY(
        PatternWindow::matches(shots.first().pixmap.toImage().copy(100, 80, 300, 200), QPoint(100, 80)));
    return 0;
}

// Qt Test calls the private slots in the order of their declaration, and one with a partner ending
// in _data once per row of it. Q_OBJECT in a source file needs the moc include at the end.
class TestScreenGrabber : public QObject
{
    Q_OBJECT

private slots:
    void grabsEveryScreenOnceAndLater();
    void sharedMemoryAndConnectionGiveTheScreen_data();
    void sharedMemoryAndConnectionGiveTheScreen();
    void rootWindowReadsInOnePieceAndInTiles();
    void blackScreenIsReadAgainInTiles();
    void blackCaptureIsReadAgainInTiles_data();
    void blackCaptureIsReadAgainInTiles();
    void smallCaptureIsRecaptured_data();
    void smallCaptureIsRecaptured();
    void monitorOfTheScreenIsFoundByName();
    void ratioTwoKeepsPhysicalPixels();
    void resourcesAreReadByName_data();
    void resourcesAreReadByName();
    void displayEnvironmentHasFourLines();
};

void TestScreenGrabber::grabsEveryScreenOnceAndLater()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    PatternWindow window(screen->geometry());
    QVERIFY(window.showOnScreen());

    // The size check below also covers the timing, because grabNow() returns nothing when the
    // signal came too early.
    const QList<Screenshot> shots = grabNow();
    QCOMPARE(shots.size(), QGuiApplication::screens().size());
    const Screenshot& shot = shots.first();
    QCOMPARE(shot.screen, screen);
    QCOMPARE(shot.geometry, screen->geometry());
    QCOMPARE(shot.pixmap.size(), screen->geometry().size());
    QCOMPARE(shot.pixmap.devicePixelRatio(), 1.0);
    // Two regions far apart, near opposite corners, would show a shifted or cut picture that one
    // corner alone could miss.
    QVERIFY(PatternWindow::matches(shot.pixmap.toImage().copy(0, 0, 400, 300), QPoint(0, 0)));
    QVERIFY(PatternWindow::matches(shot.pixmap.toImage().copy(1500, 700, 300, 300), QPoint(1500, 700)));
}

void TestScreenGrabber::sharedMemoryAndConnectionGiveTheScreen_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("through shared memory") << true;
    QTest::newRow("over the connection") << false;
}

// Either way the capture is the screen, every pixel of it; the shared
// memory is the way taken on a local display that offers it. A picture
// still held is never written over by a later grab.
void TestScreenGrabber::sharedMemoryAndConnectionGiveTheScreen()
{
    QFETCH(bool, shared);
    QScreen* screen = QGuiApplication::primaryScreen();
    PatternWindow window(screen->geometry());
    QVERIFY(window.showOnScreen());

    ScreenGrabberX11 grabber;
    grabber.setSharedMemoryEnabled(shared);
    QSignalSpy finished(&grabber, &ScreenGrabber::finished);
    // Grabs once and returns the picture, or a null pixmap if the signal did not come during the
    // call, came more than once, or the grab took the other way than the row asks for. The size
    // checks of the callers turn the null pixmap into a failure.
    const auto grab = [&]() -> QPixmap {
        finished.clear();
        grabber.grabScreens();
        if (finished.size() != 1 || grabber.lastGrabShared() != shared)
            return QPixmap();
        const QList<Screenshot> shots = finished.first().first().value<QList<Screenshot>>();
        // The spy keeps a copy of the signal's arguments, pictures included. Dropping it leaves
        // the returned pixmap as the test's only hold on the picture, which matters for the
        // release of held further down.
        finished.clear();
        return shots.size() == 1 ? shots.first().pixmap : QPixmap();
    };

    QPixmap held = grab();
    QCOMPARE(held.size(), screen->geometry().size());
    QCOMPARE(held.devicePixelRatio(), 1.0);
    QVERIFY(PatternWindow::matches(held.toImage(), QPoint(0, 0)));

    window.hide();
    // Hiding takes effect on the server some time later, so the test polls one pixel until the
    // pattern has gone before it grabs again.
    QTRY_VERIFY(ScreenGrabberX11::grabRootRect(QRect(37, 53, 1, 1)).pixel(0, 0) !=
                PatternWindow::colorAt(37, 53));
    // An ignored message is also an expected one: Qt Test fails the function if it does not
    // appear. The bare root window is black, which leads to the reading in tiles.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Tile capture SUCCEEDED"));
    const QPixmap black = grab();
    QCOMPARE(black.size(), screen->geometry().size());
    // The first picture is still held here and must have kept its pattern through the second grab.
    QVERIFY(PatternWindow::matches(held.toImage(), QPoint(0, 0)));

    // Lets the first picture go while black is still held, so the third grab runs with one old
    // picture released and one in use. The last check shows that the one in use was not
    // overwritten with the pattern.
    held = QPixmap();
    QVERIFY(window.showOnScreen());
    held = grab();
    QVERIFY(PatternWindow::matches(held.toImage(), QPoint(0, 0)));
    QVERIFY(!PatternWindow::matches(black.toImage().copy(0, 0, 10, 10), QPoint(0, 0)));
}

void TestScreenGrabber::rootWindowReadsInOnePieceAndInTiles()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    PatternWindow window(screen->geometry());
    QVERIFY(window.showOnScreen());

    // With tiles of 200 the width splits into 200, 200 and 50 and the height into 200, 200 and 30,
    // so the last column and row are cut short.
    const QRect rect(130, 70, 450, 430); // not a multiple of the tile size
    const QImage whole = ScreenGrabberX11::grabRootRect(rect);
    QCOMPARE(whole.size(), rect.size());
    QVERIFY(PatternWindow::matches(whole, rect.topLeft()));
    const QImage tiled = ScreenGrabberX11::grabRootTiles(rect, 200);
    QCOMPARE(tiled.size(), rect.size());
    QVERIFY(PatternWindow::matches(tiled, rect.topLeft()));

    // Outside the root window nothing can be read.
    QVERIFY(ScreenGrabberX11::grabRootRect(QRect(screen->geometry().bottomRight(), QSize(50, 50))).isNull());
    // The rectangle before this one starts at the last pixel, (1919, 1079), and so overlaps the
    // root window by one pixel: a partly readable rectangle gives a null image, not a smaller one.
    // An empty rectangle gives null as well.
    QVERIFY(ScreenGrabberX11::grabRootRect(QRect()).isNull());
}

// With nothing on screen Xvfb shows a black root window: the capture is
// read again in tiles and stays the size of the monitor.
void TestScreenGrabber::blackScreenIsReadAgainInTiles()
{
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Tile capture SUCCEEDED"));
    const QList<Screenshot> shots = grabNow();
    QCOMPARE(shots.size(), 1);
    QCOMPARE(shots.first().pixmap.size(), QGuiApplication::primaryScreen()->geometry().size());
}

void TestScreenGrabber::blackCaptureIsReadAgainInTiles_data()
{
    QTest::addColumn<QPoint>("lit");
    QTest::addColumn<QRect>("monitor");
    QTest::addColumn<bool>("replaced");
    // A lit point of (-1, -1) means that no pixel is lit. In the next row (225, 125) is the exact
    // centre of 450x250, and that one pixel is enough to keep the capture.
    QTest::newRow("black") << QPoint(-1, -1) << QRect(40, 30, 450, 250) << true;
    QTest::newRow("centre lit") << QPoint(225, 125) << QRect(40, 30, 450, 250) << false;
    // A dark screen whose tiles can't be read keeps its capture.
    QTest::newRow("tiles unreadable") << QPoint(-1, -1) << QRect(1800, 1000, 450, 250) << false;
}

void TestScreenGrabber::blackCaptureIsReadAgainInTiles()
{
    QFETCH(QPoint, lit);
    QFETCH(QRect, monitor);
    QFETCH(bool, replaced);
    PatternWindow window(QGuiApplication::primaryScreen()->geometry());
    QVERIFY(window.showOnScreen());
    // The capture is black while the screen shows the pattern, so the result tells whether the
    // screen was read again.
    QImage black(monitor.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    if (lit.x() >= 0)
        black.setPixel(lit, qRgb(0, 0, 1));
    Screenshot shot;
    shot.screen = QGuiApplication::primaryScreen();
    shot.pixmap = QPixmap::fromImage(black);
    MonitorInfo info;
    info.monitorRect = monitor;
    // True for the row at (1800, 1000), whose 450x250 reach past the edge of a 1920x1080 screen.
    // There the warning is required.
    if (!monitor.intersects(shot.screen->geometry()) || !shot.screen->geometry().contains(monitor))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to read the root window in tiles"));
    // Works on the shot in place: its pixmap is either replaced by what the tiles give or left
    // alone.
    ScreenGrabberX11::captureWhenBlack(shot, info);
    QCOMPARE(shot.pixmap.size(), monitor.size());
    QCOMPARE(PatternWindow::matches(shot.pixmap.toImage(), monitor.topLeft()), replaced);
    // Images of different formats need not compare equal even with the same colours, so the
    // picture is brought back to the format of black first.
    if (!replaced)
        QCOMPARE(shot.pixmap.toImage().convertToFormat(QImage::Format_RGB32), black);
}

void TestScreenGrabber::smallCaptureIsRecaptured_data()
{
    QTest::addColumn<QSize>("capture");
    QTest::addColumn<QRect>("monitor");
    QTest::addColumn<QSize>("virtualized");
    QTest::addColumn<QSize>("trueSize");
    QTest::addColumn<QPoint>("origin");
    // One missing column, 299 instead of 300, is enough for a new capture. The origin is the root
    // position the new picture must come from; (-1, -1) marks rows where the old capture has to
    // stay.
    QTest::newRow("narrower") << QSize(299, 200) << QRect(100, 100, 300, 200) << QSize(300, 200)
                              << QSize(300, 200) << QPoint(100, 100);
    // The true size is twice the virtualized one, so the position is scaled too: (50, 60) becomes
    // (100, 120), and 300x200 physical pixels are read from there.
    QTest::newRow("virtualized at 2") << QSize(150, 100) << QRect(50, 60, 150, 100) << QSize(150, 100)
                                      << QSize(300, 200) << QPoint(100, 120);
    QTest::newRow("full size") << QSize(300, 200) << QRect(100, 100, 300, 200) << QSize(300, 200)
                               << QSize(300, 200) << QPoint(-1, -1);
    QTest::newRow("unreadable") << QSize(150, 100) << QRect(1800, 1000, 300, 200) << QSize(300, 200)
                                << QSize(300, 200) << QPoint(-1, -1);
}

void TestScreenGrabber::smallCaptureIsRecaptured()
{
    QFETCH(QSize, capture);
    QFETCH(QRect, monitor);
    QFETCH(QSize, virtualized);
    QFETCH(QSize, trueSize);
    QFETCH(QPoint, origin);
    PatternWindow window(QGuiApplication::primaryScreen()->geometry());
    QVERIFY(window.showOnScreen());
    Screenshot shot;
    shot.screen = QGuiApplication::primaryScreen();
    shot.pixmap = QPixmap(capture);
    // A new QPixmap has undefined content; white makes it known.
    shot.pixmap.fill(Qt::white);
    MonitorInfo info;
    info.name = "test";
    info.monitorRect = monitor;
    info.virtualizedSize = virtualized;
    info.trueSize = trueSize;
    // Only the unreadable row lies this far right: 1800 + 300 is beyond the 1920 pixels of the
    // root window.
    if (monitor.x() > 1000)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("- keeping the original capture"));
    ScreenGrabberX11::recaptureWhenSmall(shot, info);
    if (origin.x() < 0) {
        QCOMPARE(shot.pixmap.size(), capture);
    } else {
        QCOMPARE(shot.pixmap.size(), trueSize);
        QVERIFY(PatternWindow::matches(shot.pixmap.toImage(), origin));
    }
}

void TestScreenGrabber::monitorOfTheScreenIsFoundByName()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // The checks below equate physical and logical sizes, which holds because this process runs at
    // a ratio of 1.
    const MonitorInfo info = ScreenGrabberX11::queryMonitorInfo(screen);
    QCOMPARE(info.name, screen->name());
    QVERIFY(info.fromDisplayContext);
    QCOMPARE(info.monitorRect, screen->geometry());
    QCOMPARE(info.trueSize, screen->geometry().size());
    QCOMPARE(info.virtualizedSize, info.trueSize);
    QVERIFY(info.dpi > 0);
    QVERIFY(!ScreenGrabberX11::monitors().isEmpty());
}

void TestScreenGrabber::ratioTwoKeepsPhysicalPixels()
{
    // Qt takes the scale factors from the environment when the application starts, so this running
    // process can't change its own ratio and a child has to do the test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCREEN_SCALE_FACTORS", "2");
    const ChildResult result = ChildProcess::run("grabAtRatioTwo", env);
    QVERIFY2(result.exitCode == 0, result.output.constData());
}

void TestScreenGrabber::resourcesAreReadByName_data()
{
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<QStringList>("naming");
    QTest::newRow("none") << QByteArray() << QString() << QStringList();
    QTest::newRow("dpi and others") << QByteArray("Xcursor.size:\t24\nXft.dpi:\t144\nXft.antialias:\t1\n")
                                    << QString("144") << QStringList();
    // The program's name matches regardless of case. Xft.dpiX must not pass for Xft.dpi: the name
    // has to match in full, not just at its start, so dpi stays empty.
    QTest::newRow("naming the program") << QByteArray("Tst_ScreenGrabber.geometry:\t10x10\nXft.dpiX:\t3\n")
                                        << QString() << QStringList{"Tst_ScreenGrabber.geometry => 10x10"};
}

void TestScreenGrabber::resourcesAreReadByName()
{
    QFETCH(QByteArray, resources);
    QFETCH(QString, dpi);
    QFETCH(QStringList, naming);
    QCOMPARE(ScreenGrabberX11::resourceValue(resources, "Xft.dpi"), dpi);
    QCOMPARE(ScreenGrabberX11::resourcesNaming(resources, "tst_screengrabber"), naming);
}

void TestScreenGrabber::displayEnvironmentHasFourLines()
{
    setRootResources("Xft.dpi:\t120\ntst_screengrabber*font:\tmono\n");
    const QStringList lines = ScreenGrabberX11::displayEnvironment();
    // Cleared before the first check, because a failing QCOMPARE returns at once and would leave
    // the resources on the display for later tests.
    setRootResources(QByteArray());
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(0).startsWith("Display environment - highDpiScaling "));
    QVERIFY2(
        lines.at(1).startsWith("Display environment - screens 1 virtualGeometry 0,0 1920x1080 systemDpi 120"),
        qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).contains("Xft.dpi=120"), qPrintable(lines.at(2)));
    QVERIFY(lines.at(2).contains("QT_SCALE_FACTOR=unset") || lines.at(2).contains("QT_SCALE_FACTOR="));
    QVERIFY(lines.at(2).contains(QGuiApplication::primaryScreen()->name() + "/devicePixelRatio=1"));
    QCOMPARE(lines.at(3),
             QString("Display environment - X resources naming this app: tst_screengrabber*font => mono"));
}

VELQUOR_TEST_MAIN(TestScreenGrabber)
#include "tst_screengrabber.moc"
