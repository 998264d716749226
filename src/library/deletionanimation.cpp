/*
 * Progress from 0 to 1 takes the tile's opacity from 1 to 0; finishing calls `onFinished` unless
 * it is empty.
 */
#include "deletionanimation.h"

#include "vuzagraphicsitem.h"

DeletionAnimation::DeletionAnimation(const std::function<void(VuzaGraphicsItem*)>& onFinished, VuzaGraphicsItem* item)
    : onFinished(onFinished)
    , item(item)
{
}

void DeletionAnimation::setProgress(qreal progress)
{
    item->setOpacity(1.0 - progress);
}

void DeletionAnimation::finish()
{
    if (onFinished)
        onFinished(item);
}
