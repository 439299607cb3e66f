/*
 * Sorts an input device into a kind and a role. classifyDevice takes udev's tags, or tags worked
 * out from the capabilities, lets deviceKind pick one kind from them, and has roleOf combine kind,
 * tags, keys and wheel into what is done with the device; the check for our own clones comes
 * before roleOf. The naming functions turn the results into words, and the parsing helpers read
 * sysfs bitmaps and event node names. Everything is computed from the arguments, with no state
 * kept between calls.
 */
#include "DeviceRoles.h"

#include <cctype>

namespace rovelin {

namespace {
bool hasModifierKey(const DeviceCapabilities& c) {
    for (int key : {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT,
                    KEY_LEFTMETA, KEY_RIGHTMETA}) {
        if (c.keys.test(static_cast<std::size_t>(key))) return true;
    }
    return false;
}

// A wheel turned by hand, not one a touch surface on the same node makes up
// (as on mice whose top is a touch surface).
bool hasMouseWheel(const DeviceCapabilities& c) {
    const bool wheel = c.relative.test(REL_WHEEL) || c.relative.test(REL_HWHEEL);
    // Both multitouch position axes mark a touch surface, unless the node also declares
    // ABS_MT_SLOT and the code just below it. Multitouch devices have no use for that lower code,
    // so its presence suggests a node that declares a whole range of axes without having a touch
    // surface.
    const bool touchSurface = c.absolute.test(ABS_MT_POSITION_X) && c.absolute.test(ABS_MT_POSITION_Y) &&
                              !(c.absolute.test(ABS_MT_SLOT) && c.absolute.test(ABS_MT_SLOT - 1));
    return wheel && !touchSurface;
}

// The order matters: the ignore tag beats everything else, and the keyboard tag is settled before
// the kind is looked at, so a keyboard that also declares pointer axes and a wheel is never
// returned as a wheel pointer and so never grabbed.
DeviceRole roleOf(const DeviceCapabilities& c, const InputTags& tags, DeviceKind kind) {
    if (tags.ignored) return DeviceRole::ignored;
    if (tags.keyboard) return hasModifierKey(c) ? DeviceRole::keyboard : DeviceRole::other;
    switch (kind) {
    case DeviceKind::mouse:
    case DeviceKind::trackball:
        // Without a hand-turned wheel there is nothing to smooth, so the device is only watched.
        return hasMouseWheel(c) ? DeviceRole::wheelPointer : DeviceRole::watched;
    case DeviceKind::pointingStick:
    case DeviceKind::touchpad:
        return DeviceRole::watched;
    case DeviceKind::touchscreen:
    case DeviceKind::tablet:
    case DeviceKind::tabletPad:
    case DeviceKind::joystick:
    case DeviceKind::accelerometer:
    case DeviceKind::switches:
        return DeviceRole::other;
    case DeviceKind::keyboard:
    case DeviceKind::keys:
    case DeviceKind::unknown:
        break;
    }
    // A single modifier key is enough here: a button node with KEY_LEFTCTRL is read as a keyboard,
    // one with only a power button is left alone.
    return hasModifierKey(c) ? DeviceRole::keyboard : DeviceRole::other;
}
} // namespace

DeviceKind deviceKind(const InputTags& t) {
    // The most particular first: a tablet's pen is also a pointer, a
    // touchscreen often a mouse too.
    if (t.tabletPad) return DeviceKind::tabletPad;
    if (t.tablet) return DeviceKind::tablet;
    if (t.touchscreen) return DeviceKind::touchscreen;
    if (t.touchpad) return DeviceKind::touchpad;
    if (t.pointingStick) return DeviceKind::pointingStick;
    // The trackball tag only refines the mouse tag; by itself it does not decide the kind.
    if (t.mouse) return t.trackball ? DeviceKind::trackball : DeviceKind::mouse;
    if (t.joystick) return DeviceKind::joystick;
    if (t.keyboard) return DeviceKind::keyboard;
    if (t.accelerometer) return DeviceKind::accelerometer;
    if (t.switches) return DeviceKind::switches;
    if (t.key) return DeviceKind::keys;
    return DeviceKind::unknown;
}

DeviceClass classifyDevice(const DeviceCapabilities& c, const std::optional<InputTags>& udev) {
    // Recorded tags replace the computed ones entirely; the two sets are never merged.
    const InputTags tags = udev ? *udev : inputTagsOf(c);
    DeviceClass device;
    device.kind = deviceKind(tags);
    // The phys prefix is tested first, so a clone stays a clone even when its tags say ignored or
    // mouse. Its kind is still filled in for display.
    device.role = std::string_view(c.phys).starts_with(clonePhysPrefix) ? DeviceRole::clone
                                                                         : roleOf(c, tags, device.kind);
    return device;
}

const char* roleName(DeviceRole role) {
    switch (role) {
    case DeviceRole::wheelPointer: return "wheel pointer";
    case DeviceRole::keyboard: return "keyboard";
    case DeviceRole::clone: return "our clone";
    case DeviceRole::watched: return "watched";
    case DeviceRole::ignored: return "ignored";
    case DeviceRole::other: break;
    }
    return "other";
}

const char* kindName(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::mouse: return "mouse";
    case DeviceKind::trackball: return "trackball";
    case DeviceKind::pointingStick: return "pointing stick";
    case DeviceKind::touchpad: return "touchpad";
    case DeviceKind::touchscreen: return "touchscreen";
    case DeviceKind::tablet: return "tablet";
    case DeviceKind::tabletPad: return "tablet pad";
    case DeviceKind::keyboard: return "keyboard";
    case DeviceKind::keys: return "buttons";
    case DeviceKind::switches: return "switch";
    case DeviceKind::joystick: return "joystick";
    case DeviceKind::accelerometer: return "motion sensor";
    case DeviceKind::unknown: break;
    }
    return "device";
}

