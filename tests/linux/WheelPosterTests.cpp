#include "InputProtocol.h"
#include "WheelPoster.h"

#include <rovelin/ScrollEventStream.h>
#include <rovelin/ScrollSmoother.h>
#include <rovelin/WheelUnits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rovelin {
namespace {

constexpr std::uint64_t ms = 1'000'000;       // ns
constexpr std::uint64_t period = 16'666'667;  // ns, one frame at 60 Hz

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
// The engine's frame as the client hands it on: the tables here are in our
// events' signs (horizontal positive to the left); the wire and the poster
// count as evdev does.
EvdevReport engineFrame(WheelPoster& poster, std::int32_t vertical, std::int32_t horizontal, std::uint64_t at) {
    return poster.frame(vertical, -horizontal, at);
}
EvdevInput hiH(std::int32_t units) { return {EV_REL, REL_HWHEEL_HI_RES, units}; }
EvdevInput notchV(std::int32_t notches) { return {EV_REL, REL_WHEEL, notches}; }
EvdevInput notchH(std::int32_t notches) { return {EV_REL, REL_HWHEEL, notches}; }

// The report shapes themselves: units, notches, signs, order.
TEST(WheelPoster, ShapesFramesForLibinput) {
    const std::vector<PosterCase> cases = {
        {"a large first frame goes out as it is", {{20, 0, 0, {hiV(80)}}, {2, 0, 16 * ms, {hiV(8)}}}},
        {"a small first frame is raised to 60 and repaid at most 3/4 of a frame at a time",
         {{2, 0, 0, {hiV(60)}},                   // 8 units, 52 borrowed
          {3, 0, 16 * ms, {hiV(3)}},              // 9 repaid, 43 left
          {6, 0, 33 * ms, {hiV(6)}},              // 18 repaid, 25 left
          {1, 0, 50 * ms, {hiV(1)}},              // 3 repaid, 22 left
          {20, 0, 66 * ms, {hiV(58), notchV(1)}}, // 22 repaid, all
          {1, 0, 83 * ms, {hiV(4)}}}},
        {"towards the user the same way", {{-1, 0, 0, {hiV(-60)}}, {-20, 0, 16 * ms, {hiV(-24)}}}},
        {"horizontal pixels to the left are negative units",
         {{0, 5, 0, {hiH(-60)}}, {0, 15, 16 * ms, {hiH(-20)}}, {0, -20, 33 * ms, {hiH(80)}}}},
        {"half a second without reports starts a new sequence",
         {{20, 0, 0, {hiV(80)}}, {2, 0, 499 * ms, {hiV(8)}}, {2, 0, 999 * ms, {hiV(60)}}}},
        {"a reversal carries the unpaid excess the new way",
         {{2, 0, 0, {hiV(60)}},              // 52 borrowed
          {-3, 0, 16 * ms, {hiV(-64)}},      // -12 and the 52 back: past 60, nothing borrowed
          {-20, 0, 33 * ms, {hiV(-80), notchV(-1)}}}},
        {"a reversal below 60 is raised again",
         {{20, 0, 0, {hiV(80)}}, {-2, 0, 16 * ms, {hiV(-60)}}, {-4, 0, 33 * ms, {hiV(-4)}}}},
        {"a change of wheel counts as a change of direction",
         {{20, 0, 0, {hiV(80)}}, {0, -2, 16 * ms, {hiH(60)}}, {0, -20, 33 * ms, {hiH(28)}},
          {2, 0, 50 * ms, {hiV(60), notchV(1)}}}}, // 80 + 60 units of the vertical wheel
        {"both wheels from rest: the larger is raised, the other rides along",
         {{3, -1, 0, {hiH(4), hiV(60)}}}},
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
            EXPECT_EQ(engineFrame(poster, f.vertical, f.horizontal, f.at), f.expected);
        }
    }
}

// --- What applications receive -----------------------------------------------------------

// One glide script: notches (px, our signs) added to the engine's smoothers at
// given frames, a cancel after a given frame, frames at 60 Hz from `start`.
struct Notch {
    int frame;          // added before this frame is stepped
    double vertical;    // px
    double horizontal;  // px
};

struct GlideScript {
    std::vector<Notch> notches;
    std::optional<int> cancelAfter; // frames posted before the cancel
    std::uint64_t start = 0;        // ns
    GlideScript(std::vector<Notch> added, std::optional<int> cancel = std::nullopt, std::uint64_t at = 0)
        : notches(std::move(added)), cancelAfter(cancel), start(at) {}
};

