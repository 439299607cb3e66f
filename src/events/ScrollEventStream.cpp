#include <rovelin/ScrollEventStream.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace rovelin {

ScrollEventStream::ScrollEventStream(ScrollEventServices services, ScrollEventFactory makeEvent)
    : services_(std::move(services)), makeEvent_(std::move(makeEvent)) {
    if (!makeEvent_) {
        // Built in place: a frame's event is copied nowhere on its way out.
        makeEvent_ = [pointer = services_.pointerLocation](std::int32_t horizontal, std::int32_t vertical) {
            std::optional<ScrollEvent> event(std::in_place, EventType::scrollWheel, pointer ? pointer() : Point{});
            event->setIntegerValue(EventField::scrollWheelPointDeltaAxis1, vertical);
            event->setIntegerValue(EventField::scrollWheelPointDeltaAxis2, horizontal);
            return event;
        };
    }
}

bool ScrollEventStream::shouldBypass(const ScrollEvent& event) {
    if (event.integerValue(EventField::scrollWheelIsContinuous) != 0) return true;
    if (event.flags() & (EventFlag::control | EventFlag::option | EventFlag::command)) return true;
    return event.integerValue(EventField::scrollWheelDeltaAxis3) != 0;
}

double ScrollEventStream::pixels(const ScrollEvent& event, int axis) {
    const bool vertical = axis == 1;
    const std::int64_t points = event.integerValue(vertical ? EventField::scrollWheelPointDeltaAxis1
                                                            : EventField::scrollWheelPointDeltaAxis2);
    if (points != 0) return static_cast<double>(points);
    const double fixed = event.doubleValue(vertical ? EventField::scrollWheelFixedPtDeltaAxis1
                                                    : EventField::scrollWheelFixedPtDeltaAxis2);
    if (std::isfinite(fixed) && fixed != 0) return fixed * pixelsPerLine;
    const std::int64_t lines =
        event.integerValue(vertical ? EventField::scrollWheelDeltaAxis1 : EventField::scrollWheelDeltaAxis2);
    return static_cast<double>(lines) * pixelsPerLine;
}

bool ScrollEventStream::accept(const ScrollEvent& event) {
    if (event.integerValue(EventField::sourceUserData) == marker) return false;
    if (shouldBypass(event)) return false;

    const double v = pixels(event, 1);
    const double h = pixels(event, 2);
    if (!std::isfinite(v) || !std::isfinite(h) || (v == 0 && h == 0)) return false;

    // Probe once per glide: a wheel event is only swallowed when a frame
    // event can be made to replace it.
    if (!prepared_) {
        if (!makeEvent_(0, 0)) return false;
        prepared_ = true;
    }

    flags_ = meaningfulModifiers(event.flags());

    // The slowest multiplier for speeds below the range and NaN. The top of
    // the range is taken by value, as a literal would be: the same machine code.
    double m = speed >= minimumScrollSpeed ? std::min(speed, double{maximumScrollSpeed}) * baseSpeedMultiplier
                                           : slowestMultiplier;
    if (reversed) m = -m;

    vertical_.add(v * m);
    horizontal_.add(h * m);
    return true;
}

std::optional<ScrollEvent> ScrollEventStream::nextFrame(double seconds) {
    ScrollSmoother vertical = vertical_;
    ScrollSmoother horizontal = horizontal_;
    const std::int32_t y = vertical.step(seconds, smoothing);
    const std::int32_t x = horizontal.step(seconds, smoothing);

    auto storeBack = [&] {
        vertical_ = vertical;
        horizontal_ = horizontal;
        if (!hasPendingFrames()) prepared_ = false;
    };

    // One named result throughout, so the event is returned without a copy.
    const bool still = x == 0 && y == 0;
    std::optional<ScrollEvent> event = still ? std::nullopt : makeEvent_(x, y);
    if (still) storeBack();
    // A failed factory leaves the glide exactly as it was for the next tick.
    if (!event) return event;

    event->setTimestamp(services_.uptimeNanoseconds ? services_.uptimeNanoseconds() : 0);
    event->setFlags(flags_);
    event->setIntegerValue(EventField::scrollWheelIsContinuous, 1);
    event->setIntegerValue(EventField::sourceUserData, marker);
    event->setIntegerValue(EventField::scrollWheelScrollPhase, 0);
    event->setIntegerValue(EventField::scrollWheelMomentumPhase, 0);

    storeBack();
    return event;
}

void ScrollEventStream::reset() {
    vertical_.reset();
    horizontal_.reset();
    prepared_ = false;
}

} // namespace rovelin
