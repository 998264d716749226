/*
 * Checks how the handwriting scene turns mouse and pen input into strokes, erases them, undoes and
 * redoes, and reports changes. The tests send made-up events to a view, which passes them to the
 * scene, where they become path items. Results are read back through strokes(), the undo and redo
 * queries, the items and a counter raised by the change callback. Tests that draw build their own
 * Canvas, so strokes and history don't carry over.
 */
#include "testmain.h"

#include "handwritescene.h"
#include "palette.h"
#include "tabletgraphicsview.h"

#include <QGraphicsPathItem>
#include <QMouseEvent>
#include <QTabletEvent>

#include <memory>

namespace {

// A view whose viewport coordinates are scene coordinates.
struct Canvas
{
    // The scene rectangle is as large as the frameless view, so with no scroll bars and top-left
    // alignment viewport point (10, 10) is scene point (10, 10). The callback captures this, so a
    // Canvas must stay where it was built.
    Canvas()
    {
        view.setScene(&scene);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        scene.setSceneRect(0, 0, 400, 300);
        view.resize(400, 300);
        view.show();
        scene.setChangeCallback([this] { ++changes; });
    }

    void mouse(QEvent::Type type, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton)
    {
        // As in real Qt events, the button state describes the moment after the event: nothing is
        // held after a release, while a move has the button held but names none as its cause.
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos.toPoint()),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }

    // A list with one point gives a press and a release at the same place, which is a tap. The
    // list must not be empty, since first() and last() need an element.
    void drawWithMouse(const QPolygonF& points)
    {
        mouse(QEvent::MouseButtonPress, points.first());
        for (int i = 1; i < points.size(); ++i)
            mouse(QEvent::MouseMove, points.at(i));
        mouse(QEvent::MouseButtonRelease, points.last());
    }

    bool tablet(QEvent::Type type, const QPointF& pos)
    {
        // mapToGlobal takes whole pixels, so only the origin is mapped and the position added
        // afterwards, which keeps a fraction such as 12.25.
        const QPointF global = QPointF(view.viewport()->mapToGlobal(QPoint(0, 0))) + pos;
        QTabletEvent event(type, pos, global, QTabletEvent::Stylus, QTabletEvent::Pen, 0.5, 0, 0, 0, 0, 0,
                           Qt::NoModifier, 1, type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        // Events start out accepted, so the flag is cleared first; true on return then means that
        // a handler took the event.
        event.setAccepted(false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }

    void drawWithPen(const QPolygonF& points)
    {
        tablet(QEvent::TabletPress, points.first());
        for (int i = 1; i < points.size(); ++i)
            tablet(QEvent::TabletMove, points.at(i));
        tablet(QEvent::TabletRelease, points.last());
    }

    // The cast gives null for an item of another type, so this relies on the scene holding path
    // items only.
    QList<QGraphicsPathItem*> paths() const
    {
        QList<QGraphicsPathItem*> result;
        for (QGraphicsItem* item : scene.items())
            result << qgraphicsitem_cast<QGraphicsPathItem*>(item);
        return result;
    }

    HandwriteScene scene;
    TabletGraphicsView view;
    int changes = 0;
};

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// Gives steps + 1 evenly spaced points, both ends included, so steps must be above 0. From (50,
// 50) to (150, 90) in 8 steps, the second point is (62.5, 55).
QPolygonF line(const QPointF& from, const QPointF& to, int steps)
{
    QPolygonF points;
    for (int i = 0; i <= steps; ++i)
        points << from + (to - from) * (double(i) / steps);
    return points;
}

} // namespace

class TestHandwriteScene : public QObject
{
    Q_OBJECT

private slots:
    void pens();
    void mouseStrokeExportsItsPoints();
    void tapExportsTwoPoints();
    void penStrokeIgnoresTheMouse();
    void penDrawsEvenWhenDisabled();
    void eraserRemovesWholeStrokes();
    void undoAndRedo_data();
    void undoAndRedo();
    void newStrokeAfterUndoEmptiesRedo();
    void disabledSceneIsDimmedAndFrozen();
    void eraserInProgressStaysAnEraser();
    void clearEmptiesEverything();
    void tabletEventsWithoutViewAreNotHandled();
};

void TestHandwriteScene::pens()
{
    for (const QPen& pen :
         {HandwriteScene::drawPen(), HandwriteScene::dimmedPen(), HandwriteScene::eraserPen()}) {
        QCOMPARE(pen.widthF(), 3.0);
        QCOMPARE(pen.capStyle(), Qt::SquareCap);
        QCOMPARE(pen.joinStyle(), Qt::BevelJoin);
        QCOMPARE(pen.style(), Qt::SolidLine);
    }
    QCOMPARE(HandwriteScene::drawPen().color(), QColor(Qt::black));
    QCOMPARE(HandwriteScene::dimmedPen().color(), styles::BORDER_GREY);
    QCOMPARE(HandwriteScene::eraserPen().color(), QColor(Qt::transparent));
}

void TestHandwriteScene::mouseStrokeExportsItsPoints()
{
    Canvas canvas;
    const QPolygonF points = poly({{10, 10}, {20, 15}, {30, 20}, {31, 40}, {5, 50}});
    canvas.mouse(QEvent::MouseButtonPress, points.first());
    QVERIFY(canvas.scene.isDrawingStroke());
    QVERIFY(!canvas.scene.hasStrokes()); // only the stroke in progress
    // Starting a stroke is reported once and finishing it once; the moves in between report
    // nothing.
    QCOMPARE(canvas.changes, 1);
    for (int i = 1; i < points.size(); ++i)
        canvas.mouse(QEvent::MouseMove, points.at(i));
    canvas.mouse(QEvent::MouseButtonRelease, QPointF(300, 300)); // the release adds no point
    QCOMPARE(canvas.changes, 2);
    QVERIFY(!canvas.scene.isDrawingStroke());
    QVERIFY(canvas.scene.hasStrokes());
    QCOMPARE(canvas.scene.strokes(), QVector<QPolygonF>{points});
    QVERIFY(canvas.scene.canUndo());
    QVERIFY(!canvas.scene.canRedo());

    // A right press starts nothing.
    canvas.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::RightButton);
    QVERIFY(!canvas.scene.isDrawingStroke());
}

