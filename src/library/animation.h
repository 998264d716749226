#pragma once

#include <QtGlobal>

// One running effect of the gallery, driven by the page's 10 ms timer:
// progress from 0.0 towards 1.0 on each tick, then finish.
class Animation
{
public:
    virtual ~Animation() = default;
    virtual void setProgress(qreal progress) = 0;
    virtual void finish() = 0;
};
