/*
 * Turns pen and mouse input into strokes on a graphics scene, with an eraser, undo and redo. Both
 * inputs run through startStroke, addPoint and endStroke, and the mouse is ignored while the pen
 * is down. The pen of an item tells an eraser pass from a stroke. Finished strokes and erasures go
 * onto the undo stack as actions that point at the item. An item on the scene belongs to the
 * scene, and one taken off belongs to the stacks, which decides who deletes it.
 */
#include "handwritescene.h"

#include "palette.h"

#include <QGraphicsPathItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainterPath>
#include <QSet>
#include <QTabletEvent>

namespace {

QPen makePen(const QColor& color)
{
    QPen pen(color, 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

// The stroke there and back again, so that it is drawn as a line without a
// closing segment.
QPainterPath outline(const QPolygonF& points)
{
    // Points A, B, C become A, B, C, C, B, A, always twice the count; strokes() relies on this to
    // get the original back.
    QPolygonF both = points;
    for (int i = points.size() - 1; i >= 0; --i)
        both.append(points.at(i));
    QPainterPath path;
    path.addPolygon(both);
    return path;
}

} // namespace

HandwriteScene::HandwriteScene(QObject* parent) : QGraphicsScene(parent) {}

HandwriteScene::~HandwriteScene()
{
    // Strokes off the scene belong to the stacks.
    QSet<QGraphicsPathItem*> detached;
    for (const QVector<StrokeAction>* stack : {&m_undo, &m_redo}) {
        // Strokes still on the scene are deleted by the base class. One stroke can appear in
        // several actions, drawn and later erased, and the set keeps it from being deleted twice.
        for (const StrokeAction& action : *stack) {
            if (action.item && action.item->scene() != this)
                detached.insert(action.item);
        }
    }
    qDeleteAll(detached);
}

const QPen& HandwriteScene::drawPen()
{
    static const QPen pen = makePen(Qt::black);
    return pen;
}

const QPen& HandwriteScene::dimmedPen()
{
    static const QPen pen = makePen(styles::BORDER_GREY);
    return pen;
}

// A transparent pen paints nothing but keeps its width of 3, which the collision test in addPoint
// counts. Comparing with this pen is also how the other methods recognise an eraser pass.
const QPen& HandwriteScene::eraserPen()
{
    static const QPen pen = makePen(Qt::transparent);
    return pen;
}

void HandwriteScene::setDrawMode()
{
    m_eraseMode = false;
}

void HandwriteScene::setEraseMode()
{
    m_eraseMode = true;
}

void HandwriteScene::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    for (QGraphicsItem* item : items()) {
        auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(item);
        // An eraser pass in progress stays an eraser.
        if (!path || path->pen() == eraserPen())
            continue;
        path->setPen(enabled ? drawPen() : dimmedPen());
        path->update();
    }
}

void HandwriteScene::setChangeCallback(std::function<void()> callback)
{
    m_callback = std::move(callback);
}

bool HandwriteScene::canUndo() const
{
    return !m_undo.isEmpty() && m_enabled;
}

bool HandwriteScene::canRedo() const
{
    return !m_redo.isEmpty() && m_enabled;
}

void HandwriteScene::undo()
{
    if (!m_enabled || m_undo.isEmpty())
        return;
    const StrokeAction action = m_undo.takeLast();
    // The action moves over unchanged, and undo and redo read its erased flag in opposite ways.
    // After drawing and erasing A, the first undo puts A back and the second takes it off.
    m_redo.append(action);
    if (action.erased)
        addItem(action.item);
    else
        removeItem(action.item);
    changed();
}

void HandwriteScene::redo()
{
    if (!m_enabled || m_redo.isEmpty())
        return;
    const StrokeAction action = m_redo.takeLast();
    m_undo.append(action);
    if (action.erased)
        removeItem(action.item);
    else
        addItem(action.item);
    changed();
}

void HandwriteScene::clear()
{
    // Counted before anything is deleted; an unfinished stroke alone does not trigger the
    // callback.
    const bool hadStrokes = items().size() > (m_current ? 1 : 0);
    const QVector<StrokeAction> undo = m_undo;
    const QVector<StrokeAction> redo = m_redo;
    m_undo.clear();
    m_redo.clear();
    // This deletes only strokes off the scene. Those still on it are left to the loop below, so
    // none is deleted twice.
    deleteDetached(undo + redo, {});
    m_points.clear();
    if (m_current) {
        removeItem(m_current);
        delete m_current;
        m_current = nullptr;
    }
    // The list is a copy, so removing items does not disturb the loop.
    const QList<QGraphicsItem*> rest = items();
    for (QGraphicsItem* item : rest) {
        removeItem(item);
        delete item;
    }
    if (hadStrokes)
        changed();
}

bool HandwriteScene::hasStrokes() const
{
    // The item being drawn is on the scene too and is left out of the count.
    return items().size() - (m_current ? 1 : 0) > 0;
}

bool HandwriteScene::isDrawingStroke() const
{
    return m_current && m_current->pen() != eraserPen();
}

QVector<QPolygonF> HandwriteScene::strokes() const
{
    QVector<QPolygonF> result;
    // Topmost items come first, and a stroke still being drawn is included.
    for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
        auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(item);
        if (!path)
            continue;
        for (const QPolygonF& polygon : path->path().toSubpathPolygons(QTransform())) {
            // The first half of the polygon is the stroke as drawn; the second half is the way
            // back added by outline().
            QPolygonF kept = polygon;
            if (!kept.isEmpty())
                kept.resize(polygon.size() / 2);
            // A tap leaves one point, which becomes a short line: (5, 5) gives (5, 5) and (6, 5).
            if (kept.size() == 1)
                kept.append(QPointF(kept.first().x() + 1.0, kept.first().y()));
            result.append(kept);
        }
    }
    return result;
}

