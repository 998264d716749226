#pragma once

// The pointer's buttons as the display server knows them, wherever the
// pointer is: also while the window manager holds it for a drag of a
// window's frame, whose press and release no window of the program sees.
namespace pointerbuttons {

// The left button is held down.
bool leftButtonDown();

} // namespace pointerbuttons
