/*
 * Runs an action at absolute CLOCK_MONOTONIC deadlines from the Qt event loop. Both constructors
 * hand a schedule to start, which arms a timerfd watched by a socket notifier or, failing that, a
 * single-shot Qt timer that is aimed again on each tick. The working parts live in a shared State;
 * the signal handlers hold it weakly and lock it for the call, so the action may stop or destroy
 * its own timer. Stopping is final, as nothing arms a stopped State again.
 */
#include "PreciseTimer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace rovelin {

std::optional<RepeatingTimerSchedule> repeatingTimerSchedule(std::int64_t nowNanoseconds, double intervalSeconds) {
    constexpr double longestSeconds = 86'400;
    // The finite test is what turns NaN away: both comparisons would be false for it.
    if (!std::isfinite(intervalSeconds) || intervalSeconds <= 0 || intervalSeconds > longestSeconds) {
        return std::nullopt;
    }
    // 1/60 s becomes 16,666,667 ns. An interval of 0.4 ns passes the test above but rounds to 0,
    // which aimQtTimer would divide by and a timerfd would take as "fire once"; hence the next
    // check.
    const std::int64_t interval = std::llround(intervalSeconds * 1e9);
    if (interval < 1) return std::nullopt;
    return RepeatingTimerSchedule{nowNanoseconds + interval, interval};
}

std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

struct PreciseRepeatingTimer::State {
    std::function<void()> action;
    std::optional<RepeatingTimerSchedule> schedule;
    int fd = -1;
    // Deleted later, never at once: the timer may be stopped from inside
    // the notifier's or the timer's own signal.
    QSocketNotifier* notifier = nullptr;
    QTimer* timer = nullptr;
    std::int64_t nextDeadline = 0;
    bool valid = true;
    bool usesTimerFd = false;

    ~State() { stop(); }

    // May run more than once, since invalidate, the timer's destructor and ~State all come here;
    // each handle is cleared once it is released.
    void stop() {
        valid = false;
        if (notifier) {
            // Silenced before the descriptor is closed, so the event loop does not go on polling a
            // closed or reused number.
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        if (timer) {
            timer->stop();
            timer->deleteLater();
            timer = nullptr;
        }
    }

    void onTimerFd() {
        std::uint64_t expirations = 0;
        // The read returns how many deadlines passed since the last one and resets the count, so 3
        // expirations still make one call. Without it the descriptor would stay readable and the
        // notifier would keep firing.
        const ssize_t got = ::read(fd, &expirations, sizeof expirations);
        if (!valid || got != static_cast<ssize_t>(sizeof expirations) || expirations == 0) return;
        action();
    }

    // Aims the Qt timer at the next deadline still ahead; the ones that
    // passed while the loop was busy are skipped.
    void aimQtTimer() {
        const std::int64_t now = monotonicNanoseconds();
        const std::int64_t interval = schedule->intervalNanoseconds;
        // Steps in whole intervals to stay on the grid. With a deadline at 100 ms, an interval of
        // 10 ms and now at 125 ms, it adds (25 / 10 + 1) * 10 = 30 and lands on 130 ms. A deadline
        // equal to now also moves on by one interval.
        if (nextDeadline <= now) nextDeadline += ((now - nextDeadline) / interval + 1) * interval;
        // Rounded up: never early; the next deadline is still absolute, so the
        // rounding does not add up over ticks.
        const std::int64_t milliseconds = (nextDeadline - now + 999'999) / 1'000'000;
        timer->start(static_cast<int>(milliseconds));
    }

    void onQtTimer() {
        if (!valid) return;
        // Aimed before the action runs, because the action may stop the timer and so clear the
        // pointer that aimQtTimer uses.
        aimQtTimer();
        action();
    }
};

PreciseRepeatingTimer::PreciseRepeatingTimer(double intervalSeconds, std::function<void()> action, Backend backend)
    : state_(std::make_shared<State>()) {
    state_->action = std::move(action);
    start(repeatingTimerSchedule(monotonicNanoseconds(), intervalSeconds), backend);
}

PreciseRepeatingTimer::PreciseRepeatingTimer(RepeatingTimerSchedule schedule, std::function<void()> action,
                                             Backend backend)
    : state_(std::make_shared<State>()) {
    state_->action = std::move(action);
    start(schedule.intervalNanoseconds > 0 ? std::optional(schedule) : std::nullopt, backend);
}

void PreciseRepeatingTimer::start(std::optional<RepeatingTimerSchedule> schedule, Backend backend) {
    State& state = *state_;
    state.schedule = schedule;
    if (!state.schedule) return;
    // Weak, so that the connections below do not keep the State alive by themselves.
    const std::weak_ptr<State> weak = state_;

    if (backend == Backend::timerFd) state.fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (state.fd >= 0) {
        const SecondsAndNanoseconds first = splitNanoseconds(state.schedule->firstDeadlineNanoseconds);
        const SecondsAndNanoseconds interval = splitNanoseconds(state.schedule->intervalNanoseconds);
        itimerspec deadline{};
        deadline.it_value.tv_sec = static_cast<time_t>(first.seconds);
        deadline.it_value.tv_nsec = static_cast<long>(first.nanoseconds);
        deadline.it_interval.tv_sec = static_cast<time_t>(interval.seconds);
        deadline.it_interval.tv_nsec = static_cast<long>(interval.nanoseconds);
        // With an absolute first deadline the time spent on setup does not shift the grid; the
        // kernel adds the interval for each later one.
        if (timerfd_settime(state.fd, TFD_TIMER_ABSTIME, &deadline, nullptr) == 0) {
            state.notifier = new QSocketNotifier(state.fd, QSocketNotifier::Read);
            QObject::connect(state.notifier, &QSocketNotifier::activated, state.notifier, [weak] {
                // Held for the call: the action may destroy the timer.
                if (const std::shared_ptr<State> alive = weak.lock()) alive->onTimerFd();
            });
            state.usesTimerFd = true;
            return;
        }
        ::close(state.fd);
        state.fd = -1;
    }

    state.timer = new QTimer;
    // Each tick works out a new delay. A repeating timer would repeat the rounded one, 17 ms for a
    // 60 Hz interval of 16.67 ms.
    state.timer->setSingleShot(true);
    state.timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(state.timer, &QTimer::timeout, state.timer, [weak] {
        if (const std::shared_ptr<State> alive = weak.lock()) alive->onQtTimer();
    });
    state.nextDeadline = state.schedule->firstDeadlineNanoseconds;
    state.aimQtTimer();
}

PreciseRepeatingTimer::~PreciseRepeatingTimer() { state_->stop(); }

void PreciseRepeatingTimer::invalidate() { state_->stop(); }

bool PreciseRepeatingTimer::usesTimerFd() const { return state_->usesTimerFd; }

std::optional<RepeatingTimerSchedule> PreciseRepeatingTimer::schedule() const { return state_->schedule; }

} // namespace rovelin
