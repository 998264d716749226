/*
 * Routes tablet events to the scene ahead of QGraphicsView's own handling; other events, and
 * tablet events while no scene is set, take the usual path.
 */
#include "tabletgraphicsview.h"

#include <QApplication>
#include <QEvent>

TabletGraphicsView::TabletGraphicsView(QWidget* parent) : QGraphicsView(parent) {}

bool TabletGraphicsView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::TabletTrackingChange:
        // The event is passed on unchanged, its position not mapped to scene coordinates.
        if (scene())
            return QApplication::sendEvent(scene(), event);
        break;
    default:
        break;
    }
    return QGraphicsView::event(event);
}
