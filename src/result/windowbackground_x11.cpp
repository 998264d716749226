// The X window's background pixel: the X server paints it into every part
// of the window that comes on show before the program's own drawing.
#include "windowbackground.h"

#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

namespace windowbackground {

void fillBeforePainting(QWidget* window, const QColor& color)
{
    if (!QX11Info::isPlatformX11() || !QX11Info::connection() || !window->isWindow())
        return;
    xcb_connection_t* connection = QX11Info::connection();
    // Only as many low bits as the window is deep are taken: red, green and
    // blue on a true-colour visual.
    const uint32_t pixel = color.rgba();
    xcb_change_window_attributes(connection, xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(connection);
}

} // namespace windowbackground