// Per frame: what the engine made and what libinput handed to applications,
// in hi-res units with evdev signs.
struct Row {
    std::int64_t engineV = 0, engineH = 0;
    std::int64_t deliveredV = 0, deliveredH = 0;
    bool passed = false;
};

struct GlideRun {
    std::vector<Row> rows;
    std::int64_t engineV = 0, engineH = 0, deliveredV = 0, deliveredH = 0;
    std::uint64_t lastFrame = 0; // ns
    std::string table() const {
        std::string text = "frame engine(v,h) delivered(v,h)\n";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            text += std::to_string(i + 1) + ": " + std::to_string(r.engineV) + "," + std::to_string(r.engineH) +
                    " -> " + (r.passed ? std::to_string(r.deliveredV) + "," + std::to_string(r.deliveredH) : "held") +
                    "\n";
        }
        return text;
    }
};

// Runs the glide through the real smoother, `poster` and a separate model of
// libinput reading the clone (as applications' input stack does).
GlideRun runGlide(const GlideScript& glide, WheelPoster& poster, LibinputWheelModel& libinput) {
    ScrollSmoother vertical, horizontal;
    GlideRun run;
    std::uint64_t now = glide.start;
    for (int frame = 0; frame < 400; ++frame) {
        for (const Notch& n : glide.notches) {
            if (n.frame != frame) continue;
            vertical.add(n.vertical);
            horizontal.add(n.horizontal);
        }
        const bool pending = std::any_of(glide.notches.begin(), glide.notches.end(),
                                         [&](const Notch& n) { return n.frame > frame; });
        if (vertical.remaining() == 0 && horizontal.remaining() == 0 && !pending) break;
        if (glide.cancelAfter && static_cast<int>(run.rows.size()) == *glide.cancelAfter) {
            poster.cancel();
            break;
        }
        now += period;
        const std::int32_t v = vertical.step(1.0 / 60, 0.45);
        const std::int32_t h = horizontal.step(1.0 / 60, 0.45);
        if (v == 0 && h == 0) continue;
        Row row;
        row.engineV = 4 * v;
        row.engineH = -4 * h;
        const LibinputWheelModel::Delivery d = libinput.apply(engineFrame(poster, v, h, now), now);
        row.passed = d.passed;
        row.deliveredV = d.vertical;
        row.deliveredH = d.horizontal;
        run.engineV += row.engineV;
        run.engineH += row.engineH;
        run.deliveredV += row.deliveredV;
        run.deliveredH += row.deliveredH;
        run.rows.push_back(row);
        run.lastFrame = now;
    }
    return run;
}

int signOf(std::int64_t v) { return (v > 0) - (v < 0); }

// From rest, every frame of the glide reaches applications and moves them,
// each wheel the way the engine's frame moves it; a frame on one wheel keeps
// at least a quarter of itself (the rest repays what the start sent ahead).
void expectEveryFrameMoves(const GlideRun& run) {
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const Row& r = run.rows[i];
        EXPECT_TRUE(r.passed);
        EXPECT_TRUE(r.deliveredV != 0 || r.deliveredH != 0);
        if (r.engineV != 0 && r.deliveredV != 0) {
            EXPECT_EQ(signOf(r.deliveredV), signOf(r.engineV));
        }
        if (r.engineH != 0 && r.deliveredH != 0) {
            EXPECT_EQ(signOf(r.deliveredH), signOf(r.engineH));
        }
        if (r.engineH == 0 && r.deliveredH == 0) {
            EXPECT_GE(4 * std::abs(r.deliveredV), std::abs(r.engineV));
        }
        if (r.engineV == 0 && r.deliveredV == 0) {
            EXPECT_GE(4 * std::abs(r.deliveredH), std::abs(r.engineH));
        }
    }
}

