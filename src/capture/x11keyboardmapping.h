#pragma once

#include <QVector>

#include <cstdint>

// Kept apart from x11keys.h so that headers can hold a key map without
// bringing in names that X11's own headers define as macros.
namespace x11keys {

// The X server's core keyboard mapping and modifier mapping, as read after
// every change of the keyboard (layout, key map, modifiers).
struct KeyboardMapping
{
    uint8_t firstKeycode = 8;
    int keysymsPerKeycode = 0;
    QVector<uint32_t> keysyms;      // keysymsPerKeycode for each key code from firstKeycode
    int keycodesPerModifier = 0;
    QVector<uint8_t> modifierKeys;  // keycodesPerModifier for each of the 8 modifiers

    bool isEmpty() const { return keysyms.isEmpty(); }
    // The key code giving the keysym, searched column by column (the first
    // group's plain and shifted forms before the second group's) as Xlib
    // does; a letter alone in its first column counts as both cases. 0
    // when no key gives it.
    uint8_t keycodeFor(uint32_t keysym) const;
    // The modifier mask of the modifiers that NumLock's key sets; 0 when
    // NumLock is on no modifier.
    uint16_t numLockMask() const;
};

// The X server's mappings as they are now (a round trip); empty without an
// X11 display.
KeyboardMapping currentKeyboardMapping();

} // namespace x11keys
