#pragma once

#include <QX11Info>

#include <X11/XKBlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

// Another X client on the test's display, to hold a key combination the
// program under test then finds taken, and to read the key map. Its grabs
// end with it.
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

    xcb_connection_t* connection() const { return m_connection; }

    bool grab(unsigned keysym, uint16_t modifiers)
    {
        return grabKeycode(uint8_t(XKeysymToKeycode(QX11Info::display(), keysym)), modifiers);
    }
    bool grabKeycode(uint8_t keycode, uint16_t modifiers)
    {
        xcb_generic_error_t* error =
            xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }

    // The first key code whose plain form is the keysym in the key map as
    // the server has it now (the test's own Xlib copy is not told of
    // changes); 0 for none.
    uint8_t keycodeOf(uint32_t keysym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        uint8_t found = 0;
        if (reply) {
            const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int key = 0; key < count && !found; ++key) {
                if (keysyms[key * reply->keysyms_per_keycode] == keysym)
                    found = uint8_t(setup->min_keycode + key);
            }
            std::free(reply);
        }
        return found;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
};
