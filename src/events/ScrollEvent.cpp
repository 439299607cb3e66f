/*
 * Reads and writes the fields of a scroll event, whose slots hold either an integer or a double;
 * the readers convert, and a field without a slot reads as zero. Two helpers turn seconds into
 * nanoseconds and build a pixel scroll event.
 */
#include <rovelin/ScrollEvent.h>

#include <cmath>
#include <limits>

namespace rovelin {

std::int64_t ScrollEvent::integerValue(EventField field) const {
    const Slot* slot = find(field);
    if (!slot) return 0;
    if (!slot->isDouble) return slot->integer;
    // Truncates toward zero, so 2.7 reads as 2 and -2.7 as -2.
    const double value = std::trunc(slot->real);
    // Out-of-range and NaN doubles have no integer reading; keep the result defined.
    if (!(value >= -9.2e18 && value <= 9.2e18)) return 0;
    return static_cast<std::int64_t>(value);
}

double ScrollEvent::doubleValue(EventField field) const {
    const Slot* slot = find(field);
    if (!slot) return 0;
    return slot->isDouble ? slot->real : static_cast<double>(slot->integer);
}

// Returns false, with nothing stored, when no slot can be had for the field.
bool ScrollEvent::setDoubleValue(EventField field, double value) {
    Slot* slot = slotFor(field);
    if (!slot) return false;
    slot->isDouble = true;
    slot->real = value;
    return true;
}

std::uint64_t nanosecondsFromSeconds(double seconds) {
    const double nanoseconds = seconds * 1e9;
    // Written so that NaN gives 0 along with zero and negative times; 1.5 seconds give 1500000000.
    if (!(nanoseconds > 0)) return 0;
    // 2^64 itself is the first double that does not fit.
    if (nanoseconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(nanoseconds);
}

ScrollEvent makePixelScrollEvent(std::int32_t vertical, std::int32_t horizontal, Point location) {
    ScrollEvent event(EventType::scrollWheel, location);
    event.setIntegerValue(EventField::scrollWheelPointDeltaAxis1, vertical);
    event.setIntegerValue(EventField::scrollWheelPointDeltaAxis2, horizontal);
    return event;
}

} // namespace rovelin
