// Global hotkeys on X11: passive key grabs on the root window, one for each
// combination of NumLock and CapsLock, and a native event filter that turns
// the grabbed key presses into the hotkey signals.
#include "shortcutseventfilterx11.h"
#include "x11keys.h"

#include <QByteArray>
#include <QDebug>
#include <QX11Info>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

bool haveX11()
{
    return QX11Info::isPlatformX11() && QX11Info::connection() && QX11Info::display();
}

uint16_t numLockMask()
{
    if (!haveX11())
        return 0;
    return uint16_t(XkbKeysymToModifiers(QX11Info::display(), XK_Num_Lock));
}

} // namespace

bool ShortcutsEventFilterX11::registerHotkey(int id, unsigned nativeModifiers, unsigned nativeKey)
{
    unregisterHotkey(id);
    if (!haveX11()) {
        qWarning() << "[ShortcutsEventFilter] No X11 display for hotkey" << id;
        return false;
    }
    const uint32_t keysym = x11keys::keysymForHotkey(nativeKey);
    Grab wanted;
    wanted.keycode = keysym ? XKeysymToKeycode(QX11Info::display(), keysym) : 0;
    wanted.modifiers = x11keys::modifiersForHotkey(nativeModifiers);
    if (!wanted.keycode) {
        qWarning() << "[ShortcutsEventFilter] Hotkey" << id << "has no key on this keyboard:" << nativeKey;
        return false;
    }
    for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
        if (it.value().keycode == wanted.keycode && it.value().modifiers == wanted.modifiers) {
            qWarning() << "[ShortcutsEventFilter] Hotkey" << id << "is already held by hotkey" << it.key();
            return false;
        }
    }
    if (!grab(wanted))
        return false;
    m_grabs.insert(id, wanted);
    return true;
}

void ShortcutsEventFilterX11::unregisterHotkey(int id)
{
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    ungrab(it.value());
    m_grabs.erase(it);
}

// Every lock combination is grabbed and checked at once; when one of them is
// held by another client, the ones already made are undone.
bool ShortcutsEventFilterX11::grab(const Grab& wanted)
{
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    QVector<uint16_t> done;
    for (uint16_t locks : x11keys::lockCombinations(numLockMask())) {
        const uint16_t modifiers = wanted.modifiers | locks;
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, root, modifiers, xcb_keycode_t(wanted.keycode),
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            qWarning() << "[ShortcutsEventFilter] Key" << wanted.keycode << "with modifiers" << modifiers
                       << "is held by another program (X error" << error->error_code << ")";
            free(error);
            for (uint16_t made : done)
                xcb_ungrab_key(connection, xcb_keycode_t(wanted.keycode), root, made);
            xcb_flush(connection);
            return false;
        }
        done.append(modifiers);
    }
    return true;
}

void ShortcutsEventFilterX11::ungrab(const Grab& grabbed)
{
    if (!haveX11())
        return;
    xcb_connection_t* connection = QX11Info::connection();
    for (uint16_t locks : x11keys::lockCombinations(numLockMask()))
        xcb_ungrab_key(connection, xcb_keycode_t(grabbed.keycode), QX11Info::appRootWindow(),
                       grabbed.modifiers | locks);
    xcb_flush(connection);
}

bool ShortcutsEventFilterX11::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
    Q_UNUSED(result)
    if (eventType != "xcb_generic_event_t" || !message || m_grabs.isEmpty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->event != QX11Info::appRootWindow())
        return false;
    const uint16_t modifiers = x11keys::significantModifiers(key->state, numLockMask());
    for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
        if (it.value().keycode == key->detail && it.value().modifiers == modifiers)
            return activate(it.key());
    }
    return false;
}