// A tap has one position only, so the scene adds a second point one pixel to the right: (12, 40)
// gives (12, 40) and (13, 40).
void TestHandwriteScene::tapExportsTwoPoints()
{
    Canvas canvas;
    canvas.drawWithMouse(poly({QPointF(12, 40)}));
    QCOMPARE(canvas.scene.strokes(), QVector<QPolygonF>{poly({{12, 40}, {13, 40}})});
    canvas.scene.clear();
    // The pen keeps fractions of a pixel.
    canvas.drawWithPen(poly({QPointF(12.25, 40.5)}));
    QCOMPARE(canvas.scene.strokes(), QVector<QPolygonF>{poly({{12.25, 40.5}, {13.25, 40.5}})});
}

// Mixes mouse events into a pen stroke. They stay at x = 300, far from the pen's line, so one
// taken by mistake would show in the exported points.
void TestHandwriteScene::penStrokeIgnoresTheMouse()
{
    Canvas canvas;
    const QPolygonF points = line({50, 50}, {150, 90}, 8);
    QVERIFY(canvas.tablet(QEvent::TabletPress, points.first()));
    canvas.mouse(QEvent::MouseButtonPress, QPointF(300, 10));
    for (int i = 1; i < points.size(); ++i) {
        QVERIFY(canvas.tablet(QEvent::TabletMove, points.at(i)));
        canvas.mouse(QEvent::MouseMove, QPointF(300, 10 + i));
    }
    canvas.mouse(QEvent::MouseButtonRelease, QPointF(300, 20));
    QVERIFY(canvas.scene.isDrawingStroke());
    QVERIFY(canvas.tablet(QEvent::TabletRelease, points.last()));
    QCOMPARE(canvas.scene.strokes(), QVector<QPolygonF>{points});
}

// Disabling shuts out the mouse but not the pen: the first line leaves no stroke, the same line
// drawn with the pen leaves one.
void TestHandwriteScene::penDrawsEvenWhenDisabled()
{
    Canvas canvas;
    canvas.scene.setEnabled(false);
    canvas.drawWithMouse(line({10, 10}, {50, 10}, 4));
    QVERIFY(!canvas.scene.hasStrokes());
    canvas.drawWithPen(line({10, 10}, {50, 10}, 4));
    QCOMPARE(canvas.scene.strokes().size(), 1);
}

