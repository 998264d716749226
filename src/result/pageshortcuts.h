#pragma once

class QKeyEvent;

namespace pageshortcuts {

// Whether a key press in a page's editor saves: Return with exactly Shift
// or exactly Control. Keypad Enter and Return with both never do.
bool isSaveKey(const QKeyEvent* event);

} // namespace pageshortcuts
