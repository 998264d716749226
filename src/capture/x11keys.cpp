/*
 * Turns hotkey settings into X11 values and answers questions about a key map read beforehand. A
 * hotkey's key becomes a keysym, which keycodeFor can look up in the map, and its modifiers become
 * a mask. numLockMask finds the bit that lockCombinations adds and significantModifiers removes.
 * No state is kept here, so results hold for the map and mask passed in.
 */
#include "x11keys.h"

#include <X11/keysym.h>

namespace x11keys {

uint32_t keysymForHotkey(unsigned nativeKey)
{
    if (nativeKey >= '0' && nativeKey <= '9')
        return XK_0 + (nativeKey - '0');
    // Letters give the lower-case keysym ('A' yields XK_a), the form keycodeFor compares for a
    // letter alone in its row.
    if (nativeKey >= 'A' && nativeKey <= 'Z')
        return XK_a + (nativeKey - 'A');
    return 0;
}

uint16_t modifiersForHotkey(unsigned nativeModifiers)
{
    uint16_t mask = 0;
    if (nativeModifiers & 1)
        mask |= MaskMod1;
    if (nativeModifiers & 2)
        mask |= MaskControl;
    if (nativeModifiers & 4)
        mask |= MaskShift;
    return mask;
}

QVector<uint16_t> lockCombinations(uint16_t numLockMask)
{
    // With NumLock on 0x10 the list is 0, 0x02, 0x10, 0x12. A mask of 0 or one equal to MaskLock
    // would add duplicates.
    QVector<uint16_t> combinations{0, MaskLock};
    if (numLockMask && numLockMask != MaskLock) {
        combinations.append(numLockMask);
        combinations.append(uint16_t(numLockMask | MaskLock));
    }
    return combinations;
}

uint16_t significantModifiers(uint16_t state, uint16_t numLockMask)
{
    return state & MaskAllModifiers & ~(MaskLock | numLockMask);
}

namespace {

constexpr uint32_t kNoSymbol = 0;

uint32_t lowerLatin(uint32_t keysym)
{
    return keysym >= XK_A && keysym <= XK_Z ? keysym - XK_A + XK_a : keysym;
}

} // namespace

uint8_t KeyboardMapping::keycodeFor(uint32_t keysym) const
{
    if (keysym == kNoSymbol || keysymsPerKeycode <= 0)
        return 0;
    const int keys = keysyms.size() / keysymsPerKeycode;
    // With columns outermost, a plain form on a late key wins over a shifted form on an early one.
    for (int column = 0; column < keysymsPerKeycode; ++column) {
        for (int key = 0; key < keys; ++key) {
            const int row = key * keysymsPerKeycode;
            uint32_t found = keysyms.at(row + column);
            // A letter given only in its first column stands for both of
            // its cases.
            if (column == 0 && (keysymsPerKeycode < 2 || keysyms.at(row + 1) == kNoSymbol))
                found = lowerLatin(found);
            if (found == keysym && firstKeycode + key <= 255)
                return uint8_t(firstKeycode + key);
        }
    }
    return 0;
}

uint16_t KeyboardMapping::numLockMask() const
{
    if (keysymsPerKeycode <= 0 || keycodesPerModifier <= 0)
        return 0;
    uint16_t mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < keycodesPerModifier; ++i) {
            // With 4 slots per modifier, modifier 4 owns indexes 16 to 19 and gives mask 0x10.
            const int index = modifier * keycodesPerModifier + i;
            if (index >= modifierKeys.size())
                break;
            const int key = int(modifierKeys.at(index)) - firstKeycode;
            // Key code 0 marks an unused slot; the last test keeps the key's whole row inside
            // keysyms.
            if (modifierKeys.at(index) == 0 || key < 0 || (key + 1) * keysymsPerKeycode > keysyms.size())
                continue;
            for (int column = 0; column < keysymsPerKeycode; ++column) {
                if (keysyms.at(key * keysymsPerKeycode + column) == XK_Num_Lock)
                    mask |= uint16_t(1u << modifier);
            }
        }
    }
    return mask;
}

NavigationKey navigationKey(uint32_t keysym)
{
    switch (keysym) {
    case XK_Left:
    case XK_KP_Left:
        return NavigationKey::Left;
    case XK_Right:
    case XK_KP_Right:
        return NavigationKey::Right;
    case XK_Up:
    case XK_KP_Up:
        return NavigationKey::Up;
    case XK_Down:
    case XK_KP_Down:
        return NavigationKey::Down;
    case XK_Delete:
    case XK_KP_Delete:
        return NavigationKey::Delete;
    default:
        return NavigationKey::None;
    }
}

} // namespace x11keys