void TestHandwriteScene::eraserRemovesWholeStrokes()
{
    Canvas canvas;
    // Only upper and lower span x = 100, where the eraser goes down; one comes from the mouse, the
    // other from the pen.
    const QPolygonF upper = line({10, 50}, {200, 50}, 10);
    const QPolygonF lower = line({10, 100}, {200, 100}, 10);
    const QPolygonF apart = line({300, 200}, {350, 250}, 5);
    canvas.drawWithMouse(upper);
    canvas.drawWithPen(lower);
    canvas.drawWithMouse(apart);
    QCOMPARE(canvas.scene.strokes().size(), 3);

    canvas.scene.setEraseMode();
    QVERIFY(canvas.scene.isEraseMode());
    canvas.mouse(QEvent::MouseButtonPress, QPointF(100, 20));
    QVERIFY(!canvas.scene.isDrawingStroke());
    // This move goes from y = 20 to 75 and crosses upper at 50; the next goes on to 130 and
    // crosses lower at 100. The points of upper nearest to x = 100 are at 86 and 105, so the path
    // between points has to count.
    canvas.mouse(QEvent::MouseMove, QPointF(100, 75));
    canvas.mouse(QEvent::MouseMove, QPointF(100, 130));
    canvas.mouse(QEvent::MouseButtonRelease, QPointF(100, 130));
    // The eraser's own path is gone with the two strokes it crossed.
    QCOMPARE(canvas.scene.strokes(), QVector<QPolygonF>{apart});
    QCOMPARE(canvas.scene.items().size(), 1);

    // One undo puts back the stroke removed last (the lower one, crossed
    // second on the way down).
    canvas.scene.undo();
    QCOMPARE(canvas.scene.strokes().size(), 2);
    QVERIFY(canvas.scene.strokes().contains(lower));
    canvas.scene.undo();
    QCOMPARE(canvas.scene.strokes().size(), 3);
    // Restored strokes are exported first.
    QCOMPARE(canvas.scene.strokes().first(), upper);
    canvas.scene.redo();
    canvas.scene.redo();
    QCOMPARE(canvas.scene.strokes(), QVector<QPolygonF>{apart});
}

void TestHandwriteScene::undoAndRedo_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("strokes");
    QTest::addColumn<bool>("canUndo");
    QTest::addColumn<bool>("canRedo");
    // d: draw a stroke, u: undo, r: redo
    QTest::newRow("draw") << "d" << 1 << true << false;
    QTest::newRow("draw undo") << "du" << 0 << false << true;
    QTest::newRow("draw undo redo") << "dur" << 1 << true << false;
    QTest::newRow("undo on empty") << "u" << 0 << false << false;
    QTest::newRow("redo on empty") << "r" << 0 << false << false;
    QTest::newRow("three, two undone") << "ddduu" << 1 << true << true;
    // Three undos leave three strokes to redo; redoing one puts one stroke back and leaves two
    // still to redo, so both flags are true.
    QTest::newRow("three, all undone, one redone") << "ddduuur" << 1 << true << true;
    QTest::newRow("too many undos") << "dduuuu" << 0 << false << true;
}

void TestHandwriteScene::undoAndRedo()
{
    QFETCH(QString, steps);
    QFETCH(int, strokes);
    QFETCH(bool, canUndo);
    QFETCH(bool, canRedo);
    Canvas canvas;
    int y = 10;
    int expectedChanges = 0;
    for (const QChar step : steps) {
        if (step == 'd') {
            canvas.drawWithMouse(line({10, double(y)}, {100, double(y)}, 3));
            y += 20;
            expectedChanges += 2;
        } else if (step == 'u') {
            // Read before the call, since undo() itself changes the answer. A step that can do
            // nothing must report nothing: "dduuuu" expects 2 + 2 + 1 + 1 + 0 + 0 = 6 changes.
            expectedChanges += canvas.scene.canUndo() ? 1 : 0;
            canvas.scene.undo();
        } else if (step == 'r') {
            expectedChanges += canvas.scene.canRedo() ? 1 : 0;
            canvas.scene.redo();
        }
    }
    QCOMPARE(canvas.scene.strokes().size(), strokes);
    QCOMPARE(canvas.scene.canUndo(), canUndo);
    QCOMPARE(canvas.scene.canRedo(), canRedo);
    QCOMPARE(canvas.changes, expectedChanges);
}

void TestHandwriteScene::newStrokeAfterUndoEmptiesRedo()
{
    Canvas canvas;
    canvas.drawWithMouse(line({10, 10}, {100, 10}, 3));
    canvas.drawWithMouse(line({10, 30}, {100, 30}, 3));
    canvas.scene.undo();
    canvas.scene.undo();
    QVERIFY(canvas.scene.canRedo());
    // Both undone strokes are waiting for a redo; a new stroke discards them, so the redo() below
    // does nothing.
    canvas.drawWithMouse(line({10, 50}, {100, 50}, 3));
    QVERIFY(!canvas.scene.canRedo());
    canvas.scene.redo();
    QCOMPARE(canvas.scene.strokes(), QVector<QPolygonF>{line({10, 50}, {100, 50}, 3)});
}

