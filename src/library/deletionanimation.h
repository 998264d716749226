#pragma once

#include "animation.h"

#include <functional>

class VuzaGraphicsItem;

// Fades a tile out; at the end hands it to `onFinished`, which removes it.
class DeletionAnimation : public Animation
{
public:
    DeletionAnimation(const std::function<void(VuzaGraphicsItem*)>& onFinished, VuzaGraphicsItem* item);

    void setProgress(qreal progress) override;
    void finish() override;

private:
    std::function<void(VuzaGraphicsItem*)> onFinished;
    VuzaGraphicsItem* item; // not owned
};
