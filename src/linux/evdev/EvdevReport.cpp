/*
 * Translates one evdev report at a time between the device, the tap's client and the device's
 * clone. tapRecords condenses a report into the wheel and button records the client judges;
 * forwardedReport then builds what the clone receives, depending on whether the wheel was dropped.
 * noteKeys and reconcileKeys track held keys, so that a clone that has fallen out of step can be
 * brought back to the device's state.
 */
#include "EvdevReport.h"

#include <algorithm>
#include <limits>

namespace rovelin {

bool isWheelCode(const EvdevInput& input) {
    // Codes are numbered separately for each type: code 8 is REL_WHEEL under EV_REL but KEY_7
    // under EV_KEY.
    if (input.type != EV_REL) return false;
    switch (input.code) {
    case REL_WHEEL:
    case REL_HWHEEL:
    case REL_WHEEL_HI_RES:
    case REL_HWHEEL_HI_RES:
        return true;
    default:
        return false;
    }
}

std::optional<EventType> buttonPressType(std::uint16_t code) {
    if (code == BTN_LEFT) return EventType::leftMouseDown;
    if (code == BTN_RIGHT) return EventType::rightMouseDown;
    // The rest of the mouse button block: middle, side, extra, forward, back, task, and unnamed ones.
    if (code >= BTN_MOUSE && code < BTN_JOYSTICK) return EventType::otherMouseDown;
    return std::nullopt;
}

std::vector<TapRecord> tapRecords(std::span<const EvdevInput> report, EventFlags flags,
                                  std::uint64_t timestampNanoseconds) {
    std::vector<TapRecord> records;
    std::int64_t lines[2] = {0, 0}; // vertical, horizontal
    std::int64_t hiRes[2] = {0, 0};
    bool hasHiRes[2] = {false, false};
    // An index, not a pointer, because later button records may make the vector move its elements.
    std::optional<std::size_t> wheelSlot;
    auto make = [&](EventType type) {
        TapRecord record;
        record.type = type;
        record.flags = flags;
        record.timestampNanoseconds = timestampNanoseconds;
        return record;
    };
    for (const EvdevInput& input : report) {
        if (isWheelCode(input)) {
            if (input.value == 0) continue;
            if (!wheelSlot) {
                wheelSlot = records.size();
                records.push_back(make(EventType::scrollWheel));
            }
            switch (input.code) {
            case REL_WHEEL: lines[0] += input.value; break;
            case REL_HWHEEL: lines[1] += input.value; break;
            case REL_WHEEL_HI_RES: hiRes[0] += input.value; hasHiRes[0] = true; break;
            default: hiRes[1] += input.value; hasHiRes[1] = true; break;
            }
        } else if (input.type == EV_KEY && input.value == 1) {
            if (std::optional<EventType> type = buttonPressType(input.code)) records.push_back(make(*type));
        }
    }
    if (wheelSlot) {
        TapRecord& wheel = records[*wheelSlot];
        wheel.verticalLines = lines[0];
        wheel.horizontalLines = lines[1];
        // Notches are converted only when the report held no hi-res movement on that axis: -1 line
        // alone gives -120 units, while -1 line with -120 hi-res units stays -120 and is not
        // counted twice.
        wheel.verticalUnits = hasHiRes[0] ? hiRes[0] : lines[0] * wheelUnitsPerNotch;
        wheel.horizontalUnits = hasHiRes[1] ? hiRes[1] : lines[1] * wheelUnitsPerNotch;
    }
    return records;
}

std::int32_t hiResUnits(std::int32_t notches) {
    // Multiplied in 64 bits, as 17 895 698 × 120 = 2 147 483 760 already exceeds the int32 maximum
    // and is clamped to 2 147 483 647.
    const std::int64_t units = std::int64_t{notches} * wheelUnitsPerNotch;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(units, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

EvdevReport forwardedReport(std::span<const EvdevInput> report, bool wheelDropped, WheelResolution source) {
    EvdevReport out;
    out.reserve(report.size() + 2);
    for (const EvdevInput& input : report) {
        if (isWheelCode(input)) {
            if (wheelDropped) continue;
            // The twin is added only where the source lacks hi-res units; otherwise its own hi-res
            // event passes through too and the scroll would count double. The twin goes just
            // before its notch.
            if (input.code == REL_WHEEL && !source.verticalHiRes) {
                out.push_back({EV_REL, REL_WHEEL_HI_RES, hiResUnits(input.value)});
            } else if (input.code == REL_HWHEEL && !source.horizontalHiRes) {
                out.push_back({EV_REL, REL_HWHEEL_HI_RES, hiResUnits(input.value)});
            }
        }
        out.push_back(input);
    }
    return out;
}

void noteKeys(HeldKeys& held, std::span<const EvdevInput> report) {
    for (const EvdevInput& input : report) {
        // The range check is needed because bitset::set throws on a position outside the set.
        if (input.type != EV_KEY || input.code >= KEY_CNT) continue;
        held.set(input.code, input.value != 0);
    }
}

EvdevReport reconcileKeys(const HeldKeys& clone, const HeldKeys& device) {
    EvdevReport out;
    // If the clone holds codes 30 and 42 and the device 42 and 48, the result releases 30, then
    // presses 48; 42 is untouched.
    const HeldKeys release = clone & ~device;
    const HeldKeys press = device & ~clone;
    for (std::size_t code = 0; code < KEY_CNT; ++code) {
        if (release.test(code)) out.push_back({EV_KEY, static_cast<std::uint16_t>(code), 0});
    }
    for (std::size_t code = 0; code < KEY_CNT; ++code) {
        if (press.test(code)) out.push_back({EV_KEY, static_cast<std::uint16_t>(code), 1});
    }
    return out;
}

} // namespace rovelin
