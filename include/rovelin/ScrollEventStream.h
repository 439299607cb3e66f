#pragma once

#include <rovelin/ScrollPreset.h>

#include <rovelin/ScrollEvent.h>
#include <rovelin/ScrollSmoother.h>
#include <rovelin/WheelUnits.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace rovelin {

// Makes a frame event from a horizontal and a vertical pixel count, in that
// order, or nothing when no event can be made.
using ScrollEventFactory = std::function<std::optional<ScrollEvent>(std::int32_t horizontal, std::int32_t vertical)>;

// The platform services the stream reads, injected so that the stream itself
// never reads a clock or asks where the pointer is.
struct ScrollEventServices {
    // Nanoseconds of system uptime (stands still during sleep); stamps frames.
    std::function<std::uint64_t()> uptimeNanoseconds;
    // Where newly made events are located; unset means the origin.
    std::function<Point()> pointerLocation;
};

// Decides which wheel events are taken over, turns them into pixel distances
// for two axis glides, and builds one pixel scroll event per display frame.
// Not thread-safe: every call comes from the main thread.
class ScrollEventStream {
public:
    // Written into the user data of every frame event, so that our own frames
    // coming round again are recognised ("RoVeLiN\x01").
    static constexpr std::int64_t marker = 0x526F56654C694E01;
    static constexpr EventFlags modifierMask =
        EventFlag::shift | EventFlag::control | EventFlag::option | EventFlag::command;
    static constexpr double baseSpeedMultiplier = wheel::baseSpeedMultiplier;
    // The multiplier of the slowest speed, and of a speed below the range or
    // NaN: 0.3 × 3 rounded in double, 0.8999999999999999.
    static constexpr double slowestMultiplier = minimumScrollSpeed * baseSpeedMultiplier;

    // Without a factory, frames are pixel scroll events made at the pointer.
    explicit ScrollEventStream(ScrollEventServices services, ScrollEventFactory makeEvent = {});

    // The live settings. Stored as given; speed is clamped where it is used.
    double speed = defaultScrollSpeed;
    double smoothing = defaultScrollSmoothing;
    bool reversed = false;

    // True when the event has been taken over (the caller drops it).
    bool accept(const ScrollEvent& event);

    // The frame to post after `seconds` since the previous frame, or nothing.
    std::optional<ScrollEvent> nextFrame(double seconds);

    bool hasPendingFrames() const { return vertical_.remaining() != 0 || horizontal_.remaining() != 0; }
    EventFlags modifiers() const { return flags_; }

    // Drops all motion; the modifiers of the last accepted event stay.
    void reset();

    // True for events that must never be smoothed: continuous devices,
    // Control/Option/Command held, or movement on a third axis.
    static bool shouldBypass(const ScrollEvent& event);
    static EventFlags meaningfulModifiers(EventFlags flags) { return flags & modifierMask; }
    // The event's movement on an axis (1 vertical, anything else horizontal), in pixels.
    static double pixels(const ScrollEvent& event, int axis);

    // Pixels of one line of a wheel event.
    static constexpr double pixelsPerLine = wheel::pixelsPerLine;

private:
    ScrollEventServices services_;
    ScrollSmoother vertical_;
    ScrollSmoother horizontal_;
    bool prepared_ = false;
    EventFlags flags_ = 0;
    ScrollEventFactory makeEvent_;
};

} // namespace rovelin
