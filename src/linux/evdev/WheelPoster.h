#pragma once

// Pure posting: a glide frame in pixels becomes hi-res wheel units on a clone,
// shaped so that libinput passes every frame on at once.

#include "EvdevReport.h"

#include <rovelin/WheelUnits.h>

#include <cstdint>
#include <span>

namespace rovelin {

// What libinput 1.20 to 1.28 does with the hi-res wheel codes of one device,
// as far as it decides when deltas reach applications. Per hi-res event: a
// change of direction (up, down, left, right: one direction for both wheels)
// ends the scroll sequence; a wheel event outside a sequence starts gathering.
// At the end of each report: while gathering, nothing passes until one axis
// holds 60 units (what was gathered is kept, across direction changes too,
// and waits without a time limit); once it does, and for every report of a
// sequence after that, all units held pass at once. A sequence ends 500 ms
// after its last wheel event. Time is in nanoseconds of the monotonic clock.
//
// Newer libinput (1.29 on) passes virtual devices, our clones among them,
// through untouched; older releases have no start rule at all.
class LibinputWheelModel {
public:
    static constexpr std::int64_t startUnits = 60;
    static constexpr std::uint64_t timeoutNanoseconds = 500'000'000;

    enum class State { idle, gathering, scrolling };

    // What applications receive for one report: nothing while libinput holds
    // it, else the units of both axes it held with this report's (evdev signs).
    struct Delivery {
        bool passed = false;
        std::int64_t vertical = 0;
        std::int64_t horizontal = 0;
    };

    // Feeds one report's events at `nanoseconds`.
    Delivery apply(std::span<const EvdevInput> report, std::uint64_t nanoseconds);

    // The state libinput is in at `nanoseconds`, its timer counted.
    State stateAt(std::uint64_t nanoseconds) const;
    // True while a sequence runs along `axis` (0 vertical, 1 horizontal) in
    // the direction of `sign`: a report on that axis alone passes as it is.
    bool scrollingAlong(int axis, std::int64_t sign, std::uint64_t nanoseconds) const;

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
// A frame of n pixels is n × 4 hi-res units (wheel::unitsPerPixel: the 30 px
// glide of a notch at speed 1 posts one notch of 120), on REL_WHEEL_HI_RES and
// REL_HWHEEL_HI_RES; REL_WHEEL / REL_HWHEEL follow in the same report each
// time a whole notch has gathered.
//
// With front-loading on (for libinput 1.20 to 1.28, see LibinputWheelModel)
// every frame reaches applications as it is posted:
// - a frame libinput would hold (the start of a sequence, a reversal) is
//   raised to 60 units; the excess is borrowed;
// - later frames the same way repay at most three quarters of themselves,
//   so every frame still moves;
// - a frame against the borrow carries the whole unpaid excess the new way,
//   so the page ends where the engine's frames put it;
// - while both wheels move, every report on the wheel libinput does not
//   follow would need 60 units again: that wheel waits in the poster while
//   the followed one moves, until it holds 60 units (up to 59 units behind);
//   it takes over, raised like a start, when the followed one is still. A
//   wheel carries one start's excess at a time: a frame that would need a
//   second one waits instead.
// A cancel forgets the borrow: at most 60 − (first frame) units, under
// 60 units (15 px), were scrolled that the engine never produced.
// With front-loading off the reports are exactly the engine's frames.
class WheelPoster {
public:
    static constexpr std::int64_t unitsPerPixel = wheel::unitsPerPixel;

    explicit WheelPoster(bool frontLoading = true) : frontLoading_(frontLoading) {}

    // The report for a frame in pixels, evdev signs (vertical positive away
    // from the user, horizontal positive to the right), written at
    // `nanoseconds`. Empty when nothing is to go out now.
    EvdevReport frame(std::int32_t verticalPixels, std::int32_t horizontalPixels, std::uint64_t nanoseconds);

    // A report that went to the clone unchanged (a wheel the engine passed).
    void observe(std::span<const EvdevInput> forwarded, std::uint64_t nanoseconds);

    // The glide was cancelled (click, modifier, app switch): nothing more goes
    // out for it; forget what it borrowed or kept back and its partial notches.
    void cancel();

    bool frontLoading() const { return frontLoading_; }
    void setFrontLoading(bool on);

    // Units sent ahead of the frames, per axis (hi-res signs): repaid by the next frames.
    std::int64_t borrowedVertical() const { return borrowed_[0]; }
    std::int64_t borrowedHorizontal() const { return borrowed_[1]; }
    // Units of the engine's frames not sent yet (hi-res signs), while both wheels move.
    std::int64_t keptVertical() const { return kept_[0]; }
    std::int64_t keptHorizontal() const { return kept_[1]; }

    // What libinput has made of the reports so far, as this poster models it.
    const LibinputWheelModel& libinput() const { return reader_; }

private:
    void forgetSequence();

    bool frontLoading_ = true;
    LibinputWheelModel reader_;
    std::int64_t borrowed_[2] = {0, 0}; // hi-res units sent ahead, vertical and horizontal
    std::int64_t kept_[2] = {0, 0};     // hi-res units of frames not sent yet
    std::int64_t partial_[2] = {0, 0};  // hi-res units towards the next legacy notch
};

} // namespace rovelin
