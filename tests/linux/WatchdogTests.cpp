// When the service tells systemd's watchdog that it turns, in virtual time:
// often enough while devices are held, never while idle with nothing held.

#include "Watchdog.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace rovelin {
namespace {

constexpr std::uint64_t ms = 1'000'000;
constexpr std::uint64_t s = 1'000 * ms;
constexpr std::uint64_t timeout = 1 * s; // the unit's WatchdogSec
constexpr std::uint64_t timeoutMicroseconds = timeout / 1'000;

struct Step {
    const char* what;
    enum { mayHold, turned } kind;
    std::uint64_t at;
    bool holding;
    std::optional<std::uint64_t> setTimeout; // WATCHDOG_USEC= expected
    bool ping;                               // WATCHDOG=1 expected
    std::optional<std::uint64_t> nextWake;   // expected after the step
};

TEST(Watchdog, ArmedWhileDevicesMayBeHeldAndOffWhileNothingIs) {
    const std::vector<Step> steps = {
        {"started, nothing held yet", Step::turned, 100 * ms, false, std::nullopt, false, 500 * ms},
        {"the grace is over: off", Step::turned, 500 * ms, false, 0, false, std::nullopt},
        {"an idle turn says nothing", Step::turned, 10 * s, false, std::nullopt, false, std::nullopt},
        {"a client speaks: armed before its message is handled", Step::mayHold, 20 * s, false, timeoutMicroseconds, true,
         20 * s + 500 * ms},
        {"it took the mice", Step::turned, 20 * s + 1 * ms, true, std::nullopt, false, 20 * s + 500 * ms},
        {"motion a moment later: no ping yet", Step::turned, 20 * s + 300 * ms, true, std::nullopt, false,
         20 * s + 500 * ms},
        {"half the timeout since the last: a ping", Step::turned, 20 * s + 500 * ms, true, std::nullopt, true, 21 * s},
        {"the next on time", Step::turned, 21 * s, true, std::nullopt, true, 21 * s + 500 * ms},
        {"paused: grabs released", Step::turned, 21 * s + 200 * ms, false, std::nullopt, false, 21 * s + 500 * ms},
        {"still in the grace: a ping", Step::turned, 21 * s + 500 * ms, false, std::nullopt, true, 21 * s + 700 * ms},
        {"the grace is over: off", Step::turned, 21 * s + 700 * ms, false, 0, false, std::nullopt},
        {"held without warning: armed at once", Step::turned, 30 * s, true, timeoutMicroseconds, true,
         30 * s + 500 * ms},
        {"a client speaks while armed: nothing more", Step::mayHold, 30 * s + 100 * ms, true, std::nullopt, false,
         30 * s + 500 * ms},
    };
    Watchdog watchdog(timeout, 0);
    ASSERT_TRUE(watchdog.active());
    for (const Step& step : steps) {
        const WatchdogNotice notice =
            step.kind == Step::mayHold ? watchdog.mayHold(step.at) : watchdog.turned(step.at, step.holding);
        EXPECT_EQ(notice.timeoutMicroseconds, step.setTimeout) << step.what;
        EXPECT_EQ(notice.ping, step.ping) << step.what;
        EXPECT_EQ(watchdog.nextWake(), step.nextWake) << step.what;
    }
}

TEST(Watchdog, WithoutOneNothingIsEverSaid) {
    Watchdog watchdog(0, 0);
    EXPECT_FALSE(watchdog.active());
    EXPECT_TRUE(watchdog.mayHold(1 * s).empty());
    EXPECT_TRUE(watchdog.turned(2 * s, true).empty());
    EXPECT_FALSE(watchdog.nextWake());
}

// A loop that sleeps until nextWake() or until input comes, whichever is
// first; `input` are the times input wakes it.
struct LoopRun {
    std::uint64_t longestGap = 0; // between the moments systemd last heard of it, while held
    int wakes = 0;                // turns the watchdog alone asked for
    int notices = 0;
};

LoopRun runLoop(Watchdog& watchdog, std::uint64_t from, std::uint64_t to, bool holding, std::vector<std::uint64_t> input) {
    LoopRun run;
    std::uint64_t heard = from;
    std::uint64_t now = from;
    std::size_t next = 0;
    for (;;) {
        const std::optional<std::uint64_t> wake = watchdog.nextWake();
        const bool byInput = next < input.size() && (!wake || input[next] <= *wake);
        if (!byInput && !wake) break;
        now = byInput ? input[next++] : *wake;
        if (now > to) break;
        run.wakes += byInput ? 0 : 1;
        const WatchdogNotice notice = watchdog.turned(now, holding);
        if (notice.empty()) continue;
        ++run.notices;
        if (holding) run.longestGap = std::max(run.longestGap, now - heard);
        heard = now;
    }
    if (holding) run.longestGap = std::max(run.longestGap, to - heard);
    return run;
}

TEST(Watchdog, HeldItHearsOfTheLoopWellWithinTheTimeoutAndIdleItNeverWakes) {
    Watchdog watchdog(timeout, 0);
    // A mouse held and left still for a minute: a wake every half timeout.
    const LoopRun still = runLoop(watchdog, 0, 60 * s, true, {});
    EXPECT_LE(still.longestGap, timeout / 2);
    EXPECT_EQ(still.wakes, 120);
    // Moved every 3 ms: the turns carry the pings, no wake of its own.
    std::vector<std::uint64_t> motion;
    for (std::uint64_t t = 60 * s + 3 * ms; t < 120 * s; t += 3 * ms) motion.push_back(t);
    const LoopRun moving = runLoop(watchdog, 60 * s, 120 * s, true, motion);
    EXPECT_LE(moving.longestGap, timeout / 2 + 3 * ms);
    EXPECT_EQ(moving.wakes, 0);
    // A ping at most every three eighths of the timeout.
    EXPECT_LE(moving.notices, int(60 * s / (timeout / 8 * 3)) + 1);
    // Released, then a minute with nothing held: off within the grace, then asleep.
    const LoopRun idle = runLoop(watchdog, 120 * s, 180 * s, false, {150 * s});
    EXPECT_LE(idle.wakes, 2);
    EXPECT_FALSE(watchdog.nextWake());
    const LoopRun later = runLoop(watchdog, 180 * s, 240 * s, false, {200 * s, 230 * s});
    EXPECT_EQ(later.wakes, 0);
    EXPECT_EQ(later.notices, 0);
}

} // namespace
} // namespace rovelin
