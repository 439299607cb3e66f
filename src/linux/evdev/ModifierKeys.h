#pragma once

// Modifier flags from the modifier keys of any number of keyboards. Pure: the
// backend hands it key events and key states it has read.

#include "EvdevReport.h"

#include <rovelin/ScrollEvent.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace rovelin {

// The engine's flags by the names of the keys here: it calls Alt "option"
// and Super "command".
inline constexpr EventFlags altFlag = EventFlag::option;
inline constexpr EventFlags superFlag = EventFlag::command;

// The only keys ever read from a keyboard: Shift, Ctrl, Alt and Super, left
// and right.
inline constexpr std::array<std::uint16_t, 8> modifierKeyCodes = {
    KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL,
    KEY_LEFTALT,   KEY_RIGHTALT,   KEY_LEFTMETA, KEY_RIGHTMETA,
};

// The flag a modifier key stands for, or nothing for any other key.
std::optional<EventFlags> modifierFlag(std::uint16_t code);

// The flags of the modifier keys held in `keys`; every other key is ignored.
EventFlags modifierFlags(const HeldKeys& keys);

// Which modifier keys each keyboard holds, and the flags of them all together.
class ModifierTracker {
public:
    // A key event of `keyboard` (value 0 up, 1 down, 2 repeat); others than modifiers are ignored.
    void apply(int keyboard, std::uint16_t code, std::int32_t value);
    // Replaces what `keyboard` holds by the modifier keys in `state`.
    void resync(int keyboard, const HeldKeys& state);
    // A keyboard went away, with whatever it held.
    void remove(int keyboard);
    void clear() { held_.clear(); }

    EventFlags flags() const;

private:
    std::map<int, HeldKeys> held_;
};

} // namespace rovelin
