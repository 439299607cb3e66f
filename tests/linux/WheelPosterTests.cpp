#include "WheelPoster.h"

#include <rovelin/ScrollSmoother.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rovelin {
namespace {

constexpr std::uint64_t ms = 1'000'000; // ns

struct Frame {
    std::int32_t vertical, horizontal; // px, our signs
    std::uint64_t at;                  // ns
    EvdevReport expected;
};

struct PosterCase {
    std::string name;
    std::vector<Frame> frames;
};

EvdevInput hiV(std::int32_t units) { return {EV_REL, REL_WHEEL_HI_RES, units}; }
EvdevInput hiH(std::int32_t units) { return {EV_REL, REL_HWHEEL_HI_RES, units}; }
EvdevInput notchV(std::int32_t notches) { return {EV_REL, REL_WHEEL, notches}; }
EvdevInput notchH(std::int32_t notches) { return {EV_REL, REL_HWHEEL, notches}; }

TEST(WheelPoster, ShapesFramesForLibinput) {
    const std::vector<PosterCase> cases = {
        {"a large first frame goes out as it is", {{20, 0, 0, {hiV(80)}}, {2, 0, 16 * ms, {hiV(8)}}}},
        {"a small first frame is raised to 60 and repaid",
         {{2, 0, 0, {hiV(60)}},        // 8 units, 52 borrowed
          {3, 0, 16 * ms, {}},         // 12 repaid, 40 left
          {6, 0, 33 * ms, {}},         // 24 repaid, 16 left
          {6, 0, 50 * ms, {hiV(8)}},   // 16 repaid, 8 go out
          {1, 0, 66 * ms, {hiV(4)}}}},
        {"towards the user the same way", {{-1, 0, 0, {hiV(-60)}}, {-20, 0, 16 * ms, {hiV(-24)}}}},
        {"horizontal pixels to the left are negative units",
         {{0, 5, 0, {hiH(-60)}}, {0, 15, 16 * ms, {hiH(-20)}}, {0, -20, 33 * ms, {hiH(80)}}}},
        {"half a second without reports starts a new sequence",
         {{20, 0, 0, {hiV(80)}}, {2, 0, 499 * ms, {hiV(8)}}, {2, 0, 999 * ms, {hiV(60)}}}},
        {"a reversal starts a new sequence and forgets what was borrowed",
         {{2, 0, 0, {hiV(60)}}, {-3, 0, 16 * ms, {hiV(-60)}}, {-20, 0, 33 * ms, {hiV(-32)}}}},
        {"a change of wheel counts as a change of direction",
         {{20, 0, 0, {hiV(80)}}, {0, -2, 16 * ms, {hiH(60)}}, {0, -20, 33 * ms, {hiH(28)}},
          {2, 0, 50 * ms, {hiV(60), notchV(1)}}}}, // 80 + 60 units of the vertical wheel
        {"both wheels at once raise the larger one", {{3, -1, 0, {hiV(60), hiH(4)}}}},
        {"a notch goes out each time 120 units gather",
         {{20, 0, 0, {hiV(80)}}, {10, 0, 16 * ms, {hiV(40), notchV(1)}}, {50, 0, 33 * ms, {hiV(200), notchV(1)}},
          {10, 0, 50 * ms, {hiV(40), notchV(1)}}}},
        {"notches of the horizontal wheel carry its sign",
         {{0, -40, 0, {hiH(160), notchH(1)}}, {0, 40, 16 * ms, {hiH(-160), notchH(-1)}}}},
        {"a reversal drops the partial notch",
         {{25, 0, 0, {hiV(100)}}, {-20, 0, 16 * ms, {hiV(-80)}}, {-10, 0, 33 * ms, {hiV(-40), notchV(-1)}}}},
        {"an empty frame posts nothing", {{0, 0, 0, {}}, {2, 0, 16 * ms, {hiV(60)}}}},
    };
    for (const PosterCase& c : cases) {
        SCOPED_TRACE(c.name);
        WheelPoster poster;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Frame& f = c.frames[i];
            EXPECT_EQ(poster.frame(f.vertical, f.horizontal, f.at), f.expected);
        }
    }
}

