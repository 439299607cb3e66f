#pragma once

// A repeating timer on the Qt main loop that keeps to its rate: its deadlines
// are absolute and counted in nanoseconds, so a 60 Hz timer ticks 60 times a
// second, not 62.5 (a millisecond timer at 16 ms).

#include <rovelin/FrameClockPlatform.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace rovelin {

// The kernel deadlines of a repeating timer, on CLOCK_MONOTONIC.
struct RepeatingTimerSchedule {
    // One interval after the start.
    std::int64_t firstDeadlineNanoseconds = 0;
    std::int64_t intervalNanoseconds = 0;
    friend bool operator==(const RepeatingTimerSchedule&, const RepeatingTimerSchedule&) = default;
};

// The schedule of a timer started at `nowNanoseconds`, its interval rounded to
// the nearest nanosecond. Nothing for an interval that is not a positive,
// finite number of at most a day, or below one nanosecond.
std::optional<RepeatingTimerSchedule> repeatingTimerSchedule(std::int64_t nowNanoseconds, double intervalSeconds);

// The n-th deadline (n = 0 is the first).
constexpr std::int64_t deadlineNanoseconds(const RepeatingTimerSchedule& schedule, std::int64_t n) {
    return schedule.firstDeadlineNanoseconds + n * schedule.intervalNanoseconds;
}

// Seconds as a timespec-like pair, for timerfd_settime.
struct SecondsAndNanoseconds {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    friend bool operator==(const SecondsAndNanoseconds&, const SecondsAndNanoseconds&) = default;
};
constexpr SecondsAndNanoseconds splitNanoseconds(std::int64_t nanoseconds) {
    return {nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000};
}

// CLOCK_MONOTONIC now.
std::int64_t monotonicNanoseconds();

// A repeating timer whose action runs on the thread that made it (the main
// thread), once per deadline reached; deadlines missed while that thread was
// busy give one call, not a burst. Backed by a timerfd with absolute
// deadlines; where no timerfd can be made, by a Qt timer re-aimed at each
// absolute deadline (late by under a millisecond, but without drift).
class PreciseRepeatingTimer final : public ScheduledCallback {
public:
    enum class Backend { timerFd, qtTimer };

    // An invalid interval (see repeatingTimerSchedule) gives a timer that
    // never fires. `backend` qtTimer skips the timerfd (for tests).
    PreciseRepeatingTimer(double intervalSeconds, std::function<void()> action, Backend backend = Backend::timerFd);
    // A timer on a given grid (the first deadline at a vblank, not a whole
    // interval from now). A schedule without a positive interval never fires.
    PreciseRepeatingTimer(RepeatingTimerSchedule schedule, std::function<void()> action,
                          Backend backend = Backend::timerFd);
    ~PreciseRepeatingTimer() override;
    PreciseRepeatingTimer(const PreciseRepeatingTimer&) = delete;
    PreciseRepeatingTimer& operator=(const PreciseRepeatingTimer&) = delete;

    // Stops the timer for good; safe inside its own action.
    void invalidate() override;

    // Whether a timerfd drives it (false: the Qt-timer path, or it never fires).
    bool usesTimerFd() const;
    std::optional<RepeatingTimerSchedule> schedule() const;

private:
    void start(std::optional<RepeatingTimerSchedule> schedule, Backend backend);

    struct State;
    std::shared_ptr<State> state_;
};

} // namespace rovelin
