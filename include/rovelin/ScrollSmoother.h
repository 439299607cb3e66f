#pragma once

#include <cstdint>

namespace rovelin {

// The glide of one scroll axis: pixel distances go in as notches arrive, whole
// pixels come out one frame at a time. A critically damped spring runs while
// more than 3 px remain, then a linear landing empties the rest over 0.06 s.
// Sub-pixel fractions are carried, so a glide emits exactly its rounded total.
//
// Plain value: copied, stepped and stored back by its owner. No heap storage.
class ScrollSmoother {
public:
    // Largest distance one axis may have pending, in pixels (either sign).
    static constexpr double maximumDistance = 2400;
    // A step never advances the motion by more than this, in seconds.
    static constexpr double maximumStep = 0.03333333333333333;
    // Length of the linear landing, in seconds.
    static constexpr double landingDuration = 0.06;
    // At or below this many pixels the spring hands over to the landing.
    static constexpr double landingDistance = 3;

    // Merges a signed distance in pixels. 0, NaN and infinities are ignored;
    // a distance against the travel drops what is pending and turns at once.
    void add(double pixels);

    // Advances by `seconds` (capped at maximumStep) and returns the whole
    // pixels to emit this frame. `smoothing` is clamped to 0...1.
    std::int32_t step(double seconds, double smoothing);

    void reset();

    // Pixels still to be emitted, signed; 0 exactly when idle.
    double remaining() const { return remaining_; }

private:
    double remaining_ = 0;   // px
    double carry_ = 0;       // px moved but not yet emitted, |carry| < 1
    double velocity_ = 0;    // px/s, signed like remaining_
    double landingTime_ = 0; // s left in the landing, 0 when none
};

} // namespace rovelin