bool HandwriteScene::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease: {
        // Without a view there is nothing to map the pen's position with.
        if (views().isEmpty())
            return false;
        auto* tablet = static_cast<QTabletEvent*>(event);
        QGraphicsView* view = views().first();
        // Tablet positions are global, so the viewport's corner is subtracted first: with the
        // corner at (100, 50), a pen at (110.5, 70.5) is at (10.5, 20.5). Inverting the view's
        // transform then undoes scrolling and scaling. Only the first view is considered.
        const QPointF local = tablet->globalPosF() - QPointF(view->viewport()->mapToGlobal(QPoint(0, 0)));
        const QPointF point = view->viewportTransform().inverted().map(local);
        if (event->type() == QEvent::TabletPress) {
            // Set before the stroke begins, so that mouse events arriving during the pen's stroke
            // add no points of their own.
            m_tabletActive = true;
            startStroke(point);
        } else if (event->type() == QEvent::TabletMove) {
            addPoint(point);
        } else {
            m_tabletActive = false;
            endStroke();
        }
        // Qt may turn a tablet event that is left ignored into a mouse event.
        event->accept();
        return true;
    }
    default:
        return QGraphicsScene::event(event);
    }
}

void HandwriteScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_enabled && !m_tabletActive)
        startStroke(event->scenePos());
}

void HandwriteScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Moves without a button pressed end in addPoint, which does nothing while no stroke is open.
    if (!m_tabletActive)
        addPoint(event->scenePos());
}

void HandwriteScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !m_tabletActive)
        endStroke();
}

void HandwriteScene::startStroke(const QPointF& point)
{
    m_points.clear();
    m_points.append(point);
    // A stroke that never got its release is dropped here without an undo action.
    if (m_current) {
        removeItem(m_current);
        delete m_current;
    }
    m_current = new QGraphicsPathItem;
    m_current->setPen(m_eraseMode ? eraserPen() : drawPen());
    m_current->setPath(outline(m_points));
    addItem(m_current);
    // The callback runs when a stroke starts and when it ends, not for the points between.
    changed();
}

void HandwriteScene::addPoint(const QPointF& point)
{
    if (!m_current)
        return;
    m_points.append(point);
    m_current->setPath(outline(m_points));
    if (m_current->pen() != eraserPen())
        return;
    // The eraser's whole path so far is tested, not just the new point. Each stroke it touches
    // becomes its own action, so undo brings them back one by one.
    for (QGraphicsItem* item : collidingItems(m_current)) {
        auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(item);
        if (!path)
            continue;
        removeItem(path);
        pushAction(StrokeAction{path, true});
    }
}

void HandwriteScene::endStroke()
{
    if (!m_current)
        return;
    // An eraser pass leaves no action for itself; the strokes it removed were recorded as it
    // touched them.
    if (m_current->pen() == eraserPen() || m_points.isEmpty()) {
        removeItem(m_current);
        delete m_current;
    } else {
        // The item stays on the scene, and the action only points at it.
        pushAction(StrokeAction{m_current, false});
    }
    m_points.clear();
    m_current = nullptr;
    changed();
}

void HandwriteScene::changed()
{
    if (m_callback)
        m_callback();
}

void HandwriteScene::pushAction(const StrokeAction& action)
{
    m_undo.append(action);
    // A new action makes the undone ones unreachable: draw A, undo, draw B, and A is deleted.
    dropRedo();
}

// Undone strokes that can no longer come back are deleted.
void HandwriteScene::dropRedo()
{
    const QVector<StrokeAction> redo = m_redo;
    m_redo.clear();
    // A stroke may be in both stacks. Erase A, undo, then erase A again: the old redo action and
    // the new undo action both point at A, which is off the scene but must live for the next undo.
    deleteDetached(redo, m_undo);
}

void HandwriteScene::deleteDetached(const QVector<StrokeAction>& actions, const QVector<StrokeAction>& keep)
{
    QSet<QGraphicsPathItem*> kept;
    for (const StrokeAction& action : keep)
        kept.insert(action.item);
    QSet<QGraphicsPathItem*> gone;
    for (const StrokeAction& action : actions) {
        // Deleted are strokes that are off the scene, not named in keep and not being drawn.
        if (action.item && action.item->scene() != this && !kept.contains(action.item) &&
            action.item != m_current)
            gone.insert(action.item);
    }
    qDeleteAll(gone);
}
