// The close request to the hidden window on X11: the WM_DELETE_WINDOW
// protocol message, or the window being destroyed by another client.
#include "hiddenwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Waits for the server's answer. The argument 1 asks for an existing atom only, so a name that no
// client has interned yet gives XCB_ATOM_NONE, the same as no connection or no reply.
xcb_atom_t atom(const char* name)
{
    xcb_connection_t* connection = QX11Info::connection();
    if (!connection)
        return XCB_ATOM_NONE;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    // xcb allocates replies with malloc and leaves them to the caller, so the atom is copied out
    // before the reply is freed.
    std::free(reply);
    return result;
}

bool isCloseRequest(const xcb_generic_event_t* event, xcb_window_t window)
{
    // The top bit marks an event sent by another client through SendEvent: a sent client message
    // arrives as 161 and is 33, XCB_CLIENT_MESSAGE, once the bit is masked off.
    switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // Looked up at the first client message and kept for the life of the process, whatever the
        // answer was.
        static const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        static const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        // The data32 view of the payload holds only for format 32.
        return client->window == window && client->format == 32 && protocols != XCB_ATOM_NONE &&
               client->type == protocols && client->data.data32[0] == deleteWindow;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        return destroyed->window == window;
    }
    default:
        return false;
    }
}

} // namespace

bool HiddenWindow::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    if (eventType == "xcb_generic_event_t" && message &&
        isCloseRequest(static_cast<const xcb_generic_event_t*>(message), xcb_window_t(winId()))) {
        qInfo() << "[HiddenWindow] Try to close the app";
        QCoreApplication::quit();
    }
    return QWidget::nativeEvent(eventType, message, result);
}
