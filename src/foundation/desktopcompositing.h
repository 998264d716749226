#pragma once

#include <functional>

// Whether the desktop blends translucent windows: without a compositing
// manager a window's transparent pixels show black, so translucent
// margins (a drawn shadow) are for composited desktops only.
namespace desktop {

bool hasCompositingManager();

// Tests answer in place of the desktop; an empty function asks it again.
void setCompositingManagerCheck(std::function<bool()> check);

} // namespace desktop
