/*
 * Builds a scroll event from a wire message: type, flags and time carry over for all types, the
 * wheel fields for scrollWheel alone.
 */
#include "TapEventConversion.h"

#include <rovelin/WheelUnits.h>

#include <cstdint>

namespace rovelin {

namespace {
// Hi-res wheel units of one notch: a line of our events.
constexpr double unitsPerNotch = wheel::unitsPerNotch;
} // namespace

ScrollEvent scrollEventFor(const wire::TapEvent& message, Point location) {
    ScrollEvent event(message.type, location, message.flags);
    event.setTimestamp(message.timestampNanoseconds);
    if (message.type == EventType::scrollWheel) {
        event.setIntegerValue(EventField::scrollWheelDeltaAxis1, message.verticalLines);
        // Widened to 64 bits before the sign flips, so the smallest 32-bit value cannot overflow;
        // 3 lines to the right become -3.
        event.setIntegerValue(EventField::scrollWheelDeltaAxis2, -std::int64_t{message.horizontalLines});
        // Fractions of a notch survive here: half a notch's units give 0.5.
        event.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis1,
                             static_cast<double>(message.verticalUnits) / unitsPerNotch);
        event.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis2,
                             -static_cast<double>(message.horizontalUnits) / unitsPerNotch);
        event.setIntegerValue(EventField::scrollWheelIsContinuous, message.continuous ? 1 : 0);
    }
    return event;
}

} // namespace rovelin
