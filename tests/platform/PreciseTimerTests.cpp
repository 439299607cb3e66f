/*
 * Checks the arithmetic of repeating deadlines, the timer that keeps them, delayed calls on the Qt
 * main loop and the monotonic clock they are measured against. The schedule tests pass in a fixed
 * "now" and need no waiting. The others fire only while the test turns the main loop with
 * runLoopUntil or runLoopFor. To show that something has stopped, a test notes the count, turns
 * the loop for several more intervals and compares.
 */
#include "MonotonicClock.h"
#include "PreciseTimer.h"
#include "QtRunLoop.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <limits>
#include <thread>

namespace rovelin {
namespace {

// The interval is rounded once to a whole nanosecond and the deadlines are multiples of it, so the
// rounding error grows by at most half a nanosecond a tick.
TEST(PreciseTimer, ScheduleKeepsTheRateToTheNanosecond) {
    struct Case {
        const char* name;
        double intervalSeconds;
        std::int64_t intervalNanoseconds;
    };
    const Case cases[] = {
        {"60 Hz", 1.0 / 60, 16'666'667},  {"59.94 Hz", 1 / 59.94, 16'683'350},
        {"75 Hz", 1.0 / 75, 13'333'333},  {"120 Hz", 1.0 / 120, 8'333'333},
        {"144 Hz", 1.0 / 144, 6'944'444}, {"30 Hz", 1.0 / 30, 33'333'333},
        {"2.25 s", 2.25, 2'250'000'000},  {"1 ns", 1e-9, 1},
    };
    // The odd 123 ns at the end would expose a schedule that rounds its start to microseconds or
    // milliseconds.
    const std::int64_t now = 5'000'000'000'123;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto schedule = repeatingTimerSchedule(now, c.intervalSeconds);
        ASSERT_TRUE(schedule);
        EXPECT_EQ(schedule->intervalNanoseconds, c.intervalNanoseconds);
        EXPECT_EQ(schedule->firstDeadlineNanoseconds, now + c.intervalNanoseconds) << "one interval after now";
        // Over a minute of ticks the deadlines stay within half a nanosecond a
        // tick of the exact rate (a few microseconds), where a millisecond
        // timer would be off by seconds.
        const auto ticksInAMinute = static_cast<std::int64_t>(std::llround(60 / c.intervalSeconds));
        // The 1 ns row would have 60'000'000'000 ticks in a minute; it is checked for its interval
        // and first deadline, not for drift.
        if (ticksInAMinute > 1'000'000) continue;
        const double exact = static_cast<double>(now) + static_cast<double>(ticksInAMinute) * c.intervalSeconds * 1e9;
        // Deadlines count from 0, so tick N has index N - 1. At 60 Hz there are 3600 ticks: the
        // rounded interval is a third of a nanosecond long, which adds up to 1200 ns, within the
        // allowed 1801.
        EXPECT_NEAR(static_cast<double>(deadlineNanoseconds(*schedule, ticksInAMinute - 1)), exact,
                    0.5 * static_cast<double>(ticksInAMinute) + 1);
    }
}

TEST(PreciseTimer, SixtyHertzTicksSixtyTimesASecond) {
    const auto schedule = repeatingTimerSchedule(0, 1.0 / 60);
    ASSERT_TRUE(schedule);
    int ticks = 0;
    // Index 58 is the 59th deadline, at 983'333'353 ns; index 59 is 60 x 16'666'667 =
    // 1'000'000'020 ns and ends the loop.
    for (std::int64_t n = 0; deadlineNanoseconds(*schedule, n) <= 1'000'000'000; ++n)
        ++ticks;
    EXPECT_EQ(ticks, 59) << "the 60th deadline falls just past one second (20 ns late)";
    EXPECT_EQ(deadlineNanoseconds(*schedule, 59), 1'000'000'020);
}

// Besides zero, negative and non-finite values, two finite extremes give no schedule: 1e-12 s,
// which is far below one nanosecond, and 86'401 s, a second more than a day.
TEST(PreciseTimer, RejectsIntervalsThatAreNoRate) {
    const double cases[] = {
        0.0,   -1.0 / 60, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        1e-12, 86'401.0};
    for (const double interval : cases) {
        SCOPED_TRACE(interval);
        EXPECT_FALSE(repeatingTimerSchedule(0, interval));
    }
}

TEST(PreciseTimer, SplitsNanosecondsForTheKernel) {
    EXPECT_EQ(splitNanoseconds(0), (SecondsAndNanoseconds{0, 0}));
    EXPECT_EQ(splitNanoseconds(16'666'667), (SecondsAndNanoseconds{0, 16'666'667}));
    // The nanosecond part is the remainder after whole seconds and stays below 1'000'000'000, as
    // the kernel requires of a timespec.
    EXPECT_EQ(splitNanoseconds(2'000'000'016), (SecondsAndNanoseconds{2, 16}));
    EXPECT_EQ(splitNanoseconds(999'999'999), (SecondsAndNanoseconds{0, 999'999'999}));
}

TEST(PreciseTimer, TicksOnTheMainLoopUntilInvalidated) {
    constexpr double interval = 0.002;
    int ticks = 0;
    std::int64_t firstTick = 0;
    bool onMainThread = true;
    // Read before the timer is made, so the first deadline cannot come sooner than one interval
    // after it.
    const std::int64_t start = monotonicNanoseconds();
    PreciseRepeatingTimer timer(interval, [&] {
        if (ticks++ == 0) firstTick = monotonicNanoseconds();
        // Once false, this stays false, so a single tick on a wrong thread is enough to fail the
        // test.
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    EXPECT_TRUE(timer.usesTimerFd());
    ASSERT_TRUE(timer.schedule());
    EXPECT_GE(timer.schedule()->firstDeadlineNanoseconds, start + 2'000'000);

    ASSERT_TRUE(test::runLoopUntil([&] { return ticks >= 5; }));
    EXPECT_TRUE(onMainThread);
    EXPECT_GE(firstTick, timer.schedule()->firstDeadlineNanoseconds) << "never early";

    timer.invalidate();
    // At 2 ms a tick, the 20 ms that follow would hold about ten more if the timer were still
    // running.
    const int atInvalidation = ticks;
    test::runLoopFor(20);
    EXPECT_EQ(ticks, atInvalidation);
}

TEST(PreciseTimer, QtTimerStandInAimsAtTheSameDeadlines) {
    // Used where no timerfd can be made (out of descriptors).
    std::vector<std::int64_t> tickTimes;
    PreciseRepeatingTimer timer(
        0.003, [&] { tickTimes.push_back(monotonicNanoseconds()); }, PreciseRepeatingTimer::Backend::qtTimer);
    EXPECT_FALSE(timer.usesTimerFd());
    ASSERT_TRUE(timer.schedule());
    ASSERT_TRUE(test::runLoopUntil([&] { return tickTimes.size() >= 5; }));
    // Each tick lands on or after a deadline of its own: never early, never two on one deadline.
    const RepeatingTimerSchedule schedule = *timer.schedule();
    std::int64_t previousDeadline = -1;
    for (const std::int64_t at : tickTimes) {
        // Gives the index of the latest deadline reached: with 3 ms between deadlines, a tick 7 ms
        // after the first one has n = 2.
        const std::int64_t n = (at - schedule.firstDeadlineNanoseconds) / schedule.intervalNanoseconds;
        ASSERT_GE(n, 0) << "early";
        // The index must grow but may jump, so a late loop can skip deadlines without failing.
        // Starting from -1 lets the first tick have index 0.
        EXPECT_GT(n, previousDeadline);
        previousDeadline = n;
    }
    timer.invalidate();
    const std::size_t atInvalidation = tickTimes.size();
    test::runLoopFor(20);
    EXPECT_EQ(tickTimes.size(), atInvalidation);
}

TEST(PreciseTimer, MayBeDestroyedFromItsOwnAction) {
    int ticks = 0;
    std::unique_ptr<ScheduledCallback> timer;
    timer = std::make_unique<PreciseRepeatingTimer>(0.001, [&] {
        ++ticks;
        // The timer goes away while its own action is still running, so the action counts first
        // and touches nothing after this.
        timer.reset();
    });
    ASSERT_TRUE(test::runLoopUntil([&] { return !timer; }));
    test::runLoopFor(10);
    EXPECT_EQ(ticks, 1);
}

// An interval of 0 leaves a timer without a schedule; constructing it is still allowed.
TEST(PreciseTimer, InvalidIntervalNeverFires) {
    int ticks = 0;
    PreciseRepeatingTimer timer(0, [&] { ++ticks; });
    EXPECT_FALSE(timer.schedule());
    test::runLoopFor(10);
    EXPECT_EQ(ticks, 0);
}

TEST(QtRunLoop, RunsActionsOnTheMainThreadAfterTheDelay) {
    QtRunLoop loop;
    EXPECT_TRUE(loop.isMainThread());
    std::vector<int> order;
    const double start = MonotonicClock().uptimeSeconds();
    double ranAt = 0;
    loop.callAfter(0.005, [&] {
        order.push_back(2);
        ranAt = MonotonicClock().uptimeSeconds();
    });
    loop.callAfter(0, [&] { order.push_back(1); });
    // A delay that is not a number runs like a delay of 0, ahead of the 5 ms action. Both push 1,
    // so their order between themselves is not tested.
    loop.callAfter(std::numeric_limits<double>::quiet_NaN(), [&] { order.push_back(1); });
    ASSERT_TRUE(test::runLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 1, 2}));
    EXPECT_GE(ranAt - start, 0.005);
}

TEST(QtRunLoop, CallsFromAnotherThreadRunOnTheMainThread) {
    QtRunLoop loop;
    bool offMainThreadSaysSo = true;
    bool ranOnMainThread = false;
    std::thread worker([&] {
        offMainThreadSaysSo = !loop.isMainThread();
        loop.callAfter(0.001,
                       [&] { ranOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread(); });
    });
    // Joining first means the worker's writes can be read without a race. The main loop has not
    // turned yet in this test, so the action it left can run only in the wait below.
    worker.join();
    EXPECT_TRUE(offMainThreadSaysSo);
    ASSERT_TRUE(test::runLoopUntil([&] { return ranOnMainThread; }));
}

// The loop object is destroyed at the end of the inner block, before any events are processed, so
// the action is still pending at that moment and must be dropped, even though its 1 ms passes
// later.
TEST(QtRunLoop, PendingActionsDieWithTheLoop) {
    bool ran = false;
    {
        QtRunLoop loop;
        loop.callAfter(0.001, [&] { ran = true; });
    }
    test::runLoopFor(20);
    EXPECT_FALSE(ran);
}

TEST(MonotonicClock, CountsUptimeInSeconds) {
    MonotonicClock clock;
    const double first = clock.uptimeSeconds();
    EXPECT_GT(first, 0);
    // The two clocks are read one after the other; half a second of slack is plenty and still
    // shows that they share their origin and unit.
    EXPECT_NEAR(first, static_cast<double>(monotonicNanoseconds()) / 1e9, 0.5);
    EXPECT_GE(clock.uptimeSeconds(), first);
}

} // namespace
} // namespace rovelin
