#include "WheelPoster.h"

#include <algorithm>
#include <cstdlib>

namespace rovelin {

namespace {
int signOf(std::int64_t value) { return (value > 0) - (value < 0); }

// Far beyond any frame (the smoother holds at most 2400 px); keeps ×4 and the
// int32 event values safe from overflow.
constexpr std::int64_t pixelLimit = 1'000'000;

constexpr std::uint16_t hiResCode[2] = {REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES};
constexpr std::uint16_t notchCode[2] = {REL_WHEEL, REL_HWHEEL};
} // namespace

// --- libinput ------------------------------------------------------------------------

LibinputWheelModel::State LibinputWheelModel::stateAt(std::uint64_t nanoseconds) const {
    if (state_ == State::scrolling && nanoseconds >= lastScroll_ + timeoutNanoseconds) return State::idle;
    return state_;
}

bool LibinputWheelModel::scrollingAlong(int axis, std::int64_t sign, std::uint64_t nanoseconds) const {
    if (stateAt(nanoseconds) != State::scrolling || sign == 0) return false;
    const Direction wanted = axis == 0 ? (sign > 0 ? Direction::up : Direction::down)
                                       : (sign > 0 ? Direction::right : Direction::left);
    return direction_ == wanted;
}

LibinputWheelModel::Delivery LibinputWheelModel::apply(std::span<const EvdevInput> report, std::uint64_t nanoseconds) {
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
                // Ends the sequence; what was gathered stays.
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
    if (!scrolled) return {};
    if (state_ == State::gathering) {
        if (std::abs(gathered_[0]) < startUnits && std::abs(gathered_[1]) < startUnits) return {};
        state_ = State::scrolling;
        lastScroll_ = nanoseconds;
    }
    if (state_ != State::scrolling) return {};
    const Delivery delivery{true, gathered_[0], gathered_[1]};
    gathered_[0] = gathered_[1] = 0;
    return delivery;
}

// --- The poster ------------------------------------------------------------------------

void WheelPoster::setFrontLoading(bool on) {
    if (on == frontLoading_) return;
    frontLoading_ = on;
    // Nothing borrowed or kept back survives a change of rule.
    borrowed_[0] = borrowed_[1] = 0;
    kept_[0] = kept_[1] = 0;
}

EvdevReport WheelPoster::frame(std::int32_t verticalPixels, std::int32_t horizontalPixels, std::uint64_t nanoseconds) {
    const std::int64_t engine[2] = {
        std::clamp<std::int64_t>(verticalPixels, -pixelLimit, pixelLimit) * unitsPerPixel,
        std::clamp<std::int64_t>(horizontalPixels, -pixelLimit, pixelLimit) * unitsPerPixel,
    };
    if (engine[0] == 0 && engine[1] == 0) return {};

    // Half a second without wheel reports starts a new sequence: what an
    // earlier glide borrowed or left short of a notch is history.
    if (reader_.stateAt(nanoseconds) == LibinputWheelModel::State::idle) forgetSequence();

    std::int64_t units[2] = {engine[0], engine[1]};
    // The wheel that moves most goes last: libinput follows it after this report.
    int lead = std::abs(engine[0]) >= std::abs(engine[1]) ? 0 : 1;
    if (frontLoading_) {
        for (int axis = 0; axis < 2; ++axis) {
            std::int64_t& borrowed = borrowed_[axis];
            if (borrowed == 0 || units[axis] == 0) continue;
            if (signOf(units[axis]) != signOf(borrowed)) {
                // Turned: what was sent ahead the old way goes back in this frame.
                units[axis] -= borrowed;
                borrowed = 0;
                continue;
            }
            // At most three quarters of the frame, so that it still moves.
            const std::int64_t repaid =
                std::min(std::abs(units[axis]) * 3 / 4, std::abs(borrowed)) * signOf(borrowed);
            units[axis] -= repaid;
            borrowed -= repaid;
        }
        units[0] += kept_[0];
        units[1] += kept_[1];
        kept_[0] = kept_[1] = 0;

        // While the wheel libinput follows moves on, the other one would end
        // its sequence: that one waits until it can pass by itself (60 units).
        for (int axis = 0; axis < 2; ++axis) {
            if (engine[axis] != 0 && reader_.scrollingAlong(axis, signOf(units[axis]), nanoseconds)) lead = axis;
        }
        const int other = 1 - lead;
        if (units[other] != 0 && units[lead] != 0) {
            const bool leadPasses = reader_.scrollingAlong(lead, signOf(units[lead]), nanoseconds);
            const bool otherPasses = std::abs(units[other] + reader_.gathered(other)) >= LibinputWheelModel::startUnits;
            if (leadPasses && !otherPasses) {
                kept_[other] = units[other];
                units[other] = 0;
            }
        }
        if (units[lead] == 0) lead = other;
        if (units[0] == 0 && units[1] == 0) return {};

        EvdevReport planned;
        for (const int axis : {1 - lead, lead}) {
            if (units[axis] != 0) planned.push_back({EV_REL, hiResCode[axis], static_cast<std::int32_t>(units[axis])});
        }
        LibinputWheelModel trial = reader_;
        if (!trial.apply(planned, nanoseconds).passed) {
            // libinput would hold this report back: raise the lead wheel to
            // the start threshold, counting what libinput already holds on it.
            const int sign = signOf(units[lead]);
            if (signOf(borrowed_[lead]) == sign) {
                // One start's excess at a time on a wheel (two wheels taking
                // turns): this frame waits instead.
                kept_[0] += units[0];
                kept_[1] += units[1];
                return {};
            }
            std::int64_t raised = sign * LibinputWheelModel::startUnits - reader_.gathered(lead);
            if (signOf(raised) != sign || std::abs(raised) < std::abs(units[lead])) raised = units[lead];
            borrowed_[lead] += raised - units[lead];
            units[lead] = raised;
        }
    }

    EvdevReport report;
    for (const int axis : {1 - lead, lead}) {
        if (units[axis] == 0) continue;
        std::int64_t& partial = partial_[axis];
        if (partial != 0 && signOf(partial) != signOf(units[axis])) partial = 0;
        partial += units[axis];
        const std::int64_t notches = partial / wheelUnitsPerNotch;
        partial -= notches * wheelUnitsPerNotch;
        report.push_back({EV_REL, hiResCode[axis], static_cast<std::int32_t>(units[axis])});
        if (notches != 0) report.push_back({EV_REL, notchCode[axis], static_cast<std::int32_t>(notches)});
    }
    reader_.apply(report, nanoseconds);
    return report;
}

void WheelPoster::observe(std::span<const EvdevInput> forwarded, std::uint64_t nanoseconds) {
    reader_.apply(forwarded, nanoseconds);
}

void WheelPoster::forgetSequence() {
    borrowed_[0] = borrowed_[1] = 0;
    partial_[0] = partial_[1] = 0;
}

void WheelPoster::cancel() {
    forgetSequence();
    kept_[0] = kept_[1] = 0;
}

} // namespace rovelin
