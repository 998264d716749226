#include "x11keys.h"

#include <X11/keysym.h>

namespace x11keys {

uint32_t keysymForHotkey(unsigned nativeKey)
{
    if (nativeKey >= '0' && nativeKey <= '9')
        return XK_0 + (nativeKey - '0');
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
