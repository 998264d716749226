// Global hotkeys on X11: passive key grabs on the root window, one for each
// combination of NumLock and CapsLock, and a native event filter that turns
// the grabbed key presses into the hotkey signals and follows the changes
// of the keyboard.
#include "shortcutseventfilterx11.h"
#include "x11keys.h"

#include <QByteArray>
#include <QDebug>
#include <QTimer>
#include <QX11Info>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool haveX11()
{
    return QX11Info::isPlatformX11() && QX11Info::connection();
}

// XKB's event codes of a new keyboard and of a changed key map (the second
// byte of an XKB event tells which).
constexpr uint8_t kXkbNewKeyboardNotify = 0;
constexpr uint8_t kXkbMapNotify = 1;

int xkbEventBase()
{
    xcb_connection_t* connection = QX11Info::connection();
    static const char name[] = "XKEYBOARD";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, uint16_t(std::strlen(name)), name), nullptr);
    const int base = reply && reply->present ? reply->first_event : 0;
    free(reply);
    return base;
}

} // namespace

void ShortcutsEventFilterX11::readKeyboard()
{
    m_keyboard = x11keys::currentKeyboardMapping();
    m_numLockMask = m_keyboard.numLockMask();
    if (m_xkbEventBase < 0)
        m_xkbEventBase = xkbEventBase();
}

bool ShortcutsEventFilterX11::registerHotkey(int id, unsigned nativeModifiers, unsigned nativeKey)
{
    unregisterHotkey(id);
    if (!haveX11()) {
        qWarning() << "[ShortcutsEventFilter] No X11 display for hotkey" << id;
        return false;
    }
    if (m_keyboard.isEmpty() || m_registered.isEmpty())
        readKeyboard();
    const Combination combination{nativeModifiers, nativeKey};
    if (!grabCombination(id, combination))
        return false;
    m_registered.insert(id, combination);
    return true;
}

bool ShortcutsEventFilterX11::grabCombination(int id, const Combination& combination)
{
    const uint32_t keysym = x11keys::keysymForHotkey(combination.nativeKey);
    Grab wanted;
    wanted.keycode = m_keyboard.keycodeFor(keysym);
    wanted.modifiers = x11keys::modifiersForHotkey(combination.nativeModifiers);
    if (!wanted.keycode) {
        qWarning() << "[ShortcutsEventFilter] Hotkey" << id << "has no key on this keyboard:" << combination.nativeKey;
        return false;
    }
    for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
        if (it.key() != id && it.value().keycode == wanted.keycode && it.value().modifiers == wanted.modifiers) {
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
    m_registered.remove(id);
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    ungrab(it.value(), m_numLockMask);
    m_grabs.erase(it);
}

// Every lock combination is grabbed and checked at once; when one of them is
// held by another client, the ones already made are undone.
bool ShortcutsEventFilterX11::grab(const Grab& wanted)
{
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    QVector<uint16_t> done;
    for (uint16_t locks : x11keys::lockCombinations(m_numLockMask)) {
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

void ShortcutsEventFilterX11::ungrab(const Grab& grabbed, uint16_t numLockMask)
{
    if (!haveX11())
        return;
    xcb_connection_t* connection = QX11Info::connection();
    for (uint16_t locks : x11keys::lockCombinations(numLockMask))
        xcb_ungrab_key(connection, xcb_keycode_t(grabbed.keycode), QX11Info::appRootWindow(),
                       grabbed.modifiers | locks);
    xcb_flush(connection);
}

void ShortcutsEventFilterX11::followKeyboard()
{
    m_followPending = false;
    if (!haveX11())
        return;
    const uint16_t oldNumLockMask = m_numLockMask;
    const QHash<int, Grab> oldGrabs = m_grabs;
    readKeyboard();
    // A grab whose key and NumLock forms are still right stays; the others
    // are given back before anything is grabbed anew, so that two hotkeys
    // whose keys changed places do not stand in each other's way.
    for (auto it = oldGrabs.constBegin(); it != oldGrabs.constEnd(); ++it) {
        const Combination combination = m_registered.value(it.key());
        const uint8_t keycode = m_keyboard.keycodeFor(x11keys::keysymForHotkey(combination.nativeKey));
        if (keycode != it.value().keycode || m_numLockMask != oldNumLockMask) {
            ungrab(it.value(), oldNumLockMask);
            m_grabs.remove(it.key());
        }
    }
    QList<int> ids = m_registered.keys();
    std::sort(ids.begin(), ids.end());
    for (int id : qAsConst(ids)) {
        if (m_grabs.contains(id))
            continue;
        const bool grabbed = grabCombination(id, m_registered.value(id));
        if (grabbed && !oldGrabs.contains(id))
            qInfo() << "[ShortcutsEventFilter] Hotkey" << id << "is registered again";
        else if (!grabbed && oldGrabs.contains(id))
            qWarning() << "[ShortcutsEventFilter] Hotkey" << id << "is no longer registered on the changed keyboard";
    }
    emit hotkeysRegrabbed();
}

// Several notifications come with one change (the core one and XKB's, or
// one per part of the map): the keys are read and grabbed once they are all
// in.
void ShortcutsEventFilterX11::scheduleFollowKeyboard()
{
    if (m_followPending)
        return;
    m_followPending = true;
    QTimer::singleShot(0, this, &ShortcutsEventFilterX11::followKeyboard);
}

bool ShortcutsEventFilterX11::isKeyboardChange(const void* message) const
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & ~0x80;
    if (type == XCB_MAPPING_NOTIFY) {
        const auto* mapping = static_cast<const xcb_mapping_notify_event_t*>(message);
        return mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER;
    }
    if (m_xkbEventBase <= 0 || type != m_xkbEventBase)
        return false;
    const uint8_t xkbType = event->pad0;
    return xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify;
}

bool ShortcutsEventFilterX11::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
    Q_UNUSED(result)
    if (eventType != "xcb_generic_event_t" || !message || m_registered.isEmpty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS) {
        // Qt reads the keyboard's changes too: they are never consumed.
        if (isKeyboardChange(message))
            scheduleFollowKeyboard();
        return false;
    }
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->event != QX11Info::appRootWindow())
        return false;
    const uint16_t modifiers = x11keys::significantModifiers(key->state, m_numLockMask);
    for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
        if (it.value().keycode == key->detail && it.value().modifiers == modifiers)
            return activate(it.key());
    }
    return false;
}
