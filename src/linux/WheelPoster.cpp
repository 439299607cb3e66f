#include "WheelPoster.h"

#include <algorithm>
#include <cstdlib>

namespace rovelin {

namespace {
int signOf(std::int64_t value) { return (value > 0) - (value < 0); }

// Far beyond any frame (the smoother holds at most 2400 px); keeps ×4 and the
// int32 event values safe from overflow.
constexpr std::int64_t pixelLimit = 1'000'000;

EvdevReport hiResReport(const std::int64_t units[2]) {
    EvdevReport report;
    if (units[0] != 0) report.push_back({EV_REL, REL_WHEEL_HI_RES, static_cast<std::int32_t>(units[0])});
    if (units[1] != 0) report.push_back({EV_REL, REL_HWHEEL_HI_RES, static_cast<std::int32_t>(units[1])});
    return report;
}
} // namespace

LibinputWheelModel::State LibinputWheelModel::stateAt(std::uint64_t nanoseconds) const {
    if (state_ == State::scrolling && nanoseconds >= lastScroll_ + timeoutNanoseconds) return State::idle;
    return state_;
}

bool LibinputWheelModel::apply(std::span<const EvdevInput> report, std::uint64_t nanoseconds) {
    state_ = stateAt(nanoseconds);
    bool scrolled = false;
    auto scroll = [&] {
        scrolled = true;
        if (state_ == State::idle) state_ = State::gathering;
        else if (state_ == State::scrolling) lastScroll_ = nanoseconds;
    };
    for (const EvdevInput& input : report) {
        if (input.type != EV_REL || input.value == 0) continue;
        if (input.code == REL_WHEEL_HI_RES || input.code == REL_HWHEEL_HI_RES) {
            const bool vertical = input.code == REL_WHEEL_HI_RES;
            gathered_[vertical ? 0 : 1] += input.value;
            const Direction direction = vertical ? (input.value > 0 ? Direction::up : Direction::down)
                                                 : (input.value > 0 ? Direction::right : Direction::left);
            if (direction != direction_) {
                direction_ = direction;
                state_ = State::idle;
            }
            scroll();
        } else if (input.code == REL_WHEEL || input.code == REL_HWHEEL) {
            // Counted only through the hi-res twins on a hi-res device, but it
            // still moves the state along.
            scroll();
        }
    }
    if (!scrolled) return false;
    if (state_ == State::gathering) {
        if (std::abs(gathered_[0]) < startUnits && std::abs(gathered_[1]) < startUnits) return false;
        state_ = State::scrolling;
        lastScroll_ = nanoseconds;
    }
    if (state_ != State::scrolling) return false;
    gathered_[0] = gathered_[1] = 0;
    return true;
}

EvdevReport WheelPoster::frame(std::int32_t verticalPixels, std::int32_t horizontalPixels, std::uint64_t nanoseconds) {
    std::int64_t units[2] = {
        std::clamp<std::int64_t>(verticalPixels, -pixelLimit, pixelLimit) * unitsPerPixel,
        // Our horizontal pixels count to the left, REL_HWHEEL to the right.
        -std::clamp<std::int64_t>(horizontalPixels, -pixelLimit, pixelLimit) * unitsPerPixel,
    };
    if (units[0] == 0 && units[1] == 0) return {};

    // Half a second without wheel reports starts a new sequence: what an
    // earlier glide borrowed or left short of a notch is history.
    if (reader_.stateAt(nanoseconds) == LibinputWheelModel::State::idle) cancel();

    for (int axis = 0; axis < 2; ++axis) {
        std::int64_t& borrowed = borrowed_[axis];
        if (borrowed == 0 || units[axis] == 0) continue;
        if (signOf(units[axis]) != signOf(borrowed)) {
            // Turned: the engine dropped what was pending the old way, and so do we.
            borrowed = 0;
            continue;
        }
        const std::int64_t repaid = std::min(std::abs(units[axis]), std::abs(borrowed)) * signOf(borrowed);
        units[axis] -= repaid;
        borrowed -= repaid;
    }

    EvdevReport planned = hiResReport(units);
    if (planned.empty()) return {};
    LibinputWheelModel trial = reader_;
    if (!trial.apply(planned, nanoseconds)) {
        // libinput would hold this report back: raise the larger axis to the
        // start threshold, counting what libinput already holds on it.
        const int axis = std::abs(units[0]) >= std::abs(units[1]) ? 0 : 1;
        const int sign = signOf(units[axis]);
        std::int64_t raised = sign * LibinputWheelModel::startUnits - reader_.gathered(axis);
        if (signOf(raised) != sign || std::abs(raised) < std::abs(units[axis])) raised = units[axis];
        borrowed_[axis] += raised - units[axis];
        units[axis] = raised;
    }

    std::int64_t notches[2] = {0, 0};
    for (int axis = 0; axis < 2; ++axis) {
        if (units[axis] == 0) continue;
        std::int64_t& partial = partial_[axis];
        if (partial != 0 && signOf(partial) != signOf(units[axis])) partial = 0;
        partial += units[axis];
        notches[axis] = partial / wheelUnitsPerNotch;
        partial -= notches[axis] * wheelUnitsPerNotch;
    }

    EvdevReport report;
    if (units[0] != 0) report.push_back({EV_REL, REL_WHEEL_HI_RES, static_cast<std::int32_t>(units[0])});
    if (notches[0] != 0) report.push_back({EV_REL, REL_WHEEL, static_cast<std::int32_t>(notches[0])});
    if (units[1] != 0) report.push_back({EV_REL, REL_HWHEEL_HI_RES, static_cast<std::int32_t>(units[1])});
    if (notches[1] != 0) report.push_back({EV_REL, REL_HWHEEL, static_cast<std::int32_t>(notches[1])});
    reader_.apply(report, nanoseconds);
    return report;
}

void WheelPoster::observe(std::span<const EvdevInput> forwarded, std::uint64_t nanoseconds) {
    reader_.apply(forwarded, nanoseconds);
}

void WheelPoster::cancel() {
    borrowed_[0] = borrowed_[1] = 0;
    partial_[0] = partial_[1] = 0;
}

} // namespace rovelin
