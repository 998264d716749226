#pragma once

#include "animation.h"

#include <functional>

// Runs `onFinished` when the animations it closes have ended: the scene
// rectangle is recomputed once every faded tile is gone.
class SceneRectAnimation : public Animation
{
public:
    explicit SceneRectAnimation(const std::function<void()>& onFinished);

    void setProgress(qreal) override {}
    void finish() override;

private:
    std::function<void()> onFinished;
};
