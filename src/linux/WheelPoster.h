#pragma once

// Pure posting: a glide frame in pixels becomes hi-res wheel units on a clone,
// shaped so that libinput passes it on at once.

#include "EvdevReport.h"

#include <cstdint>
#include <span>

namespace rovelin {

// What libinput (1.19 and later) does with the hi-res wheel codes of one
// device, as far as it decides when deltas reach applications: a scroll
// sequence starts by gathering units until one axis holds 60, then every
// report passes at once, until 500 ms pass without a wheel event or the
// direction changes (a change of axis counts, as libinput keeps one direction
// for both wheels). Time is in nanoseconds of the monotonic clock.
class LibinputWheelModel {
public:
    static constexpr std::int64_t startUnits = 60;
    static constexpr std::uint64_t timeoutNanoseconds = 500'000'000;

    enum class State { idle, gathering, scrolling };

    // Feeds one report's events at `nanoseconds`; true when libinput would
    // hand its wheel deltas (and any it held back) to applications now.
    bool apply(std::span<const EvdevInput> report, std::uint64_t nanoseconds);

    // The state libinput is in at `nanoseconds`, its timer counted.
    State stateAt(std::uint64_t nanoseconds) const;

    // Units held back on an axis (0 vertical, 1 horizontal), in evdev signs.
    std::int64_t gathered(int axis) const { return gathered_[axis]; }

private:
    enum class Direction { unknown, up, down, left, right };
    State state_ = State::idle;
    Direction direction_ = Direction::unknown;
    std::int64_t gathered_[2] = {0, 0}; // vertical, horizontal hi-res units held back
    std::uint64_t lastScroll_ = 0;
};

// Turns the frames of glides into wheel reports for one clone.
//
// A frame of n pixels is n × 4 hi-res units (one notch of 120 at speed 1 is
// the 30 px the engine makes of a notch), on REL_WHEEL_HI_RES and, with its
// sign flipped, REL_HWHEEL_HI_RES; REL_WHEEL / REL_HWHEEL follow in the same
// report each time a whole notch has gathered. The first report of a libinput
// scroll sequence carries at least 60 units so that the glide moves on its
// first frame; the excess is taken from the frames that follow, so a glide
// that goes on long enough to repay it posts exactly its pixels × 4.
class WheelPoster {
public:
    static constexpr std::int64_t unitsPerPixel = 4;

    // The report for a frame (vertical positive away from the user,
    // horizontal positive to the left, as in our events), posted at
    // `nanoseconds`. Empty when nothing is to go out now.
    EvdevReport frame(std::int32_t verticalPixels, std::int32_t horizontalPixels, std::uint64_t nanoseconds);

    // A report that went to the clone unchanged (a wheel the engine passed).
    void observe(std::span<const EvdevInput> forwarded, std::uint64_t nanoseconds);

    // The glide was cancelled: forget the units it borrowed and its partial notches.
    void cancel();

    // Units sent ahead of the frames, per axis (hi-res signs): repaid by the next frames.
    std::int64_t borrowedVertical() const { return borrowed_[0]; }
    std::int64_t borrowedHorizontal() const { return borrowed_[1]; }

private:
    LibinputWheelModel reader_;
    std::int64_t borrowed_[2] = {0, 0};  // hi-res units, vertical and horizontal
    std::int64_t partial_[2] = {0, 0};   // hi-res units towards the next legacy notch
};

} // namespace rovelin
