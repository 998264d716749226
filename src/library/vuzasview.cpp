/*
 * Emits a signal after the base view has scrolled its contents.
 */
#include "vuzasview.h"

VuzasView::VuzasView(QWidget* parent)
    : QGraphicsView(parent)
{
}

void VuzasView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    emit PositionChanged();
}
