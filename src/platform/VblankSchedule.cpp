#include "VblankSchedule.h"

#include <cmath>

namespace rovelin {

std::uint32_t vblanksPerFrame(double refreshHz, FrameRateRange range) {
    if (!(refreshHz > 0) || !(range.maximum > 0) || !std::isfinite(refreshHz)) return 1;
    // A rate just over the maximum (60.0001 against 60) is the same rate.
    constexpr double slack = 1.001;
    std::uint32_t n = 1;
    while (n < 16 && refreshHz / n > range.maximum * slack) ++n;
    return n;
}

std::optional<std::int64_t> firstGridTickNanoseconds(const VblankGrid& grid, std::int64_t now) {
    const std::int64_t period = grid.periodNanoseconds;
    if (period <= 0) return std::nullopt;
    const std::int64_t since = now - grid.lastVblankNanoseconds;
    if (since < 0) {
        // Ahead of now: the last grid point at or after now.
        const std::int64_t back = (-since) / period;
        return grid.lastVblankNanoseconds - back * period;
    }
    // Strictly after now: a tick on now itself would be one already past.
    return grid.lastVblankNanoseconds + (since / period + 1) * period;
}

std::optional<std::int64_t> measuredPeriodNanoseconds(std::int64_t earlier, std::int64_t later, std::uint64_t frames) {
    if (frames == 0 || later <= earlier) return std::nullopt;
    const std::int64_t period = (later - earlier) / static_cast<std::int64_t>(frames);
    if (period < 1'000'000 || period > 1'000'000'000) return std::nullopt;
    return period;
}

} // namespace rovelin
