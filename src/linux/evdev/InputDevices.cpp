/*
 * Assigns a role to an input device from its capability bits and phys alone, without udev's tags.
 * classifyDevice runs its tests from the most binding to the least, resting on the small
 * predicates above it, and roleName gives the result a printable name. The remaining functions
 * prepare the input: they decode sysfs bitmaps into bit numbers and pick out event nodes by name.
 */
#include "InputDevices.h"

#include <cctype>

namespace rovelin {

namespace {
// One sign is enough: a pen, finger or touch key, a multitouch X axis, or a property found on
// touchpads and direct-input surfaces.
bool isTouchOrTablet(const DeviceCapabilities& c) {
    for (int key : {BTN_TOOL_FINGER, BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOOL_BRUSH, BTN_TOOL_PENCIL,
                    BTN_TOOL_AIRBRUSH, BTN_TOUCH, BTN_STYLUS}) {
        if (c.keys.test(static_cast<std::size_t>(key))) return true;
    }
    if (c.absolute.test(ABS_MT_POSITION_X)) return true;
    for (int property : {INPUT_PROP_DIRECT, INPUT_PROP_BUTTONPAD, INPUT_PROP_SEMI_MT, INPUT_PROP_TOPBUTTONPAD}) {
        if (c.properties.test(static_cast<std::size_t>(property))) return true;
    }
    return false;
}

bool isTypingKeyboard(const DeviceCapabilities& c) {
    // All four keys are required, so a mouse with a few programmable keys does not pass for a
    // keyboard.
    return c.keys.test(KEY_A) && c.keys.test(KEY_Z) && c.keys.test(KEY_SPACE) && c.keys.test(KEY_ENTER);
}

bool hasModifierKey(const DeviceCapabilities& c) {
    for (int key : {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT,
                    KEY_LEFTMETA, KEY_RIGHTMETA}) {
        if (c.keys.test(static_cast<std::size_t>(key))) return true;
    }
    return false;
}
} // namespace

DeviceRole classifyDevice(const DeviceCapabilities& c) {
    // Goes first because a clone may carry the same axes and wheel as a real mouse and would
    // otherwise be taken over in turn.
    if (std::string_view(c.phys).starts_with(clonePhysPrefix)) return DeviceRole::clone;
    const bool pointer = c.relative.test(REL_X) && c.relative.test(REL_Y);
    const bool wheel = c.relative.test(REL_WHEEL) || c.relative.test(REL_HWHEEL);
    // A node with pointer axes, a wheel and typing keys fails this test; given a modifier key it
    // becomes a keyboard below, which is read and not grabbed.
    if (pointer && wheel && !isTouchOrTablet(c) && !isTypingKeyboard(c)) return DeviceRole::wheelPointer;
    // Touch and tablet nodes are kept out here too, so one that declares KEY_LEFTCTRL ends up as
    // other.
    if (hasModifierKey(c) && !isTouchOrTablet(c)) return DeviceRole::keyboard;
    return DeviceRole::other;
}

const char* roleName(DeviceRole role) {
    switch (role) {
    case DeviceRole::wheelPointer: return "wheel pointer";
    case DeviceRole::keyboard: return "keyboard";
    case DeviceRole::clone: return "our clone";
    case DeviceRole::other: break;
    }
    return "other";
}

std::optional<std::vector<std::size_t>> parseSysfsBitmap(std::string_view text, std::size_t wordBits) {
    // The words are collected first because numbering starts at the last one.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        const std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    if (words.empty()) return std::nullopt;

    std::vector<std::size_t> bits;
    // The last word holds bits 0 to wordBits - 1.
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string_view word = words[words.size() - 1 - w];
        if (word.size() * 4 > wordBits) return std::nullopt;
        for (std::size_t d = 0; d < word.size(); ++d) {
            const char ch = word[word.size() - 1 - d];
            int nibble;
            if (ch >= '0' && ch <= '9') nibble = ch - '0';
            else if (ch >= 'a' && ch <= 'f') nibble = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') nibble = ch - 'A' + 10;
            else return std::nullopt;
            for (int b = 0; b < 4; ++b) {
                // Word, digit and bit offsets add up: in "8 0" with 32-bit words, the 8 gives 1 ×
                // 32 + 0 × 4 + 3 = 35.
                if (nibble & (1 << b)) bits.push_back(w * wordBits + d * 4 + static_cast<std::size_t>(b));
            }
        }
    }
    return bits;
}

bool isEventNodeName(std::string_view name) {
    if (!name.starts_with("event") || name.size() == 5) return false;
    // "event12" passes, "event1a" does not; the number's size is not limited.
    for (char ch : name.substr(5)) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

} // namespace rovelin
