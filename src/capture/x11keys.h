#pragma once

#include "x11keyboardmapping.h"

#include <QVector>

#include <cstdint>

// The one place where the application's key and modifier values meet X11:
// hotkey keys and modifiers as the shortcut settings give them (key codes
// '0'-'9' and 'A'-'Z'; Alt 1, Control 2, Shift 4) become keysyms and X
// modifier masks, and key presses become navigation keys.
namespace x11keys {

// X core modifier masks.
constexpr uint16_t MaskShift = 1 << 0;
constexpr uint16_t MaskLock = 1 << 1;
constexpr uint16_t MaskControl = 1 << 2;
constexpr uint16_t MaskMod1 = 1 << 3;
constexpr uint16_t MaskButton1 = 1 << 8;
constexpr uint16_t MaskButton2 = 1 << 9;
constexpr uint16_t MaskButton3 = 1 << 10;
constexpr uint16_t MaskAllModifiers = 0xff;

// The keysym of a hotkey key ('0'-'9', 'A'-'Z'); 0 for any other value.
uint32_t keysymForHotkey(unsigned nativeKey);

// The X modifier mask of hotkey modifier bits; bits without an X meaning
// are left out.
uint16_t modifiersForHotkey(unsigned nativeModifiers);

// The modifier combinations a grab must cover so that the hotkey fires
// whatever the state of NumLock and CapsLock: none, CapsLock, NumLock, both.
QVector<uint16_t> lockCombinations(uint16_t numLockMask);

// The state of a key event with the lock modifiers and the pointer buttons
// taken out, for comparison with a registered modifier mask.
uint16_t significantModifiers(uint16_t state, uint16_t numLockMask);

enum class NavigationKey
{
    None,
    Left,
    Right,
    Up,
    Down,
    Delete
};

// Arrows and Delete, keypad forms included.
NavigationKey navigationKey(uint32_t keysym);

} // namespace x11keys
