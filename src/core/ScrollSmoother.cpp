/*
 * Pays out queued scroll distance as whole pixels, one time step after another. add() puts
 * distance into remaining_, step() takes out the share for the elapsed time, and the fraction too
 * small for a pixel waits in carry_. Long distances follow a spring, short ones a linear landing,
 * and both end in reset().
 */
#include <rovelin/ScrollSmoother.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

// The pixel sequences depend on every product and sum being rounded on its
// own; the build passes -ffp-contract=off and the order below is deliberate.

namespace rovelin {

static_assert(std::is_trivially_copyable_v<ScrollSmoother>);

namespace {
// Halves away from zero, as std::round does.
std::int32_t roundedPixels(double x) { return static_cast<std::int32_t>(std::round(x)); }
std::int32_t truncatedPixels(double x) { return static_cast<std::int32_t>(std::trunc(x)); }
} // namespace

void ScrollSmoother::add(double x) {
    if (x == 0 || !std::isfinite(x)) return;
    double base = remaining_;
    // A reversal drops the old distance instead of netting it: with 30 left, adding -10 leaves
    // -10, not 20.
    if (x * remaining_ < 0) {
        carry_ = 0;
        velocity_ = 0;
        base = 0;
    }
    landingTime_ = 0;
    remaining_ = std::clamp(x + base, -maximumDistance, maximumDistance);
    // Only a start from rest or a reversal sets the speed; otherwise the current speed is kept, so
    // motion does not jump.
    if (base == 0) velocity_ = 4 * remaining_;
}

std::int32_t ScrollSmoother::step(double dt, double smoothing) {
    if (remaining_ == 0 || !(dt > 0) || !std::isfinite(dt)) return 0;
    const double h = std::min(dt, maximumStep);

    if (landingTime_ > 0 || std::abs(remaining_) <= landingDistance) {
        // A landing under way divides by the time still left, which keeps its pace even: a quarter
        // of the distance, then a third of the rest, then half.
        const double duration = landingTime_ > 0 ? landingTime_ : landingDuration;
        const double f = std::min(h / duration, 1.0);
        const double moved = remaining_ * f;
        const double total = moved + carry_;
        velocity_ = remaining_ / duration;
        remaining_ = remaining_ - moved;
        landingTime_ = std::max(duration - h, 0.0);
        if (landingTime_ < 0.0000001) {
            const std::int32_t result = roundedPixels(remaining_ + total);
            reset();
            return result;
        }
        const std::int32_t result = truncatedPixels(total);
        // The carry keeps its sign: 2.7 emits 2 and carries 0.7, -2.7 emits -2 and carries -0.7.
        carry_ = total - result;
        return result;
    }

    // Critically damped spring, exact over h. NaN smoothing counts as 0.
    const double s = smoothing >= 0 ? std::min(smoothing, 1.0) : 0.0;
    // More smoothing means a slower spring: omega is about 57 at s = 0 and about 9.3 at s = 1.
    const double omega = 2 / (s * 0.18 + 0.035);
    const double e = std::exp(-(omega * h));
    const double d = remaining_ * omega - velocity_;
    const double nextRemaining = e * (remaining_ + h * d);
    const double nextVelocity = e * (velocity_ + h * (omega * d));
    const double moved = remaining_ - nextRemaining;
    const double total = carry_ + moved;
    // nextRemaining + total equals the old remaining_ + carry_, so finishing early loses no
    // distance beyond the final rounding.
    if (std::abs(nextRemaining) < 0.5) {
        const std::int32_t result = roundedPixels(nextRemaining + total);
        reset();
        return result;
    }
    remaining_ = nextRemaining;
    velocity_ = nextVelocity;
    const std::int32_t result = truncatedPixels(total);
    carry_ = total - result;
    return result;
}

void ScrollSmoother::reset() {
    remaining_ = 0;
    carry_ = 0;
    velocity_ = 0;
    landingTime_ = 0;
}

} // namespace rovelin
