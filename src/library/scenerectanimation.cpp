/*
 * Calls the stored callback on finish(), unless it is empty.
 */
#include "scenerectanimation.h"

SceneRectAnimation::SceneRectAnimation(const std::function<void()>& onFinished)
    : onFinished(onFinished)
{
}

void SceneRectAnimation::finish()
{
    if (onFinished)
        onFinished();
}
