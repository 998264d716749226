// The key map read from the X server each time it is needed. Xlib's own
// copy (XKeysymToKeycode and the like) is not used: Qt reads the X events,
// so Xlib is never told that the layout or the key map changed.
#include "x11keyboardmapping.h"

#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace x11keys {

KeyboardMapping currentKeyboardMapping()
{
    KeyboardMapping keyboard;
    if (!QX11Info::isPlatformX11() || !QX11Info::connection())
        return keyboard;
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    keyboard.firstKeycode = setup->min_keycode;
    const auto keysCookie =
        xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1));
    const auto modifiersCookie = xcb_get_modifier_mapping(connection);
    if (xcb_get_keyboard_mapping_reply_t* keys = xcb_get_keyboard_mapping_reply(connection, keysCookie, nullptr)) {
        keyboard.keysymsPerKeycode = keys->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keys);
        keyboard.keysyms = QVector<uint32_t>(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keys));
        free(keys);
    }
    if (xcb_get_modifier_mapping_reply_t* modifiers =
            xcb_get_modifier_mapping_reply(connection, modifiersCookie, nullptr)) {
        keyboard.keycodesPerModifier = modifiers->keycodes_per_modifier;
        const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(modifiers);
        keyboard.modifierKeys = QVector<uint8_t>(keys, keys + xcb_get_modifier_mapping_keycodes_length(modifiers));
        free(modifiers);
    }
    return keyboard;
}

} // namespace x11keys
