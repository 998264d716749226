#pragma once

#include <QX11Info>

#include <X11/XKBlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

// Another X client on the test's display, to hold a key combination the
// program under test then finds taken.
class OtherXClient
{
public:
    OtherXClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherXClient() { xcb_disconnect(m_connection); }
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    bool grab(unsigned keysym, uint16_t modifiers)
    {
        const xcb_keycode_t keycode = XKeysymToKeycode(QX11Info::display(), keysym);
        xcb_generic_error_t* error =
            xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
};
