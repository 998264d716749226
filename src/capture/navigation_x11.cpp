// The navigation filter's reading of X events: core key, button and motion
// events and the XInput 2 pointer events Qt receives, each reduced to a
// keysym and the state of modifiers and buttons with the event.
#include "navigateeventfilter.h"
#include "x11keys.h"

#include <QApplication>
#include <QByteArray>
#include <QWidget>
#include <QX11Info>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

uint16_t buttonMask(unsigned button)
{
    return (button >= 1 && button <= 5) ? uint16_t(x11keys::MaskButton1 << (button - 1)) : 0;
}

uint32_t keysymOf(uint8_t keycode, uint16_t state)
{
    if (!QX11Info::display())
        return 0;
    unsigned int consumed = 0;
    KeySym keysym = 0;
    if (!XkbLookupKeySym(QX11Info::display(), keycode, state, &consumed, &keysym))
        return 0;
    return uint32_t(keysym);
}

uint8_t xinputOpcode(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    return (extension && extension->present) ? extension->major_opcode : 0;
}

// An input event for another window of the application than the active
// one (a click on the tray icon, the keys of its open menu) is not the vuza
// view's: X tells which window each one is for, so it passes on. Windows
// that are no widget of their own count as the active window's.
bool forAnotherWindow(xcb_window_t window)
{
    const QWidget* target = QWidget::find(WId(window));
    return target && target->window() != QApplication::activeWindow();
}

// The state of an XInput 2 pointer event: effective modifiers and the
// buttons held, with the pressed or released button itself accounted for;
// false also for one on another window.
bool xinputState(const xcb_generic_event_t* event, uint16_t* state)
{
    if (!QX11Info::connection())
        return false;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    const uint8_t opcode = xinputOpcode(QX11Info::connection());
    if (!opcode || generic->extension != opcode)
        return false;
    if (generic->event_type != XCB_INPUT_BUTTON_PRESS && generic->event_type != XCB_INPUT_BUTTON_RELEASE &&
        generic->event_type != XCB_INPUT_MOTION)
        return false;
    // Press, release and motion share one layout.
    auto* device = reinterpret_cast<xcb_input_button_press_event_t*>(const_cast<xcb_generic_event_t*>(event));
    if (forAnotherWindow(device->event))
        return false;
    uint16_t result = uint16_t(device->mods.effective) & x11keys::MaskAllModifiers;
    const uint32_t* buttons = xcb_input_button_press_button_mask(device);
    for (int button = 1; button <= 5 && button < device->buttons_len * 32; ++button) {
        if (buttons[button / 32] & (1u << (button % 32)))
            result |= buttonMask(button);
    }
    if (generic->event_type == XCB_INPUT_BUTTON_PRESS)
        result |= buttonMask(device->detail);
    else if (generic->event_type == XCB_INPUT_BUTTON_RELEASE)
        result &= ~buttonMask(device->detail);
    *state = result;
    return true;
}

} // namespace

bool NavigateEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
    Q_UNUSED(result)
    if (eventType != "xcb_generic_event_t" || !message || !isWatching())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        if (forAnotherWindow(key->event))
            return false;
        const bool press = (event->response_type & ~0x80) == XCB_KEY_PRESS;
        return handle(press, press ? keysymOf(key->detail, key->state) : 0, key->state);
    }
    case XCB_BUTTON_PRESS: {
        const auto* button = static_cast<const xcb_button_press_event_t*>(message);
        return !forAnotherWindow(button->event) && handle(false, 0, button->state | buttonMask(button->detail));
    }
    case XCB_BUTTON_RELEASE: {
        const auto* button = static_cast<const xcb_button_release_event_t*>(message);
        return !forAnotherWindow(button->event) && handle(false, 0, button->state & ~buttonMask(button->detail));
    }
    case XCB_MOTION_NOTIFY: {
        const auto* motion = static_cast<const xcb_motion_notify_event_t*>(message);
        return !forAnotherWindow(motion->event) && handle(false, 0, motion->state);
    }
    case XCB_GE_GENERIC: {
        uint16_t state = 0;
        if (xinputState(event, &state))
            return handle(false, 0, state);
        return false;
    }
    default:
        return false;
    }
}
