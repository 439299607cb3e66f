/*
 * Turns tap records into wire events and judges glide frames by comparing sequence numbers.
 */
#include "TapEventRules.h"

namespace rovelin {

wire::TapEvent tapEventFor(const TapRecord& record, std::uint64_t device, std::uint64_t sequence, bool held) {
    wire::TapEvent event;
    event.sequence = sequence;
    // A held mark on anything but a wheel event is dropped here.
    event.held = held && record.type == EventType::scrollWheel;
    event.type = record.type;
    event.flags = record.flags;
    event.timestampNanoseconds = record.timestampNanoseconds;
    event.device = device;
    event.continuous = record.continuous && record.type == EventType::scrollWheel;
    if (record.type == EventType::scrollWheel) {
        event.verticalLines = wire::saturatedWheelValue(record.verticalLines);
        event.horizontalLines = wire::saturatedWheelValue(record.horizontalLines);
        event.verticalUnits = wire::saturatedWheelValue(record.verticalUnits);
        event.horizontalUnits = wire::saturatedWheelValue(record.horizontalUnits);
    }
    return event;
}

bool endsGlides(const wire::TapEvent& event) { return !(event.type == EventType::scrollWheel && event.held); }

FrameFate frameFate(std::uint64_t lastRead, std::uint64_t lastEnding, std::uint64_t lastSent) {
    // With lastSent 7 and lastEnding 5, a frame that read 8 is invalid, one that read 4 is stale
    // and one that read 5 is posted: having read the ending notice itself is enough.
    if (lastRead > lastSent) return FrameFate::invalid;
    return lastRead < lastEnding ? FrameFate::stale : FrameFate::post;
}

} // namespace rovelin
