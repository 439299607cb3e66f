// What the service tells its client of a report, and which glide frames
// still go out after a notice that ends glides.

#include "TapEventRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace rovelin {
namespace {

// Reports a broken or hostile device could send: every wheel value must
// reach the client with its sign, within the wire's bound, and parse there.
TEST(TapEventRules, ExtremeWheelReportsSaturateAndParse) {
    // Clamping is symmetric: INT32_MIN ends at -bound, not one beyond it.
    constexpr std::int32_t bound = wire::maxWheelValue;
    struct Case {
        std::string name;
        EvdevReport report;
        // Lines sum the legacy wheel events, units the hi-res ones. A wheel without hi-res events
        // gets its units from its notches at 120 each; the reverse does not hold, so hi-res events
        // alone leave the lines at 0.
        std::int32_t verticalLines, horizontalLines, verticalUnits, horizontalUnits;
    };
    // Sums are clamped after adding, not event by event: INT32_MAX + INT32_MIN is -1, and that -1
    // is expected, while clamping each first would give bound - bound = 0.
    const std::vector<Case> cases = {
        {"one notch away", {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}}, 1, 0, 120, 0},
        {"REL_WHEEL = INT32_MAX, no hi-res", {{EV_REL, REL_WHEEL, INT32_MAX}}, bound, 0, bound, 0},
        {"two INT32_MAX in one report", {{EV_REL, REL_WHEEL, INT32_MAX}, {EV_REL, REL_WHEEL, INT32_MAX}},
         bound, 0, bound, 0},
        {"REL_WHEEL = INT32_MIN", {{EV_REL, REL_WHEEL, INT32_MIN}}, -bound, 0, -bound, 0},
        {"hi-res INT32_MAX beside one notch", {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, INT32_MAX}},
         1, 0, bound, 0},
        {"one past the bound", {{EV_REL, REL_WHEEL_HI_RES, bound + 1}}, 0, 0, bound, 0},
        {"just past 2^20 notches to the left", {{EV_REL, REL_HWHEEL, -(1 << 20) - 1}}, 0, -bound, 0, -bound},
        {"opposite extremes cancel out", {{EV_REL, REL_HWHEEL_HI_RES, INT32_MAX}, {EV_REL, REL_HWHEEL_HI_RES, INT32_MIN}},
         0, 0, 0, -1},
        {"both wheels at the extremes",
         {{EV_REL, REL_WHEEL, INT32_MIN}, {EV_REL, REL_HWHEEL, INT32_MAX}, {EV_REL, REL_HWHEEL_HI_RES, INT32_MAX}},
         -bound, bound, -bound, bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TapRecord> records = tapRecords(c.report, 0, 1);
        // Both wheels of a report share one record, as the last case needs. The assertion also
        // guards the index below.
        ASSERT_EQ(records.size(), 1u);
        const wire::TapEvent event = tapEventFor(records[0], 3, 9, true);
        EXPECT_EQ(event.verticalLines, c.verticalLines);
        EXPECT_EQ(event.horizontalLines, c.horizontalLines);
        EXPECT_EQ(event.verticalUnits, c.verticalUnits);
        EXPECT_EQ(event.horizontalUnits, c.horizontalUnits);
        // The reading side checks values too, so the event has to survive encoding and parsing; on
        // failure the fault's name is printed.
        const wire::Parsed<wire::ServiceMessage> parsed = wire::parseServiceMessage(wire::encode(event));
        EXPECT_TRUE(parsed.message) << wire::faultName(parsed.fault);
    }
}

TEST(TapEventRules, KnowsWhatEndsGlides) {
    struct Case {
        std::string name;
        EventType type;
        // held is passed to tapEventFor, continuous is set on the record; a wheel event held for
        // its verdict leaves glides running, a continuous one ends them.
        bool held, continuous;
        bool ends;
    };
    const std::vector<Case> cases = {
        {"a wheel event held for its verdict", EventType::scrollWheel, true, false, false},
        {"a touchpad's scroll", EventType::scrollWheel, false, true, true},
        {"a click", EventType::leftMouseDown, false, false, true},
        {"a right click", EventType::rightMouseDown, false, false, true},
        {"a middle click", EventType::otherMouseDown, false, false, true},
        {"a modifier change", EventType::flagsChanged, false, false, true},
    };
    for (const Case& c : cases) {
        TapRecord record;
        record.type = c.type;
        record.continuous = c.continuous;
        EXPECT_EQ(endsGlides(tapEventFor(record, 1, 5, c.held)), c.ends) << c.name;
    }
}

TEST(TapEventRules, AFrameOlderThanANoticeThatEndsGlidesIsDropped) {
    struct Case {
        std::string name;
        // Notice numbers: the last one the client had read when it made the frame, the last that
        // ends glides, and the last sent. 0 stands for none.
        std::uint64_t lastRead, lastEnding, lastSent;
        FrameFate fate;
    };
    // The rows fit two comparisons. A lastRead above lastSent is invalid, as 8 against 7, even
    // though it is also past lastEnding 5. Otherwise a lastRead below lastEnding is stale, as 4
    // against 5, and equality posts: 5 against 5 means the client knew of the click.
    const std::vector<Case> cases = {
        {"nothing told yet", 0, 0, 0, FrameFate::post},
        {"the wheel event that started the glide was read", 4, 0, 4, FrameFate::post},
        {"a click sent after the frame was made", 4, 5, 5, FrameFate::stale},
        {"a modifier sent, then a wheel the client has not read", 4, 5, 6, FrameFate::stale},
        {"the click was read: a new glide's frame", 5, 5, 5, FrameFate::post},
        {"a new wheel read after the click", 6, 5, 6, FrameFate::post},
        {"read up to a wheel sent after the click, the next not yet", 6, 5, 7, FrameFate::post},
        {"a number never sent", 8, 5, 7, FrameFate::invalid},
        {"a number from before any notice, after a click", 0, 1, 1, FrameFate::stale},
    };
    for (const Case& c : cases) EXPECT_EQ(frameFate(c.lastRead, c.lastEnding, c.lastSent), c.fate) << c.name;
}

} // namespace
} // namespace rovelin
