#pragma once

// Which input devices the backend takes over or reads, decided from their
// capabilities alone. Pure: the backend reads the capabilities (from sysfs)
// and hands them here.

#include "EvdevReport.h"

#include <bitset>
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
};

enum class DeviceRole {
    other,        // left alone
    wheelPointer, // taken over: grabbed, cloned, its wheel smoothed
    keyboard,     // read for its modifier keys only, where allowed
    clone,        // one of ours
};

// A pointer (REL_X and REL_Y) with a wheel (REL_WHEEL or REL_HWHEEL) that is
// no touchpad, tablet, touchscreen or typing keyboard becomes a wheel
// pointer; anything else with a modifier key a keyboard.
DeviceRole classifyDevice(const DeviceCapabilities& capabilities);

const char* roleName(DeviceRole role);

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
