#pragma once

#include <array>
#include <cstdint>

class QKeyEvent;

// The state of the whole keyboard as the shortcut recorder reads it: one
// byte per virtual-key code, the high bit (0x80) set while the key is down.
// Codes in use: '0'-'9' and 'A'-'Z' for the keys a hotkey can use, 0x10
// Shift, 0x11 Control, 0x12 Alt, 0xA0/0xA1 left/right Shift, 0xA2/0xA3
// left/right Control.
struct KeyboardState
{
    static constexpr uint8_t kDown = 0x80;

    std::array<uint8_t, 256> keys{};

    bool isDown(int virtualKey) const { return virtualKey >= 0 && virtualKey < 256 && (keys[virtualKey] & kDown); }
    void setDown(int virtualKey)
    {
        if (virtualKey >= 0 && virtualKey < 256)
            keys[virtualKey] |= kDown;
    }
};

// The keyboard as a key press or release leaves it, so far as the event
// tells: its Shift, Control and Alt, and on a press the letter or digit
// whose key it is (the key the hotkey grab would use; events without a
// native key code go by their Qt key). A tap too quick for any reading of
// the whole keyboard is still seen this way.
KeyboardState keyboardStateAfter(const QKeyEvent& event);

// Where the keyboard state comes from: the platform's (the X server's key
// map here) or a test's.
class KeyboardStateSource
{
public:
    virtual ~KeyboardStateSource() = default;

    // Fills `state` (which starts zeroed) and returns true; on failure
    // returns false with the platform's error code.
    virtual bool read(KeyboardState& state, int& errorCode) = 0;

    // The process-wide source of this platform.
    static KeyboardStateSource* platformSource();
};
