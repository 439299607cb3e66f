/*
 * Maps modifier keys to engine flags and keeps, per keyboard, which of them are down. Left and
 * right keys are stored apart and merged only when flags are asked for, so releasing one Shift
 * leaves the flag while another is held on any keyboard.
 */
#include "ModifierKeys.h"

namespace rovelin {

std::optional<EventFlags> modifierFlag(std::uint16_t code) {
    switch (code) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
        return EventFlag::shift;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
        return EventFlag::control;
    case KEY_LEFTALT:
    case KEY_RIGHTALT:
        return altFlag;
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA:
        return superFlag;
    default:
        return std::nullopt;
    }
}

EventFlags modifierFlags(const HeldKeys& keys) {
    EventFlags flags = 0;
    for (std::uint16_t code : modifierKeyCodes) {
        // The dereference relies on modifierFlag having a case for every code in modifierKeyCodes:
        // extend both together.
        if (keys.test(code)) flags |= *modifierFlag(code);
    }
    return flags;
}

void ModifierTracker::apply(int keyboard, std::uint16_t code, std::int32_t value) {
    if (!modifierFlag(code)) return;
    // A repeat (value 2) keeps the key held.
    held_[keyboard].set(code, value != 0);
}

void ModifierTracker::resync(int keyboard, const HeldKeys& state) {
    HeldKeys& held = held_[keyboard];
    held.reset();
    for (std::uint16_t code : modifierKeyCodes) held.set(code, state.test(code));
}

void ModifierTracker::remove(int keyboard) { held_.erase(keyboard); }

EventFlags ModifierTracker::flags() const {
    EventFlags flags = 0;
    for (const auto& [keyboard, held] : held_) flags |= modifierFlags(held);
    return flags;
}

} // namespace rovelin
