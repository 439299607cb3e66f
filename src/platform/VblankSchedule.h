#pragma once

// When frames come from a screen's vblank: how many vblanks a frame takes at
// the clock's frame-rate range, and where a timer's first tick falls on the
// grid of a known vblank.

#include <rovelin/FrameClockPlatform.h>

#include <cstdint>
#include <optional>

namespace rovelin {

// Vblanks per callback: 1 while the screen's rate is within the range's
// maximum (a 120 Hz screen with a 120 Hz maximum fires every vblank), else
// the fewest that bring it down to the maximum. A range without a maximum,
// or a rate of 0, gives 1.
std::uint32_t vblanksPerFrame(double refreshHz, FrameRateRange range);

// A timer on the vblank grid: its first deadline is the first vblank after
// `now` (last + k periods), not a whole period after now.
struct VblankGrid {
    std::int64_t lastVblankNanoseconds = 0;
    std::int64_t periodNanoseconds = 0;
};

// Nothing for a period that is not positive. A vblank time ahead of now
// (another clock's rounding) steps back onto the grid.
std::optional<std::int64_t> firstGridTickNanoseconds(const VblankGrid& grid, std::int64_t nowNanoseconds);

// A period from two vblank times `frames` apart; nothing when it is not a
// plausible refresh (1 to 1000 Hz).
std::optional<std::int64_t> measuredPeriodNanoseconds(std::int64_t earlierNanoseconds, std::int64_t laterNanoseconds,
                                                      std::uint64_t frames);

} // namespace rovelin
