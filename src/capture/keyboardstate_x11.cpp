// The keyboard state from the X server's key map (QueryKeymap). A letter or
// digit counts as down when the key that the hotkey grab would use for it
// is down, so every combination recorded from this state is one the hotkey
// filter can grab, on the key map as it is now (a layout changed since the
// start moves the letters). Modifiers: left and right Shift, Control and Alt
// only.
#include "keyboardstate.h"
#include "x11keys.h"

#include <QKeyEvent>
#include <QX11Info>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

struct KeyOfCode
{
    unsigned long keysym;
    int virtualKeys[2]; // the generic and the sided code; 0 for none
};

const KeyOfCode kModifiers[] = {
    {XK_Shift_L, {0x10, 0xA0}},   {XK_Shift_R, {0x10, 0xA1}}, {XK_Control_L, {0x11, 0xA2}},
    {XK_Control_R, {0x11, 0xA3}}, {XK_Alt_L, {0x12, 0}},      {XK_Alt_R, {0x12, 0}},
};

bool keycodeDown(const uint8_t* keymap, xcb_keycode_t keycode)
{
    return keycode && (keymap[keycode / 8] & (1 << (keycode % 8)));
}

class X11KeyboardStateSource : public KeyboardStateSource
{
public:
    bool read(KeyboardState& state, int& errorCode) override
    {
        if (!QX11Info::isPlatformX11() || !QX11Info::connection()) {
            errorCode = 0;
            return false;
        }
        xcb_connection_t* connection = QX11Info::connection();
        xcb_generic_error_t* error = nullptr;
        xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), &error);
        if (!reply) {
            errorCode = error ? error->error_code : 0;
            free(error);
            return false;
        }
        const x11keys::KeyboardMapping keyboard = x11keys::currentKeyboardMapping();
        const uint8_t* keymap = reply->keys;
        for (unsigned key = '0'; key <= 'Z'; ++key) {
            const uint32_t keysym = x11keys::keysymForHotkey(key);
            if (keysym && keycodeDown(keymap, keyboard.keycodeFor(keysym)))
                state.setDown(int(key));
        }
        for (const KeyOfCode& modifier : kModifiers) {
            if (!keycodeDown(keymap, keyboard.keycodeFor(uint32_t(modifier.keysym))))
                continue;
            for (int virtualKey : modifier.virtualKeys) {
                if (virtualKey)
                    state.setDown(virtualKey);
            }
        }
        free(reply);
        return true;
    }
};

// The letter or digit ('0'-'9', 'A'-'Z') of a key event; 0 for other keys.
int hotkeyKeyOf(const QKeyEvent& event)
{
    const quint32 keycode = event.nativeScanCode();
    if (keycode && QX11Info::isPlatformX11()) {
        const x11keys::KeyboardMapping keyboard = x11keys::currentKeyboardMapping();
        for (unsigned key = '0'; key <= 'Z'; ++key) {
            const uint32_t keysym = x11keys::keysymForHotkey(key);
            if (keysym && keyboard.keycodeFor(keysym) == keycode)
                return int(key);
        }
        return 0;
    }
    const int key = event.key();
    return (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z) ? key : 0;
}

} // namespace

KeyboardState keyboardStateAfter(const QKeyEvent& event)
{
    KeyboardState state;
    // For a modifier's own press or release Qt gives the state after it.
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::ShiftModifier)
        state.setDown(0x10);
    if (modifiers & Qt::ControlModifier)
        state.setDown(0x11);
    if (modifiers & Qt::AltModifier)
        state.setDown(0x12);
    if (event.type() == QEvent::KeyPress) {
        if (const int key = hotkeyKeyOf(event))
            state.setDown(key);
    }
    return state;
}

KeyboardStateSource* KeyboardStateSource::platformSource()
{
    static X11KeyboardStateSource source;
    return &source;
}
