/*
 * Checks that a MouseDragging made on a widget moves that widget along with the mouse once the
 * pointer has gone far enough from the press. Synthetic press, move and release events go straight
 * to the target, so no real pointer is needed, and the tests then compare the window's position.
 * Each drag depends on the order press, move, release, since the press sets the point that later
 * moves are measured from.
 */
#include "testmain.h"

#include "mousedragging.h"

#include <QMouseEvent>
#include <QWidget>

namespace {

class Target : public QWidget
{
public:
    int presses = 0;
    int moves = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

// The local position is worked out from the global one on each call, so it stays right after the
// window has moved. A move carries the button as held, left by default, even after a release, so
// the event's own buttons cannot be what ends a drag.
void send(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(
        type, target->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : button,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestMouseDragging : public QObject
{
    Q_OBJECT

private slots:
    void dragMovesTheWindowPastFivePixels_data();
    void dragMovesTheWindowPastFivePixels();
    void releaseEndsTheDrag();
    void otherButtonsAndOtherWidgetsAreIgnored();
};

void TestMouseDragging::dragMovesTheWindowPastFivePixels_data()
{
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("3-pixel jitter") << QPoint(103, 100) << QPoint(200, 200);
    // The distance is the sum of both axes: 2 + 3 = 5 does not move the window, while 3 + 3 = 6
    // below does, though the straight line is only about 4.2 pixels.
    QTest::newRow("5 pixels in all") << QPoint(102, 97) << QPoint(200, 200);
    QTest::newRow("6-pixel move") << QPoint(106, 100) << QPoint(206, 200);
    QTest::newRow("6 pixels in all") << QPoint(97, 97) << QPoint(197, 197);
    QTest::newRow("far") << QPoint(-50, 400) << QPoint(50, 500);
}

void TestMouseDragging::dragMovesTheWindowPastFivePixels()
{
    QFETCH(QPoint, to);
    QFETCH(QPoint, position);
    Target target;
    target.move(200, 200);
    auto* dragging = new MouseDragging(&target);
    QCOMPARE(dragging->parent(), &target);
    send(&target, QEvent::MouseButtonPress, QPoint(100, 100));
    send(&target, QEvent::MouseMove, to);
    QCOMPARE(target.pos(), position);
    // The filter never consumes.
    QCOMPARE(target.presses, 1);
    QCOMPARE(target.moves, 1);
}

void TestMouseDragging::releaseEndsTheDrag()
{
    Target target;
    target.move(200, 200);
    new MouseDragging(&target);
    send(&target, QEvent::MouseButtonPress, QPoint(100, 100));
    send(&target, QEvent::MouseMove, QPoint(110, 100));
    QCOMPARE(target.pos(), QPoint(210, 200));
    send(&target, QEvent::MouseMove, QPoint(120, 130));
    QCOMPARE(target.pos(), QPoint(220, 230));
    // The move after this still reports the left button held, so the window stays put only if the
    // release itself ended the drag.
    send(&target, QEvent::MouseButtonRelease, QPoint(120, 130));
    send(&target, QEvent::MouseMove, QPoint(300, 300));
    QCOMPARE(target.pos(), QPoint(220, 230));

    // A second drag starts from where the window is now.
    send(&target, QEvent::MouseButtonPress, QPoint(300, 300));
    send(&target, QEvent::MouseMove, QPoint(290, 300));
    QCOMPARE(target.pos(), QPoint(210, 230));
}

void TestMouseDragging::otherButtonsAndOtherWidgetsAreIgnored()
{
    Target target;
    target.move(200, 200);
    new MouseDragging(&target);
    send(&target, QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton);
    send(&target, QEvent::MouseMove, QPoint(150, 150));
    QCOMPARE(target.pos(), QPoint(200, 200));

    Target other;
    other.move(10, 10);
    // The target's own filter now sees this widget's events too. A left press here must start no
    // drag, neither for this widget nor for the target, which gets a move of its own afterwards.
    other.installEventFilter(target.findChild<MouseDragging*>());
    send(&other, QEvent::MouseButtonPress, QPoint(100, 100));
    send(&other, QEvent::MouseMove, QPoint(150, 150));
    send(&target, QEvent::MouseMove, QPoint(150, 150));
    QCOMPARE(target.pos(), QPoint(200, 200));
    QCOMPARE(other.pos(), QPoint(10, 10));

    MouseDragging idle(nullptr); // nothing to watch, nothing happens
}

VELQUOR_TEST_MAIN(TestMouseDragging)
#include "tst_mousedragging.moc"
