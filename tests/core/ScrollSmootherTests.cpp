/*
 * Drives ScrollSmoother through its cycle: add() puts a signed distance in, step() returns whole
 * pixels for one frame's time until remaining() is 0, and reset() stops at once. Larger distances
 * move on a spring and small ones on a short landing at constant speed, and the tests tell the two
 * apart by reading the private fields through a bit copy. Fixed tables pin exact steps, limits and
 * unusable input; a random test at the end checks that no pixel is lost or added over a glide.
 */
#include <rovelin/ScrollSmoother.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace rovelin {
namespace {

constexpr double frame60 = 1.0 / 60;
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The four private doubles of a smoother, in declaration order. The smoother
// is a plain trivially copyable value, so its state can be read bit for bit.
struct State {
    // Signed distance still to travel, in pixels, at most 2400 either way; 0 means idle.
    double remaining;
    // Signed fraction of a pixel that has been travelled but not emitted; step() hands it on to
    // the next frame.
    double carry;
    double velocity;
    // Seconds left in a landing under way, or 0 while idle or on the spring.
    double landingTime;
};
// std::bit_cast needs equal sizes and trivially copyable types. A field added to the smoother
// fails here, but two doubles swapped would still compile and be read under each other's names.
static_assert(sizeof(State) == sizeof(ScrollSmoother));
static_assert(std::is_trivially_copyable_v<ScrollSmoother>);
static_assert(std::is_default_constructible_v<ScrollSmoother>);

State stateOf(const ScrollSmoother& s) { return std::bit_cast<State>(s); }

// Bitwise, so that a change of sign of a zero or a NaN would show too.
bool sameState(const ScrollSmoother& a, const ScrollSmoother& b) {
    return std::bit_cast<std::array<std::uint64_t, 4>>(a) == std::bit_cast<std::array<std::uint64_t, 4>>(b);
}

// Steps until the smoother is idle and returns each frame's pixels, zeros included. The smoother
// is changed in place, so callers can inspect its end state. maxSteps turns a glide that never
// ends into a failed comparison instead of a hang.
std::vector<std::int32_t> glide(ScrollSmoother& s, double seconds, double smoothing, int maxSteps = 10000) {
    std::vector<std::int32_t> steps;
    while (s.remaining() != 0 && maxSteps-- > 0) steps.push_back(s.step(seconds, smoothing));
    return steps;
}

TEST(ScrollSmoother, NewSmootherIsIdle) {
    const ScrollSmoother s;
    const State st = stateOf(s);
    EXPECT_EQ(st.remaining, 0);
    EXPECT_EQ(st.carry, 0);
    EXPECT_EQ(st.velocity, 0);
    EXPECT_EQ(st.landingTime, 0);
}

TEST(ScrollSmoother, GlideSequences) {
    struct Row {
        const char* name;
        double distance;
        std::vector<std::int32_t> steps;
    };
    // For 2 px each 1/60 s frame covers 2 / 0.06 / 60, about 0.56 px. The running sum 0.56, 1.11,
    // 1.67, 2 is cut to whole pixels, which gives 0, 1, 0, 1. For 100 px the first spring step
    // leaves about 91.6 px, so 8.4 px have been travelled: 8 are emitted and 0.4 is carried.
    const Row rows[] = {
        {"100 px: spring then landing", 100, {8, 10, 11, 11, 10, 8, 7, 7, 5, 4, 4, 3, 2, 2, 2, 1, 1, 1, 0, 1, 1, 1}},
        {"2 px: landing only", 2, {0, 1, 0, 1}},
        {"-2 px: landing only, mirrored", -2, {0, -1, 0, -1}},
        {"-100 px: mirrored",
         -100,
         {-8, -10, -11, -11, -10, -8, -7, -7, -5, -4, -4, -3, -2, -2, -2, -1, -1, -1, 0, -1, -1, -1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScrollSmoother s;
        s.add(row.distance);
        EXPECT_EQ(glide(s, frame60, 0.45), row.steps);
        EXPECT_TRUE(sameState(s, ScrollSmoother{})) << "idle with every field 0 after the glide";
    }
}

TEST(ScrollSmoother, AddIgnoresUnusableDistances) {
    ScrollSmoother base;
    base.add(100);
    base.step(frame60, 0.45); // leaves a carry and a velocity in flight
    for (double x : {0.0, -0.0, nan, inf, -inf}) {
        SCOPED_TRACE(std::to_string(x));
        for (ScrollSmoother s : {ScrollSmoother{}, base}) {
            const ScrollSmoother before = s;
            s.add(x);
            EXPECT_TRUE(sameState(s, before));
        }
    }
}

TEST(ScrollSmoother, AddMergesAndTurns) {
    ScrollSmoother s;
    s.add(100);
    EXPECT_EQ(stateOf(s).remaining, 100);
    EXPECT_EQ(stateOf(s).velocity, 400) << "a glide starts at four times its distance per second";

    s.add(50);
    EXPECT_EQ(stateOf(s).remaining, 150);
    EXPECT_EQ(stateOf(s).velocity, 400) << "the same direction keeps the velocity in flight";

    s.step(frame60, 0.45);
    // Without a carry in flight, the check below for a cleared carry would prove nothing.
    ASSERT_NE(stateOf(s).carry, 0);
    s.add(-50);
    const State turned = stateOf(s);
    EXPECT_EQ(turned.remaining, -50) << "the pending distance is dropped";
    EXPECT_EQ(turned.carry, 0);
    // The turn starts afresh from its own distance: 4 × -50 is -200, with nothing kept of the old
    // speed.
    EXPECT_EQ(turned.velocity, -200);
    EXPECT_EQ(turned.landingTime, 0);
}

TEST(ScrollSmoother, AddClampsThePendingDistance) {
    struct Row {
        const char* name;
        std::vector<double> additions;
        double remaining;
        double velocity;
    };
    // The bound is 2400 px either way. The starting velocity comes from the clamped distance, 4 ×
    // 2400 = 9600, not 4 × 3000. In the accumulating row the first addition sets 4 × 2000 = 8000
    // and the second, in the same direction, leaves it alone.
    const Row rows[] = {
        {"3000 from idle", {3000}, 2400, 9600},
        {"-3000 from idle", {-3000}, -2400, -9600},
        {"3000 then -3000", {3000, -3000}, -2400, -9600},
        {"accumulating past the bound", {2000, 1000}, 2400, 8000},
        {"exactly the bound", {2400}, 2400, 9600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScrollSmoother s;
        for (double x : row.additions) s.add(x);
        EXPECT_EQ(stateOf(s).remaining, row.remaining);
        EXPECT_EQ(stateOf(s).velocity, row.velocity);
    }
}

TEST(ScrollSmoother, StepIgnoresUnusableIntervals) {
    ScrollSmoother moving;
    moving.add(100);
    moving.step(frame60, 0.45);
    struct Row {
        const char* name;
        ScrollSmoother smoother;
        double seconds;
    };
    const Row rows[] = {
        {"idle", ScrollSmoother{}, frame60}, {"zero", moving, 0},   {"negative zero", moving, -0.0},
        {"negative", moving, -frame60},      {"NaN", moving, nan}, {"infinite", moving, inf},
        {"minus infinite", moving, -inf},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScrollSmoother s = row.smoother;
        EXPECT_EQ(s.step(row.seconds, 0.45), 0);
        EXPECT_TRUE(sameState(s, row.smoother));
    }
}

TEST(ScrollSmoother, LongGapAdvancesOneThirtiethOfASecond) {
    struct Row {
        const char* name;
        double distance;
        int stepsBefore; // frames at 60 Hz before the gap
    };
    // Spring from rest, spring in flight, and a landing under way.
    const Row rows[] = {{"spring from rest", 500, 0}, {"spring in flight", 500, 3}, {"landing", 3, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScrollSmoother capped;
        capped.add(row.distance);
        for (int i = 0; i < row.stepsBefore; ++i) capped.step(frame60, 0.45);
        for (double gap : {0.5, 1.0, 3600.0}) {
            ScrollSmoother a = capped;
            ScrollSmoother b = capped;
            // The literal is 1/30 s, the longest time one step advances. A stall of an hour
            // therefore moves the page no further than a frame at 30 Hz would.
            EXPECT_EQ(a.step(gap, 0.45), b.step(0.03333333333333333, 0.45)) << "gap " << gap;
            EXPECT_TRUE(sameState(a, b)) << "gap " << gap;
        }
    }
}

TEST(ScrollSmoother, SmoothingIsClampedToZeroThroughOne) {
    struct Row {
        const char* name;
        double given;
        double behavesAs;
    };
    const Row rows[] = {
        {"-1 as 0", -1, 0},
        {"NaN as 0", nan, 0},
        {"-infinity as 0", -inf, 0},
        {"5 as 1", 5, 1},
        {"infinity as 1", inf, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScrollSmoother a;
        ScrollSmoother b;
        a.add(300);
        b.add(300);
        const auto stepsA = glide(a, frame60, row.given);
        const auto stepsB = glide(b, frame60, row.behavesAs);
        EXPECT_EQ(stepsA, stepsB);
        EXPECT_FALSE(stepsA.empty());
    }
    // The clamp must not make the setting irrelevant inside the range.
    ScrollSmoother low;
    ScrollSmoother high;
    low.add(300);
    high.add(300);
    // By the spring formula used further down, smoothing 0 gives a time of 0.035 s and smoothing 1
    // gives 0.18 + 0.035 = 0.215 s, so the second glide needs more frames.
    EXPECT_LT(glide(low, frame60, 0).size(), glide(high, frame60, 1).size());
}

TEST(ScrollSmoother, LandingRules) {
    // A landing lasts 0.06 s of frame time whatever the frame rate.
    struct Row {
        const char* name;
        double distance;
        double seconds;
        std::size_t steps;
    };
    // The step count is 0.06 s divided by the frame time, rounded up: 3.6 gives 4 at 60 Hz, 7.2
    // gives 8 at 120 Hz, 1.8 gives 2 at 30 Hz. The distance plays no part, so 0.4 px also takes
    // four steps, though their pixels add up to 0.
    const Row rows[] = {
        {"3 px at 60 Hz", 3, frame60, 4},
        {"3 px at 120 Hz", 3, 1.0 / 120, 8},
        {"1 px at 30 Hz", 1, 1.0 / 30, 2},
        // 0.06 - 12 × 0.005 leaves about 5e-18 s: below 1e-7, the landing is over.
        {"3 px at 200 Hz", 3, 1.0 / 200, 12},
        {"0.4 px at 60 Hz", 0.4, frame60, 4},
        {"3 px in 0.06 s steps, each capped at 1/30 s", 3, 0.06, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScrollSmoother s;
        s.add(row.distance);
        const auto steps = glide(s, row.seconds, 0.45);
        EXPECT_EQ(steps.size(), row.steps);
        EXPECT_EQ(std::accumulate(steps.begin(), steps.end(), 0), std::lround(row.distance));
    }
}

TEST(ScrollSmoother, AddDuringALanding) {
    ScrollSmoother landing;
    landing.add(2);
    landing.step(frame60, 0.45);
    const State during = stateOf(landing);
    ASSERT_GT(during.landingTime, 0);
    EXPECT_DOUBLE_EQ(during.landingTime, 0.06 - frame60);
    EXPECT_DOUBLE_EQ(during.velocity, 2 / 0.06) << "the landing's speed, for a spring that may follow";

    {
        SCOPED_TRACE("a small addition starts a fresh 0.06 s landing");
        ScrollSmoother s = landing;
        s.add(1);
        // add() only clears the landing time; the next step() starts the new landing and uses one
        // frame of it, which leaves three of its four steps for glide().
        EXPECT_EQ(stateOf(s).landingTime, 0);
        EXPECT_EQ(stateOf(s).velocity, during.velocity);
        s.step(frame60, 0.45);
        EXPECT_DOUBLE_EQ(stateOf(s).landingTime, 0.06 - frame60);
        EXPECT_EQ(glide(s, frame60, 0.45).size(), 3u);
    }
    {
        SCOPED_TRACE("a larger addition returns to the spring");
        ScrollSmoother s = landing;
        s.add(20);
        const double remainingBefore = stateOf(s).remaining;
        s.step(frame60, 0.45);
        EXPECT_EQ(stateOf(s).landingTime, 0) << "a spring step leaves no landing";
        // Spring from the landing's speed: r' = e (r + h (w r - v)).
        const double omega = 2 / (0.45 * 0.18 + 0.035);
        const double e = std::exp(-(omega * frame60));
        // With about 21.44 px remaining, omega about 17.24 and a speed of 33.3 px/s, this gives
        // 0.75 × (21.44 + 5.61), about 20.3 px left.
        const double expected = e * (remainingBefore + frame60 * (remainingBefore * omega - during.velocity));
        // Compared exactly, so the operations above have to round as those in step() do; a
        // reordered but algebraically equal formula may fail here.
        EXPECT_EQ(stateOf(s).remaining, expected);
    }
}

TEST(ScrollSmoother, CarryStaysBelowOnePixel) {
    for (double distance : {7.3, 100.0, -55.5, 2399.0}) {
        SCOPED_TRACE(distance);
        ScrollSmoother s;
        s.add(distance);
        while (s.remaining() != 0) {
            s.step(1.0 / 144, 0.8);
            EXPECT_LT(std::abs(stateOf(s).carry), 1);
        }
    }
}

TEST(ScrollSmoother, ResetStopsWhereItIs) {
    ScrollSmoother s;
    s.add(100);
    s.step(frame60, 0.45);
    s.reset();
    EXPECT_TRUE(sameState(s, ScrollSmoother{}));
    EXPECT_EQ(s.step(frame60, 0.45), 0);
}

// From idle to idle, with additions in one direction that never reach the
// bound, the whole pixels emitted add up to the rounded total added.
TEST(ScrollSmoother, StepsAddUpToTheRoundedTotal) {
    // A fixed seed lets the run number in a failure lead back to the same case with the same
    // standard library.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> distance(0.01, 400);
    std::uniform_real_distribution<double> smoothing(-0.2, 1.2);
    std::uniform_int_distribution<int> additions(1, 8);
    std::uniform_int_distribution<int> framesBetween(0, 12);
    const double rates[] = {30, 60, 75, 120, 144, 240};
    std::uniform_int_distribution<std::size_t> rate(0, std::size(rates) - 1);
    std::bernoulli_distribution negative(0.5);
    std::bernoulli_distribution jitter(0.2);
    // Goes beyond the 1/30 s cap, so some intervals are cut short; that may slow a glide but must
    // not change its total.
    std::uniform_real_distribution<double> jitterSeconds(0.001, 0.08);

    for (int run = 0; run < 5000; ++run) {
        const double sign = negative(random) ? -1 : 1;
        const double s = smoothing(random);
        const double frame = 1 / rates[rate(random)];
        ScrollSmoother smoother;
        double total = 0;
        std::int64_t emitted = 0;
        int steps = 0;
        auto stepOnce = [&] {
            // Occasionally an irregular interval, as from a late or long frame.
            const double seconds = jitter(random) ? jitterSeconds(random) : frame;
            emitted += smoother.step(seconds, s);
            ++steps;
        };
        const int count = additions(random);
        for (int i = 0; i < count; ++i) {
            const double x = sign * distance(random);
            // An addition that goes past the bound would be cut, and the total kept here would no
            // longer be what the smoother has to travel.
            if (std::abs(smoother.remaining() + x) >= ScrollSmoother::maximumDistance) break;
            smoother.add(x);
            total += x;
            for (int f = framesBetween(random); f > 0 && smoother.remaining() != 0; --f) stepOnce();
            // A glide that has ended is a run of its own: rounding is per glide.
            if (smoother.remaining() == 0) break;
        }
        while (smoother.remaining() != 0 && steps < 100000) stepOnce();
        ASSERT_EQ(smoother.remaining(), 0) << "run " << run;
        ASSERT_EQ(emitted, std::llround(total)) << "run " << run << ", total " << total << ", smoothing " << s;
    }
}

} // namespace
} // namespace rovelin