void TestHandwriteScene::disabledSceneIsDimmedAndFrozen()
{
    Canvas canvas;
    canvas.drawWithMouse(line({10, 10}, {100, 10}, 3));
    canvas.drawWithMouse(line({10, 30}, {100, 30}, 3));
    // Leaves one stroke to undo and one to redo, so that the refusals below come from disabling
    // and not from an empty history.
    canvas.scene.undo();
    const int changes = canvas.changes;

    canvas.scene.setEnabled(false);
    QVERIFY(!canvas.scene.isEnabled());
    QVERIFY(!canvas.scene.canUndo());
    QVERIFY(!canvas.scene.canRedo());
    canvas.scene.undo();
    canvas.scene.redo();
    QCOMPARE(canvas.scene.strokes().size(), 1);
    // Neither disabling nor the refused undo and redo counts as a change.
    QCOMPARE(canvas.changes, changes);
    for (QGraphicsPathItem* path : canvas.paths())
        QCOMPARE(path->pen(), HandwriteScene::dimmedPen());

    canvas.scene.setEnabled(true);
    QVERIFY(canvas.scene.canUndo());
    for (QGraphicsPathItem* path : canvas.paths())
        QCOMPARE(path->pen(), HandwriteScene::drawPen());
    canvas.scene.redo();
    QCOMPARE(canvas.scene.strokes().size(), 2);
}

// Disabling the scene while the eraser is down must not turn the eraser's
// own path into a stroke.
void TestHandwriteScene::eraserInProgressStaysAnEraser()
{
    Canvas canvas;
    canvas.scene.setEraseMode();
    canvas.mouse(QEvent::MouseButtonPress, QPointF(10, 10));
    canvas.mouse(QEvent::MouseMove, QPointF(60, 10));
    canvas.scene.setEnabled(false);
    QCOMPARE(canvas.paths().first()->pen(), HandwriteScene::eraserPen());
    // The release still has to end the erasing while the scene is disabled, or the eraser's path
    // would stay behind.
    canvas.mouse(QEvent::MouseButtonRelease, QPointF(60, 10));
    QVERIFY(canvas.scene.items().isEmpty());
    // canUndo() is false in a disabled scene whatever the history holds, so the scene is enabled
    // before asking.
    canvas.scene.setEnabled(true);
    QVERIFY(!canvas.scene.canUndo());
}

void TestHandwriteScene::clearEmptiesEverything()
{
    Canvas canvas;
    canvas.scene.clear();
    QCOMPARE(canvas.changes, 0);
    canvas.drawWithMouse(line({10, 10}, {100, 10}, 3));
    canvas.drawWithMouse(line({10, 30}, {100, 30}, 3));
    // Leaves one stroke on the scene and one to redo, so clear() has both to empty.
    canvas.scene.undo();
    canvas.changes = 0;
    canvas.scene.clear();
    QCOMPARE(canvas.changes, 1);
    QVERIFY(!canvas.scene.hasStrokes());
    QVERIFY(!canvas.scene.canUndo());
    QVERIFY(!canvas.scene.canRedo());
    QVERIFY(canvas.scene.items().isEmpty());
    QVERIFY(canvas.scene.strokes().isEmpty());

    // A stroke in progress alone is no stroke: cleared without a change.
    canvas.mouse(QEvent::MouseButtonPress, QPointF(10, 10));
    canvas.changes = 0;
    canvas.scene.clear();
    QCOMPARE(canvas.changes, 0);
    QVERIFY(canvas.scene.items().isEmpty());
    // The release comes after its stroke was cleared and must not bring it back into the history.
    canvas.mouse(QEvent::MouseButtonRelease, QPointF(10, 10));
    QVERIFY(!canvas.scene.canUndo());
}

void TestHandwriteScene::tabletEventsWithoutViewAreNotHandled()
{
    HandwriteScene scene;
    QTabletEvent event(QEvent::TabletPress, QPointF(1, 1), QPointF(1, 1), QTabletEvent::Stylus,
                       QTabletEvent::Pen, 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton,
                       Qt::LeftButton);
    // sendEvent returns the receiver's own answer, so false means that the scene did not handle
    // the press; it must not start a path either.
    QVERIFY(!QApplication::sendEvent(&scene, &event));
    QVERIFY(scene.items().isEmpty());
}

VELQUOR_TEST_MAIN(TestHandwriteScene)
#include "tst_handwritescene.moc"