TEST(WheelPoster, CancelForgetsBorrowedUnitsAndPartialNotches) {
    WheelPoster poster;
    EXPECT_EQ(poster.frame(2, 0, 0), (EvdevReport{hiV(60)}));
    EXPECT_EQ(poster.borrowedVertical(), 52);
    poster.cancel();
    EXPECT_EQ(poster.borrowedVertical(), 0);
    // libinput is still scrolling: the next glide's frames pass as they are,
    // and its notches count from nothing.
    EXPECT_EQ(poster.frame(2, 0, 16 * ms), (EvdevReport{hiV(8)}));
    EXPECT_EQ(poster.frame(28, 0, 33 * ms), (EvdevReport{hiV(112), notchV(1)}));
}

TEST(WheelPoster, PassedWheelReportsKeepLibinputsStateTrue) {
    WheelPoster observed;
    observed.observe(EvdevReport{notchV(1), hiV(120), {EV_REL, REL_X, 3}}, 0);
    EXPECT_EQ(observed.frame(2, 0, 16 * ms), (EvdevReport{hiV(8)})) << "libinput is scrolling already";

    WheelPoster gathering;
    // A fine-grained mouse passed through: libinput holds its 30 units back...
    gathering.observe(EvdevReport{hiV(30)}, 0);
    // ...so 30 more are enough to reach the threshold.
    EXPECT_EQ(gathering.frame(2, 0, 16 * ms), (EvdevReport{hiV(30)}));
    EXPECT_EQ(gathering.borrowedVertical(), 22);
}

// Whole glides from the real smoother: every unit and notch arrives, and the
// glide moves on its first frame.
TEST(WheelPoster, GlidesPostFourUnitsAPixelAndTheirWholeNotches) {
    struct Glide {
        std::string name;
        double pixels;
        double smoothing;
    };
    const std::vector<Glide> glides = {
        {"one notch, default smoothing", 30, 0.45},
        {"three notches toward the user", -90, 0.45},
        {"one notch, no smoothing", 30, 0},
        {"one notch, full smoothing", 30, 1},
        {"long glide", 900, 0.45},
    };
    for (const Glide& g : glides) {
        SCOPED_TRACE(g.name);
        ScrollSmoother smoother;
        smoother.add(g.pixels);
        WheelPoster poster;
        std::int64_t pixels = 0, units = 0, notches = 0;
        std::uint64_t now = 0;
        bool first = true;
        while (smoother.remaining() != 0) {
            now += 16'666'667;
            const std::int32_t step = smoother.step(1.0 / 60, g.smoothing);
            if (step == 0) continue;
            pixels += step;
            const EvdevReport report = poster.frame(step, 0, now);
            if (first) {
                ASSERT_FALSE(report.empty());
                EXPECT_GE(std::abs(report.front().value), LibinputWheelModel::startUnits);
                first = false;
            }
            for (const EvdevInput& input : report) {
                if (input.code == REL_WHEEL_HI_RES) units += input.value;
                if (input.code == REL_WHEEL) notches += input.value;
            }
        }
        EXPECT_EQ(pixels, static_cast<std::int64_t>(g.pixels));
        EXPECT_EQ(units, 4 * pixels);
        EXPECT_EQ(notches, units / 120);
        EXPECT_EQ(poster.borrowedVertical(), 0);
    }
}

TEST(LibinputWheelModel, HoldsDeltasBackUntilSixtyUnitsGather) {
    LibinputWheelModel model;
    EXPECT_FALSE(model.apply(EvdevReport{hiV(30)}, 0));
    EXPECT_EQ(model.stateAt(0), LibinputWheelModel::State::gathering);
    EXPECT_TRUE(model.apply(EvdevReport{hiV(30)}, 10 * ms));
    EXPECT_TRUE(model.apply(EvdevReport{hiV(1)}, 20 * ms)) << "scrolling: every report passes";
    EXPECT_EQ(model.stateAt(519 * ms), LibinputWheelModel::State::scrolling);
    EXPECT_EQ(model.stateAt(520 * ms), LibinputWheelModel::State::idle);
    EXPECT_FALSE(model.apply(EvdevReport{hiV(1)}, 520 * ms));
    EXPECT_FALSE(model.apply(EvdevReport{{EV_REL, REL_X, 5}}, 530 * ms)) << "no wheel, nothing to pass";
}

} // namespace
} // namespace rovelin
