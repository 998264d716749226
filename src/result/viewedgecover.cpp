#include "viewedgecover.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kDepth = 2;
}

ViewEdgeCover::ViewEdgeCover(QWidget* view, Qt::Edge edge)
    : QWidget(view), view(view), edge(edge)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    hide();
    view->installEventFilter(this);
    place();
}

void ViewEdgeCover::setColor(const QColor& newColor)
{
    if (color == newColor)
        return;
    color = newColor;
    update();
}

bool ViewEdgeCover::leavesLastLineUnwritten(int logical, qreal ratio)
{
    const qreal device = logical * ratio;
    const qreal fraction = device - std::floor(device);
    // Whole device pixels are drawn whole; from half a pixel on, the image
    // rounds up and its last line is drawn too.
    return fraction > 1e-6 && fraction < 0.5;
}

bool ViewEdgeCover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
            place();
            break;
        case QEvent::ChildAdded:
            // A new drawing widget goes on top of the children: this goes above it.
            if (isVisible())
                raise();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ViewEdgeCover::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), color);
}

void ViewEdgeCover::place()
{
    const QSize size = view->size();
    const bool bottom = edge == Qt::BottomEdge;
    if (size.isEmpty() || !leavesLastLineUnwritten(bottom ? size.height() : size.width(), view->devicePixelRatioF())) {
        hide();
        return;
    }
    // Two logical pixels: where the view's edge falls within a device pixel,
    // one may round to the line before the unwritten one.
    const int depth = qMin(kDepth, bottom ? size.height() : size.width());
    setGeometry(bottom ? QRect(0, size.height() - depth, size.width(), depth)
                       : QRect(size.width() - depth, 0, depth, size.height()));
    show();
    raise();
}
