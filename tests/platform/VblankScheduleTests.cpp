/*
 * Checks the arithmetic that puts ticks on a screen's refreshes, and the watch that decides when
 * vblank events can no longer be relied on. The tests of the watch play its caller: they queue a
 * request, deliver a vblank or report an error, then look at the deadline, the grid or the
 * outcome. Times are passed in as nanoseconds, so nothing here sleeps or needs a graphics card.
 */
#include <VblankSchedule.h>
#include <VblankWatch.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace rovelin {
namespace {

constexpr std::int64_t ms = 1'000'000;
// 59.95 Hz.
constexpr std::int64_t period = 16'680'567;

struct GridCase {
    const char* name;
    std::int64_t last;
    std::int64_t now;
    std::int64_t first;
};

class VblankGridTable : public ::testing::TestWithParam<GridCase> {};

TEST_P(VblankGridTable, TheFirstTickIsTheNextVblank) {
    const GridCase& c = GetParam();
    EXPECT_EQ(firstGridTickNanoseconds({c.last, period}, c.now), c.first);
}

constexpr std::int64_t t0 = 5'000'000'000;
// The expected tick is the first time last + k * period strictly after now, where k may be
// negative. In the final row last lies three periods and 1 ms ahead of now: three steps back give
// t0 + 1 ms, and a fourth would land before now.
const GridCase gridCases[] = {
    // The notch 2 ms after a vblank: the tick comes 14.68 ms later, not 16.68.
    {"ShortlyAfterAVblank", t0, t0 + 2 * ms, t0 + period},
    {"JustBeforeTheNext", t0, t0 + period - 1, t0 + period},
    {"OnAVblankItselfTakesTheNextOne", t0, t0 + period, t0 + 2 * period},
    {"ManyFramesLater", t0, t0 + 1000 * period + 5 * ms, t0 + 1001 * period},
    {"AVblankTimeAheadOfNowStepsBack", t0 + 3 * period + ms, t0, t0 + ms},
};

INSTANTIATE_TEST_SUITE_P(Notches, VblankGridTable, ::testing::ValuesIn(gridCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Without a positive period there is no grid to step along, so the result is empty rather than a
// time.
TEST(VblankGrid, NeedsAPeriod) {
    EXPECT_FALSE(firstGridTickNanoseconds({t0, 0}, t0 + ms));
    EXPECT_FALSE(firstGridTickNanoseconds({t0, -period}, t0 + ms));
}

struct RateCase {
    const char* name;
    double refreshHz;
    FrameRateRange range;
    std::uint32_t vblanks;
};

class VblanksPerFrameTable : public ::testing::TestWithParam<RateCase> {};

TEST_P(VblanksPerFrameTable, HonoursTheRangesMaximum) {
    EXPECT_EQ(vblanksPerFrame(GetParam().refreshHz, GetParam().range), GetParam().vblanks);
}

// The count is the smallest number of vblanks per frame that keeps the rate within the maximum:
// 144 / 72 gives 2, 240 / 60 gives 4. A hair over is let through, as 60.02 / 60 would otherwise
// round up to 2 and halve the rate. The count does not drop below 1, not for 24 Hz under a maximum
// of 30, nor when the maximum or the rate is 0.
const RateCase rateCases[] = {
    {"A120HzScreenFiresEveryVblank", 120, {60, 120, 120}, 1},
    {"A60HzScreen", 59.95, {60, 60, 60}, 1},
    {"JustOverTheMaximumIsTheSameRate", 60.02, {60, 60, 60}, 1},
    {"A144HzCrtcUnderA72HzMaximumHalves", 144, {60, 72, 72}, 2},
    {"A240HzCrtcUnderA60HzMaximumQuarters", 240, {60, 60, 60}, 4},
    {"A24HzScreenBelowTheMinimumStillEveryVblank", 24, {30, 30, 30}, 1},
    {"NoMaximum", 144, {0, 0, 0}, 1},
    {"NoRate", 0, {60, 60, 60}, 1},
};

INSTANTIATE_TEST_SUITE_P(Screens, VblanksPerFrameTable, ::testing::ValuesIn(rateCases),
                         [](const auto& row) { return std::string(row.param.name); });

// No request, no deadline. Once queued at t0 it is t0 + 50,041,701 ns, and the deadline itself
// already counts as missed: one nanosecond earlier the watch still keeps going.
TEST(VblankWatch, GivesUpThreeRefreshesAfterARequestWithoutAnEvent) {
    VblankWatch watch(period, 1);
    EXPECT_FALSE(watch.deadline());
    watch.queued(t0);
    ASSERT_EQ(watch.deadline(), t0 + 3 * period);
    EXPECT_EQ(watch.check(t0 + 3 * period - 1).action, VblankWatch::Action::keep);
    EXPECT_EQ(watch.check(t0 + 3 * period),
              (VblankWatch::Outcome{VblankWatch::Action::fallBack, "no vblank within three refreshes"}));
}

TEST(VblankWatch, AnEventClearsTheDeadlineAndSetsTheGrid) {
    VblankWatch watch(period, 1);
    EXPECT_FALSE(watch.grid());
    watch.queued(t0);
    watch.delivered(t0 + 5 * ms, 100);
    EXPECT_FALSE(watch.deadline());
    // With no request outstanding, even 100 periods of silence are no failure.
    EXPECT_EQ(watch.check(t0 + 100 * period).action, VblankWatch::Action::keep);
    ASSERT_TRUE(watch.grid());
    EXPECT_EQ(watch.grid()->lastVblankNanoseconds, t0 + 5 * ms);
    // A single event gives no interval to measure, so the grid still has the period the watch was
    // told.
    EXPECT_EQ(watch.grid()->periodNanoseconds, period);
}

TEST(VblankWatch, TheGridTakesThePeriodTheKernelMeasured) {
    // Told 60 Hz; the vblanks come at 59.95 Hz.
    VblankWatch watch(16'666'667, 2);
    // The second argument is the vblank's sequence number. The time between the two events over
    // 1600 - 1000 = 600 vblanks gives 16,680,567 ns each, so the grid's step is 33,361,134 ns and
    // not the 33,333,334 ns that the told rate would give.
    watch.delivered(t0, 1000);
    watch.delivered(t0 + 600 * period, 1600);
    ASSERT_TRUE(watch.grid());
    EXPECT_EQ(watch.grid()->lastVblankNanoseconds, t0 + 600 * period);
    // Two vblanks a callback.
    EXPECT_EQ(watch.grid()->periodNanoseconds, 2 * period);
}

TEST(VblankWatch, WaitsForTheVblankAskedForWhenSkippingSome) {
    VblankWatch watch(period, 2);
    watch.queued(t0);
    // The vblank asked for is itself two periods away, so the deadline moves out by one period
    // compared with a watch on every vblank.
    EXPECT_EQ(watch.deadline(), t0 + 4 * period);
}

struct ErrorCase {
    const char* name;
    bool reading;
    int error;
    VblankWatch::Action action;
    const char* reason;
};

class VblankErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(VblankErrorTable, FallsBackFromACardThatFails) {
    const ErrorCase& c = GetParam();
    VblankWatch watch(period, 1);
    const VblankWatch::Outcome outcome = c.reading ? watch.readFailed(c.error) : watch.queueFailed(c.error);
    EXPECT_EQ(outcome, (VblankWatch::Outcome{c.action, c.reason}));
}

// EINTR depends on the call: a request that was interrupted has to be made again, while an
// interrupted read needs no action. Only falling back carries a reason.
const ErrorCase errorCases[] = {
    {"AVanishedCardWhenQueueing", false, ENODEV, VblankWatch::Action::fallBack, "the card went away"},
    {"AVanishedCardWhenReading", true, ENODEV, VblankWatch::Action::fallBack, "the card went away"},
    {"AScreenThatIsOff", false, EINVAL, VblankWatch::Action::fallBack, "the screen is off or its driver has no vblank"},
    {"ARefusingCard", false, EACCES, VblankWatch::Action::fallBack, "the card refuses vblank requests"},
    {"AnInterruptedRequestIsTriedAgain", false, EINTR, VblankWatch::Action::retry, ""},
    {"NothingToReadIsNoError", true, EAGAIN, VblankWatch::Action::keep, ""},
    {"AnInterruptedReadIsNoError", true, EINTR, VblankWatch::Action::keep, ""},
};

INSTANTIATE_TEST_SUITE_P(Errors, VblankErrorTable, ::testing::ValuesIn(errorCases),
                         [](const auto& row) { return std::string(row.param.name); });

// EAGAIN and EINTR share one count, so the third failure in a row falls back whichever of them it
// is. errorsSeen() includes the failures that were answered with a retry.
TEST(VblankWatch, RetriesABusyCardAFewTimesOnlyThenFallsBack) {
    VblankWatch watch(period, 1);
    EXPECT_EQ(watch.queueFailed(EAGAIN).action, VblankWatch::Action::retry);
    EXPECT_EQ(watch.queueFailed(EINTR).action, VblankWatch::Action::retry);
    const VblankWatch::Outcome third = watch.queueFailed(EAGAIN);
    EXPECT_EQ(third.action, VblankWatch::Action::fallBack);
    EXPECT_EQ(third.reason, "the card keeps refusing vblank requests");
    EXPECT_EQ(watch.errorsSeen(), 3);
}

TEST(VblankWatch, AnEventInBetweenStartsTheRetriesAfresh) {
    VblankWatch watch(period, 1);
    EXPECT_EQ(watch.queueFailed(EAGAIN).action, VblankWatch::Action::retry);
    EXPECT_EQ(watch.queueFailed(EAGAIN).action, VblankWatch::Action::retry);
    // Without the reset by this event, the next failure would be the third in a row and fall back.
    watch.delivered(t0, 1);
    EXPECT_EQ(watch.queueFailed(EAGAIN).action, VblankWatch::Action::retry);
}

// Each loop stops one wake short of the limit. The event between them clears the count, or the
// second loop's first wake would already fall back; the wake after that loop is the one that
// reaches the limit.
TEST(VblankWatch, ADescriptorThatStaysReadableWithoutEventsIsLeft) {
    VblankWatch watch(period, 1);
    // What finished links left in the queue: a few wakes, no harm.
    for (int i = 1; i < VblankWatch::emptyWakesInARow; ++i) EXPECT_EQ(watch.emptyWake().action, VblankWatch::Action::keep);
    watch.delivered(t0, 1);
    for (int i = 1; i < VblankWatch::emptyWakesInARow; ++i) EXPECT_EQ(watch.emptyWake().action, VblankWatch::Action::keep);
    EXPECT_EQ(watch.emptyWake(),
              (VblankWatch::Outcome{VblankWatch::Action::fallBack, "the card wakes us without vblank events"}));
}

} // namespace
} // namespace rovelin
