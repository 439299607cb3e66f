#pragma once

// The one clock of the Linux input code: CLOCK_MONOTONIC in nanoseconds,
// the clock evdev stamps our devices' reports with (EVIOCSCLOCKID).

#include <time.h>

#include <cstdint>

namespace rovelin {

inline std::uint64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace rovelin
