// The pointer's buttons from the X server (QueryPointer on the root window).
#include "pointerbuttons.h"

#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace pointerbuttons {

bool leftButtonDown()
{
    if (!QX11Info::isPlatformX11() || !QX11Info::connection())
        return false;
    xcb_connection_t* connection = QX11Info::connection();
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, QX11Info::appRootWindow()), nullptr);
    if (!reply)
        return false;
    const bool down = reply->mask & XCB_BUTTON_MASK_1;
    std::free(reply);
    return down;
}

} // namespace pointerbuttons