TEST(WheelPosterGlides, ApplicationsSeeEveryFrameAndTheEnginesTotal) {
    struct Case {
        std::string name;
        GlideScript glide;
    };
    const std::vector<Case> cases = {
        {"one notch from rest", {{{0, 30, 0}}}},
        {"one notch toward the user", {{{0, -30, 0}}}},
        {"one notch at two thirds of the speed (20 px)", {{{0, 20, 0}}}},
        {"burst of 5 notches 40 ms apart", {{{0, 30, 0}, {2, 30, 0}, {5, 30, 0}, {7, 30, 0}, {10, 30, 0}}}},
        {"reversal after 1 frame", {{{0, 30, 0}, {1, -30, 0}}}},
        {"reversal after 2 frames", {{{0, 30, 0}, {2, -30, 0}}}},
        {"reversal after 3 frames", {{{0, 30, 0}, {3, -30, 0}}}},
        {"horizontal", {{{0, 0, 30}}}},
        {"horizontal to the right", {{{0, 0, -30}}}},
        {"a long glide", {{{0, 900, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelPoster poster;
        LibinputWheelModel libinput;
        const GlideRun run = runGlide(c.glide, poster, libinput);
        SCOPED_TRACE(run.table());
        ASSERT_FALSE(run.rows.empty());
        expectEveryFrameMoves(run);
        EXPECT_EQ(run.deliveredV, run.engineV) << "vertical total";
        EXPECT_EQ(run.deliveredH, run.engineH) << "horizontal total";
        EXPECT_EQ(poster.borrowedVertical(), 0);
        EXPECT_EQ(poster.borrowedHorizontal(), 0);
    }
}

// Both wheels at once: libinput 1.20–1.28 keeps one direction for both, so a
// report on the wheel it does not follow ends its sequence. The wheel it
// follows moves every frame; the other moves in steps of 60 units and may
// stay up to 59 units behind until the next wheel report; starts and
// take-overs send at most 56 units ahead on a wheel.
TEST(WheelPosterGlides, BothWheelsAtOnceStayWithinSixtyUnits) {
    struct Case {
        std::string name;
        GlideScript glide;
    };
    const std::vector<Case> cases = {
        {"both axes from the same frame", {{{0, 30, 30}}}},
        {"a tilt during a vertical glide", {{{0, 90, 0}, {3, 0, 30}}}},
        {"a vertical notch during a horizontal glide", {{{0, 0, -60}, {4, 30, 0}}}},
        {"a tilt right after a vertical glide", {{{0, 30, 0}, {12, 0, 30}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelPoster poster;
        LibinputWheelModel libinput;
        const GlideRun run = runGlide(c.glide, poster, libinput);
        SCOPED_TRACE(run.table());
        int still = 0;
        for (const Row& r : run.rows) still += r.deliveredV == 0 && r.deliveredH == 0;
        EXPECT_LE(still, 1) << "frames without motion";
        EXPECT_LT(std::abs(run.deliveredV - run.engineV), LibinputWheelModel::startUnits);
        EXPECT_LT(std::abs(run.deliveredH - run.engineH), LibinputWheelModel::startUnits);
        // Accounting: what went out, plus what waits, less what went ahead, is the engine's.
        EXPECT_EQ(run.deliveredV + poster.keptVertical() - poster.borrowedVertical(), run.engineV);
        EXPECT_EQ(run.deliveredH + poster.keptHorizontal() - poster.borrowedHorizontal(), run.engineH);
    }
}

TEST(WheelPosterGlides, OneNotchFromRestFrameByFrame) {
    WheelPoster poster;
    LibinputWheelModel libinput;
    const GlideRun run = runGlide({{{0, 30, 0}}}, poster, libinput);
    std::vector<std::int64_t> engine, delivered;
    for (const Row& r : run.rows) {
        engine.push_back(r.engineV);
        delivered.push_back(r.deliveredV);
    }
    // The engine's 2, 3, 3, 4, 3 ... px; applications get the start's 60
    // units at once, then each frame less 3/4 of it until 52 are repaid.
    EXPECT_EQ(engine, (std::vector<std::int64_t>{8, 12, 12, 16, 12, 8, 8, 8, 8, 4, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(delivered, (std::vector<std::int64_t>{60, 3, 3, 4, 3, 2, 2, 7, 8, 4, 4, 4, 4, 4, 4, 4}));
}

// Without front-loading the clone carries exactly the engine's frames, and
// libinput 1.20–1.28 holds the start of every glide from rest: this is what
// front-loading is for.
TEST(WheelPosterGlides, WithoutFrontLoadingTheFramesGoOutAsTheyAre) {
    WheelPoster poster(false);
    LibinputWheelModel libinput;
    ScrollSmoother smoother;
    smoother.add(30);
    std::uint64_t now = 0;
    std::vector<std::int64_t> posted, delivered;
    while (smoother.remaining() != 0) {
        now += period;
        const std::int32_t px = smoother.step(1.0 / 60, 0.45);
        if (px == 0) continue;
        const EvdevReport report = engineFrame(poster, px, 0, now);
        std::int64_t units = 0;
        for (const EvdevInput& e : report) units += e.code == REL_WHEEL_HI_RES ? e.value : 0;
        EXPECT_EQ(units, 4 * px);
        posted.push_back(units);
        delivered.push_back(libinput.apply(report, now).vertical);
    }
    EXPECT_EQ(posted, (std::vector<std::int64_t>{8, 12, 12, 16, 12, 8, 8, 8, 8, 4, 4, 4, 4, 4, 4, 4}));
    // Held for four frames (67 ms), then the 60 gathered at once.
    EXPECT_EQ(delivered, (std::vector<std::int64_t>{0, 0, 0, 0, 60, 8, 8, 8, 8, 4, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(poster.borrowedVertical(), 0);
}

// A cancel leaves the borrow applications already have: at most 60 units less
// the glide's first frame, smaller with every frame posted before it.
TEST(WheelPosterGlides, ACancelLeavesAtMostTheStartsExcess) {
    struct Case {
        std::string name;
        GlideScript glide;
        std::int64_t overScroll; // units
    };
    const std::vector<Case> cases = {
        {"cancel after 1 frame", {{{0, 30, 0}}, 1}, 52},
        {"cancel after 2 frames", {{{0, 30, 0}}, 2}, 43},
        {"cancel after 3 frames", {{{0, 30, 0}}, 3}, 34},
        {"cancel after 1 frame toward the user", {{{0, -30, 0}}, 1}, -52},
        {"cancel after 1 frame of a fast glide", {{{0, 300, 0}}, 1}, 0}, // first frame past 60
        {"cancel after 2 frames, horizontal", {{{0, 0, 30}}, 2}, -43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelPoster poster;
        LibinputWheelModel libinput;
        const GlideRun run = runGlide(c.glide, poster, libinput);
        SCOPED_TRACE(run.table());
        expectEveryFrameMoves(run);
        const std::int64_t over = (run.deliveredV - run.engineV) + (run.deliveredH - run.engineH);
        EXPECT_EQ(over, c.overScroll);
        const std::int64_t first = std::abs(run.rows.front().engineV) + std::abs(run.rows.front().engineH);
        EXPECT_LE(std::abs(over), std::max<std::int64_t>(0, LibinputWheelModel::startUnits - first));
        EXPECT_LT(std::abs(over), LibinputWheelModel::startUnits) << "under 60 units, 15 px";
        EXPECT_EQ(poster.borrowedVertical(), 0);
        EXPECT_EQ(poster.borrowedHorizontal(), 0);

        // The next glide, within the same libinput sequence, goes out as the
        // engine makes it: nothing more is repaid or sent ahead.
        const std::uint64_t next = run.lastFrame + 100 * ms - period;
        const GlideRun again = runGlide({{{0, 30, 0}}, std::nullopt, next}, poster, libinput);
        if (c.glide.notches.front().vertical > 0) {
            EXPECT_EQ(again.rows.front().deliveredV, again.rows.front().engineV);
            EXPECT_EQ(again.deliveredV, again.engineV);
        }
    }
}

// A short glide cannot both move on its first frame and end where the
// engine ends: under about 80 units (20 px) it ends ahead, by what it could
// not repay, within the start's bound.
TEST(WheelPosterGlides, AShortGlideEndsAheadWithinTheBound) {
    const std::vector<std::pair<double, std::int64_t>> glides = {{9, 32}, {15, 14}, {20, 0}}; // px, units ahead
    for (const auto& [pixels, ahead] : glides) {
        SCOPED_TRACE(std::to_string(pixels) + " px");
        WheelPoster poster;
        LibinputWheelModel libinput;
        const GlideRun run = runGlide({{{0, pixels, 0}}}, poster, libinput);
        SCOPED_TRACE(run.table());
        expectEveryFrameMoves(run);
        EXPECT_EQ(run.deliveredV - run.engineV, ahead);
        EXPECT_EQ(poster.borrowedVertical(), ahead);
        EXPECT_LE(ahead, LibinputWheelModel::startUnits - run.rows.front().engineV);
    }
}

TEST(WheelPosterGlides, ASecondGlideWithinHalfASecondNeedsNoFrontLoading) {
    for (const std::uint64_t gap : {100 * ms, 499 * ms, 501 * ms}) {
        SCOPED_TRACE("gap " + std::to_string(gap / ms) + " ms");
        WheelPoster poster;
        LibinputWheelModel libinput;
        const GlideRun first = runGlide({{{0, 30, 0}}}, poster, libinput);
        const GlideRun second = runGlide({{{0, 30, 0}}, std::nullopt, first.lastFrame + gap - period}, poster, libinput);
        expectEveryFrameMoves(second);
        EXPECT_EQ(second.deliveredV, second.engineV);
        if (gap < 500 * ms) {
            EXPECT_EQ(second.rows.front().deliveredV, 8) << "the engine's own first frame";
        } else {
            EXPECT_EQ(second.rows.front().deliveredV, 60) << "a new libinput sequence";
        }
    }
}

TEST(WheelPoster, CancelForgetsBorrowedUnitsAndPartialNotches) {
    WheelPoster poster;
    EXPECT_EQ(engineFrame(poster, 2, 0, 0), (EvdevReport{hiV(60)}));
    EXPECT_EQ(poster.borrowedVertical(), 52);
    poster.cancel();
    EXPECT_EQ(poster.borrowedVertical(), 0);
    // libinput is still scrolling: the next glide's frames pass as they are,
    // and its notches count from nothing.
    EXPECT_EQ(engineFrame(poster, 2, 0, 16 * ms), (EvdevReport{hiV(8)}));
    EXPECT_EQ(engineFrame(poster, 28, 0, 33 * ms), (EvdevReport{hiV(112), notchV(1)}));
}

// While both wheels move, the one libinput does not follow waits until it can
// pass by itself; a cancel drops what waits, as the engine drops its glide.
TEST(WheelPoster, TheOtherWheelWaitsForSixtyUnitsWhileBothMove) {
    WheelPoster poster;
    EXPECT_EQ(engineFrame(poster, 20, 0, 0), (EvdevReport{hiV(80)}));
    EXPECT_EQ(engineFrame(poster, 5, 3, 16 * ms), (EvdevReport{hiV(20)}));
    EXPECT_EQ(poster.keptHorizontal(), -12);
    EXPECT_EQ(engineFrame(poster, 5, 6, 33 * ms), (EvdevReport{hiV(20), notchV(1)}));
    EXPECT_EQ(poster.keptHorizontal(), -36);
    EXPECT_EQ(engineFrame(poster, 5, 5, 50 * ms), (EvdevReport{hiV(20)}));
    EXPECT_EQ(poster.keptHorizontal(), -56);
    // 60 waiting: they go first, the vertical wheel last, so libinput follows it on.
    EXPECT_EQ(engineFrame(poster, 5, 4, 66 * ms), (EvdevReport{hiH(-72), hiV(20)}));
    EXPECT_EQ(poster.keptHorizontal(), 0);
    EXPECT_EQ(engineFrame(poster, 5, 2, 83 * ms), (EvdevReport{hiV(20)}));
    EXPECT_EQ(poster.keptHorizontal(), -8);
    // The horizontal glide pauses: what waits waits on while the vertical wheel moves.
    EXPECT_EQ(engineFrame(poster, 2, 0, 100 * ms), (EvdevReport{hiV(8)}));
    EXPECT_EQ(engineFrame(poster, 2, 1, 116 * ms), (EvdevReport{hiV(8)}));
    EXPECT_EQ(poster.keptHorizontal(), -12);
    // The vertical wheel is still: the horizontal one takes over, raised.
    EXPECT_EQ(engineFrame(poster, 0, 3, 133 * ms), (EvdevReport{hiH(-60), notchH(-1)}));
    EXPECT_EQ(poster.keptHorizontal(), 0);
    EXPECT_EQ(poster.borrowedHorizontal(), -36);
    poster.cancel();
    EXPECT_EQ(poster.keptHorizontal(), 0);
    EXPECT_EQ(poster.borrowedVertical(), 0);
}

TEST(WheelPoster, PassedWheelReportsKeepLibinputsStateTrue) {
    WheelPoster observed;
    observed.observe(EvdevReport{notchV(1), hiV(120), {EV_REL, REL_X, 3}}, 0);
    EXPECT_EQ(engineFrame(observed, 2, 0, 16 * ms), (EvdevReport{hiV(8)})) << "libinput is scrolling already";

    WheelPoster gathering;
    // A fine-grained mouse passed through: libinput holds its 30 units back...
    gathering.observe(EvdevReport{hiV(30)}, 0);
    // ...so 30 more are enough to reach the threshold.
    EXPECT_EQ(engineFrame(gathering, 2, 0, 16 * ms), (EvdevReport{hiV(30)}));
    EXPECT_EQ(gathering.borrowedVertical(), 22);
}

TEST(WheelPoster, FrontLoadingCanBeTurnedOff) {
    WheelPoster poster;
    EXPECT_TRUE(poster.frontLoading());
    EXPECT_EQ(engineFrame(poster, 2, 0, 0), (EvdevReport{hiV(60)}));
    poster.setFrontLoading(false);
    EXPECT_EQ(poster.borrowedVertical(), 0);
    EXPECT_EQ(engineFrame(poster, 3, -1, 16 * ms), (EvdevReport{hiH(4), hiV(12)}));
    EXPECT_EQ(engineFrame(poster, -1, 0, 33 * ms), (EvdevReport{hiV(-4)}));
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
            now += period;
            const std::int32_t step = smoother.step(1.0 / 60, g.smoothing);
            if (step == 0) continue;
            pixels += step;
            const EvdevReport report = engineFrame(poster, step, 0, now);
            ASSERT_FALSE(report.empty());
            if (first) {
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

// A notch in is a notch out: the hi-res units of a wheel event, as the client
// turns them into its event, through the real stream's glide at speed 1 and
// the wire's glide frames, post exactly those units on the clone, and the
// legacy wheel steps once for each whole notch.
TEST(WheelUnits, ANotchInIsANotchOutAtSpeedOne) {
    struct Case {
        const char* name;
        std::int32_t verticalUnits, horizontalUnits; // evdev signs
        double smoothing;
        double framesPerSecond;
        std::int32_t verticalNotches, horizontalNotches;
    };
    constexpr std::int32_t notch = wheel::unitsPerNotch;
    const std::vector<Case> cases = {
        {"one notch away, balanced, 60 Hz", notch, 0, defaultScrollSmoothing, 60, 1, 0},
        {"one notch toward the user", -notch, 0, defaultScrollSmoothing, 60, -1, 0},
        {"one notch tilted right", 0, notch, defaultScrollSmoothing, 60, 0, 1},
        {"one notch tilted left, 144 Hz", 0, -notch, defaultScrollSmoothing, 144, 0, -1},
        {"no smoothing", notch, 0, minimumScrollSmoothing, 60, 1, 0},
        {"most smoothing, 30 Hz", notch, 0, maximumScrollSmoothing, 30, 1, 0},
        {"half a notch of a free-spinning wheel: no legacy step", notch / 2, 0, defaultScrollSmoothing, 60, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollEventStream stream(ScrollEventServices{});
        stream.speed = 1.0;
        stream.smoothing = c.smoothing;
        // The client's event: lines and fractional lines of the wire's units,
        // the horizontal counted positive to the left.
        ScrollEvent in(EventType::scrollWheel, Point{});
        in.setIntegerValue(EventField::scrollWheelDeltaAxis1, c.verticalUnits / notch);
        in.setIntegerValue(EventField::scrollWheelDeltaAxis2, -(c.horizontalUnits / notch));
        in.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis1, static_cast<double>(c.verticalUnits) / notch);
        in.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis2, -static_cast<double>(c.horizontalUnits) / notch);
        ASSERT_TRUE(stream.accept(in));

        WheelPoster poster(false);
        std::int64_t units[2] = {0, 0}, notches[2] = {0, 0}; // vertical, horizontal
        std::uint64_t now = 0;
        const auto periodNanoseconds = static_cast<std::uint64_t>(1e9 / c.framesPerSecond);
        int frames = 0;
        while (stream.hasPendingFrames()) {
            ASSERT_LT(++frames, 1000) << "the glide ends";
            now += periodNanoseconds;
            const std::optional<ScrollEvent> frame = stream.nextFrame(1.0 / c.framesPerSecond);
            if (!frame) continue;
            // The frame as the client sends it and the service reads it.
            wire::GlideFrame sent;
            sent.device = 1;
            sent.verticalPixels = static_cast<std::int32_t>(frame->integerValue(EventField::scrollWheelPointDeltaAxis1));
            sent.horizontalPixels =
                static_cast<std::int32_t>(-frame->integerValue(EventField::scrollWheelPointDeltaAxis2));
            const wire::Parsed<wire::ClientMessage> read = wire::parseClientMessage(wire::encode(sent));
            ASSERT_TRUE(read.message);
            const auto& received = std::get<wire::GlideFrame>(*read.message);
            for (const EvdevInput& input : poster.frame(received.verticalPixels, received.horizontalPixels, now)) {
                if (input.code == REL_WHEEL_HI_RES) units[0] += input.value;
                if (input.code == REL_HWHEEL_HI_RES) units[1] += input.value;
                if (input.code == REL_WHEEL) notches[0] += input.value;
                if (input.code == REL_HWHEEL) notches[1] += input.value;
            }
        }
        EXPECT_EQ(units[0], c.verticalUnits);
        EXPECT_EQ(units[1], c.horizontalUnits);
        EXPECT_EQ(notches[0], c.verticalNotches);
        EXPECT_EQ(notches[1], c.horizontalNotches);
    }
}

TEST(WheelUnits, APixelIsFourUnitsAndANotchThirtyPixels) {
    // What the figures in the README, the VM checks and stored recordings say.
    static_assert(wheel::unitsPerNotch == 120);
    static_assert(wheel::unitsPerPixel == 4);
    static_assert(wheel::pixelsPerNotch == 30);
    static_assert(ScrollEventStream::pixelsPerLine * ScrollEventStream::baseSpeedMultiplier == wheel::pixelsPerNotch);
    static_assert(WheelPoster::unitsPerPixel == wheel::unitsPerPixel);
    static_assert(wheelUnitsPerNotch == wheel::unitsPerNotch);
    EXPECT_EQ(WheelPoster(false).frame(1, 0, 0), (EvdevReport{hiV(4)}));
}

TEST(LibinputWheelModel, HoldsDeltasBackUntilSixtyUnitsGather) {
    LibinputWheelModel model;
    EXPECT_FALSE(model.apply(EvdevReport{hiV(30)}, 0).passed);
    EXPECT_EQ(model.stateAt(0), LibinputWheelModel::State::gathering);
    const LibinputWheelModel::Delivery both = model.apply(EvdevReport{hiV(30)}, 10 * ms);
    EXPECT_TRUE(both.passed);
    EXPECT_EQ(both.vertical, 60) << "what was held goes with the report that crosses";
    EXPECT_EQ(model.apply(EvdevReport{hiV(1)}, 20 * ms).vertical, 1) << "scrolling: every report passes";
    EXPECT_EQ(model.stateAt(519 * ms), LibinputWheelModel::State::scrolling);
    EXPECT_EQ(model.stateAt(520 * ms), LibinputWheelModel::State::idle);
    EXPECT_FALSE(model.apply(EvdevReport{hiV(1)}, 520 * ms).passed);
    EXPECT_FALSE(model.apply(EvdevReport{{EV_REL, REL_X, 5}}, 530 * ms).passed) << "no wheel, nothing to pass";
}

TEST(LibinputWheelModel, KeepsWhatItGatheredAcrossATurnAndOnBothWheels) {
    LibinputWheelModel model;
    EXPECT_FALSE(model.apply(EvdevReport{hiV(40)}, 0).passed);
    EXPECT_FALSE(model.apply(EvdevReport{hiV(-30)}, 10 * ms).passed) << "nets to 10";
    EXPECT_EQ(model.gathered(0), 10);
    EXPECT_EQ(model.stateAt(10'000 * ms), LibinputWheelModel::State::gathering) << "gathering has no timeout";
    const LibinputWheelModel::Delivery d = model.apply(EvdevReport{hiH(60), hiV(4)}, 20 * ms);
    EXPECT_TRUE(d.passed);
    EXPECT_EQ(d.vertical, 14);
    EXPECT_EQ(d.horizontal, 60);
    // A report on both wheels turns twice: it starts gathering again.
    EXPECT_FALSE(model.apply(EvdevReport{hiH(8), hiV(8)}, 30 * ms).passed);
    EXPECT_TRUE(model.scrollingAlong(0, 1, 30 * ms) == false);
}

} // namespace
} // namespace rovelin