std::string describeDevice(DeviceClass device) {
    // Read for its modifier keys, it is a keyboard to its user whatever else it is.
    if (device.role == DeviceRole::keyboard) return "keyboard, modifiers read";
    std::string kind = kindName(device.kind);
    // A role may arrive without a kind, as InputDeviceReport starts out unknown; the role then
    // supplies a better word than "device".
    if (device.kind == DeviceKind::unknown && device.role == DeviceRole::wheelPointer) kind = "mouse";
    if (device.kind == DeviceKind::unknown && device.role == DeviceRole::watched) kind = "pointer";
    switch (device.role) {
    case DeviceRole::wheelPointer: return kind + ", smoothed";
    case DeviceRole::watched: return kind + ", watched";
    case DeviceRole::ignored: return kind + ", ignored by the system";
    case DeviceRole::clone: return kind + ", Rovelin's own";
    case DeviceRole::keyboard:
    case DeviceRole::other: break;
    }
    return kind + ", left alone";
}

// Words and digits are both walked from the right, so bits come out in ascending order. With
// 64-bit words, "3 10000" gives 16 from the last word, then 64 and 65 from the one before it.
std::optional<std::vector<std::size_t>> parseSysfsBitmap(std::string_view text, std::size_t wordBits) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        const std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    // Blank text is malformed, whereas "0" is a valid bitmap that yields an empty list.
    if (words.empty()) return std::nullopt;

    std::vector<std::size_t> bits;
    // The last word holds bits 0 to wordBits - 1.
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string_view word = words[words.size() - 1 - w];
        // Each hex digit holds four bits, so a 64-bit word has at most 16 digits; a longer one
        // would spill into the bit numbers of the next word.
        if (word.size() * 4 > wordBits) return std::nullopt;
        for (std::size_t d = 0; d < word.size(); ++d) {
            const char ch = word[word.size() - 1 - d];
            int nibble;
            if (ch >= '0' && ch <= '9') nibble = ch - '0';
            else if (ch >= 'a' && ch <= 'f') nibble = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') nibble = ch - 'A' + 10;
            else return std::nullopt;
            for (int b = 0; b < 4; ++b) {
                if (nibble & (1 << b)) bits.push_back(w * wordBits + d * 4 + static_cast<std::size_t>(b));
            }
        }
    }
    return bits;
}

bool isEventNodeName(std::string_view name) {
    // The bare word "event" is refused, since the loop below would find no digit to object to.
    if (!name.starts_with("event") || name.size() == 5) return false;
    for (char ch : name.substr(5)) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

} // namespace rovelin
