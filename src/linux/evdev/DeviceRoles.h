#pragma once

// Which input devices the backend takes over, reads or watches, decided from
// udev's tags where udev has recorded the device, else from the capabilities
// by udev's own rules. Pure: the backend reads the capabilities (from sysfs)
// and the udev properties and hands them here.

#include "EvdevReport.h"
#include "InputTags.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rovelin {

// Every clone we make carries this at the start of its phys, so that we never
// take over our own devices.
inline constexpr std::string_view clonePhysPrefix = "rovelin-clone";

struct DeviceCapabilities {
    std::string name;
    std::string phys;
    std::bitset<EV_CNT> types;
    std::bitset<KEY_CNT> keys;
    std::bitset<REL_CNT> relative;
    std::bitset<ABS_CNT> absolute;
    std::bitset<INPUT_PROP_CNT> properties;
    std::uint16_t bustype = 0; // BUS_USB, BUS_I2C, ...
};

enum class DeviceRole {
    other,        // left alone
    wheelPointer, // taken over: grabbed, cloned, its wheel smoothed
    keyboard,     // read for its modifier keys only, where allowed; never grabbed
    clone,        // one of ours
    watched,      // a pointing device read, never grabbed: its clicks and scrolls end a glide
    ignored,      // the system was told to ignore it: never taken, never cloned
};

// What a device is, as its user would call it.
enum class DeviceKind {
    unknown,
    mouse, // relative or absolute (the pointers of virtual machines)
    trackball,
    pointingStick,
    touchpad,
    touchscreen,
    tablet,
    tabletPad,
    keyboard,
    keys, // some keys or buttons: power button, media keys
    switches, // lid, tablet mode
    joystick,
    accelerometer,
};

struct DeviceClass {
    DeviceKind kind = DeviceKind::unknown;
    DeviceRole role = DeviceRole::other;
    friend bool operator==(const DeviceClass&, const DeviceClass&) = default;
};

// The kind a device's tags name.
DeviceKind deviceKind(const InputTags& tags);

// `udev`: the tags udev recorded, or nothing where it has not (then the
// capabilities are tagged by udev's rules). In order:
// - one of our clones (phys) stays ours; a device the system ignores is left;
// - a node with modifier keys and typing keys is a keyboard, whatever axes
//   it declares; typing keys alone leave it alone (never grabbed);
// - a mouse or trackball whose wheel is a mouse wheel (REL_WHEEL or
//   REL_HWHEEL, no touch surface on the node) is taken, relative or absolute;
//   any other mouse, pointing stick or touchpad is watched;
// - tablets, pads, touchscreens, joysticks, switches and sensors are left;
// - anything else with a modifier key is a keyboard.
DeviceClass classifyDevice(const DeviceCapabilities& capabilities, const std::optional<InputTags>& udev = std::nullopt);

const char* roleName(DeviceRole role);
// "mouse", "touchpad", "tablet pad", ...
const char* kindName(DeviceKind kind);
// The device as `--check` names it: "mouse, smoothed", "touchpad, watched",
// "keyboard, modifiers read", "mouse, ignored by the system".
std::string describeDevice(DeviceClass device);

// The set bits of a capability bitmap as sysfs prints it: hex words of
// `wordBits` bits, most significant first, separated by spaces. Nothing when
// the text is no such bitmap.
std::optional<std::vector<std::size_t>> parseSysfsBitmap(std::string_view text, std::size_t wordBits = 8 * sizeof(long));

// Sets the bits of `text` in `bits`, ignoring those beyond its size; false when malformed.
template <std::size_t N>
bool readSysfsBitmap(std::string_view text, std::bitset<N>& bits) {
    std::optional<std::vector<std::size_t>> set = parseSysfsBitmap(text);
    if (!set) return false;
    bits.reset();
    for (std::size_t bit : *set) {
        if (bit < N) bits.set(bit);
    }
    return true;
}

// "event12" and the like: the only nodes the backend looks at.
bool isEventNodeName(std::string_view name);

} // namespace rovelin
