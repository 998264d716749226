#pragma once

#include <QColor>

class QWidget;

// What the window system shows in a window that has come on show but is not
// painted yet. By default that is whatever was on the screen there, so that
// for a moment the window looks see-through.
namespace windowbackground {

// The window system fills the top-level window with the colour until the
// program has painted it; call before each show (its native window may be
// new).
void fillBeforePainting(QWidget* window, const QColor& color);

} // namespace windowbackground
