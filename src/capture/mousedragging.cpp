/*
 * Moves a widget along with the pointer by filtering its events. The two allocated points are also
 * the drag state: both are set by a left press and null again after the release, and a move
 * without them is ignored. Global positions are used because the widget's own coordinates shift as
 * it moves.
 */
#include "mousedragging.h"

#include <QMouseEvent>
#include <QWidget>

MouseDragging::MouseDragging(QWidget* target) : QObject(target), m_target(target)
{
    if (m_target)
        m_target->installEventFilter(this);
}

MouseDragging::~MouseDragging()
{
    delete m_windowStart;
    delete m_pressStart;
}

bool MouseDragging::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_target || watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        if (!m_pressStart)
            m_pressStart = new QPoint;
        if (!m_windowStart)
            m_windowStart = new QPoint;
        *m_pressStart = mouse->globalPos();
        *m_windowStart = m_target->pos();
        break;
    }
    case QEvent::MouseMove: {
        if (!m_pressStart || !m_windowStart)
            break;
        // Start minus current, hence the subtraction below: pressed at (100, 100) and now at (110,
        // 104) gives (-10, -4), length 14, and a window from (50, 50) goes to (60, 54).
        const QPoint delta = *m_pressStart - static_cast<QMouseEvent*>(event)->globalPos();
        if (delta.manhattanLength() > 5)
            m_target->move(*m_windowStart - delta);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            delete m_pressStart;
            delete m_windowStart;
            m_pressStart = nullptr;
            m_windowStart = nullptr;
        }
        break;
    default:
        break;
    }
    return false;
}
