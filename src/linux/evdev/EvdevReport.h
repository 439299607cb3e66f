#pragma once

// Pure translation of evdev reports: what the tap hands to its client for one
// report, and what goes on to the device's clone. Nothing here reads a device.

#include <rovelin/Platform.h>
#include <rovelin/ScrollEvent.h>
#include <rovelin/WheelUnits.h>

#include <linux/input-event-codes.h>

#include <bitset>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

namespace rovelin {

// One evdev event without its time stamp.
struct EvdevInput {
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
    friend bool operator==(const EvdevInput&, const EvdevInput&) = default;
};

// For test failure messages: "{2 8 -1}".
inline std::ostream& operator<<(std::ostream& out, const EvdevInput& input) {
    return out << '{' << input.type << ' ' << input.code << ' ' << input.value << '}';
}

// The events of one report, up to but without its SYN_REPORT.
using EvdevReport = std::vector<EvdevInput>;

// Hi-res wheel units of one notch, as the kernel counts them.
inline constexpr std::int32_t wheelUnitsPerNotch = wheel::unitsPerNotch;

// Hi-res units of `notches`, saturated to the int32 of an evdev value: a
// device that reports 17 895 698 notches or more at once still scrolls the
// way it turned, as far as a value can say.
std::int32_t hiResUnits(std::int32_t notches);

// REL_WHEEL, REL_HWHEEL and their hi-res twins.
bool isWheelCode(const EvdevInput& input);

// Which wheels of a device report hi-res units beside the notches.
struct WheelResolution {
    bool verticalHiRes = false;
    bool horizontalHiRes = false;
};

// One event of a report for the tap, as plain fields: what the service tells
// its client. Wheel values count as evdev does (vertical positive away from
// the user, horizontal positive to the right), summed over the report in
// 64 bits: lines from REL_WHEEL / REL_HWHEEL, hi-res units (120 a notch) from
// the hi-res codes, or the lines × 120 where the device has no hi-res wheel.
struct TapRecord {
    EventType type = EventType::scrollWheel;
    EventFlags flags = 0;
    std::uint64_t timestampNanoseconds = 0; // of system uptime
    std::int64_t verticalLines = 0;
    std::int64_t horizontalLines = 0;
    std::int64_t verticalUnits = 0;
    std::int64_t horizontalUnits = 0;
    bool continuous = false; // a touchpad's scroll, never a device's wheel
};

// One wheel record for all the report's wheel codes (placed at the first of
// them), and one press record per mouse button going down, each with `flags`
// and `timestampNanoseconds`.
std::vector<TapRecord> tapRecords(std::span<const EvdevInput> report, EventFlags flags,
                                  std::uint64_t timestampNanoseconds);

// The event type of a button press, or nothing for codes that are no mouse
// button (keys on a combined device, for instance).
std::optional<EventType> buttonPressType(std::uint16_t code);

// What goes to the clone for a report: everything in order, without the wheel
// codes when the client dropped the wheel event. Passed notches of a wheel
// without hi-res units gain their hi-res twin (120 a notch), because the clone
// announces hi-res wheels and libinput ignores bare notches on such devices.
EvdevReport forwardedReport(std::span<const EvdevInput> report, bool wheelDropped, WheelResolution source);

// Keys and buttons a device (or its clone) holds down, by code.
using HeldKeys = std::bitset<KEY_CNT>;

// Updates `held` by the key events of `report` (value 0 up, else down).
void noteKeys(HeldKeys& held, std::span<const EvdevInput> report);

// Events that bring a clone holding `clone` to the state `device`: releases
// first, then presses, each in code order. Empty when they agree.
EvdevReport reconcileKeys(const HeldKeys& clone, const HeldKeys& device);

} // namespace rovelin
