/*
 * Feeds evdev events one by one to a ReportFramer and checks which reports and resyncs come out.
 * SYN_REPORT closes a report. After SYN_DROPPED everything is discarded up to the next SYN_REPORT,
 * which then yields a resync instead of a report. The framer carries this state from call to call,
 * so one stream must stay with one framer.
 */
#include "ReportFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rovelin {
namespace {

constexpr EvdevInput syn{EV_SYN, SYN_REPORT, 0};
constexpr EvdevInput dropped{EV_SYN, SYN_DROPPED, 0};

// What a reader sees: "report" with its events, or "resync".
struct Framed {
    ReportFramer::Frame frame;
    EvdevReport report;
    friend bool operator==(const Framed&, const Framed&) = default;
};

std::vector<Framed> frameAll(ReportFramer& framer, const EvdevReport& events) {
    std::vector<Framed> out;
    for (const EvdevInput& input : events) {
        const ReportFramer::Frame frame = framer.feed(input.type, input.code, input.value);
        // The report is copied at once because the framer reuses it for the events that follow. A
        // resync is stored with whatever report() holds then, which the cases expect to be empty.
        if (frame != ReportFramer::Frame::none) out.push_back({frame, framer.report()});
    }
    return out;
}

struct FramingCase {
    std::string name;
    EvdevReport events; // as read from the node, SYN_REPORTs included
    std::vector<Framed> want;
};

TEST(ReportFramer, FramesRecordedStreams) {
    using F = ReportFramer::Frame;
    const EvdevInput notch{EV_REL, REL_WHEEL, 1}, hiRes{EV_REL, REL_WHEEL_HI_RES, 120};
    const EvdevInput press{EV_KEY, BTN_LEFT, 1}, release{EV_KEY, BTN_LEFT, 0}, move{EV_REL, REL_X, 3};
    // In the loss case, press is thrown away by the drop, move and release are skipped, the first
    // syn gives the resync and only the second move arrives as a report.
    const std::vector<FramingCase> cases = {
        {"reports end at their SYN_REPORT", {notch, hiRes, syn, move, syn},
         {{F::report, {notch, hiRes}}, {F::report, {move}}}},
        {"an empty report is still a report", {syn}, {{F::report, {}}}},
        {"a loss drops the report in progress and the rest of the next",
         {press, dropped, move, release, syn, move, syn}, {{F::resync, {}}, {F::report, {move}}}},
        {"a loss right after a report costs only what follows", {move, syn, dropped, syn, press, syn},
         {{F::report, {move}}, {F::resync, {}}, {F::report, {press}}}},
        {"two losses before one SYN_REPORT are one resync", {dropped, move, dropped, syn}, {{F::resync, {}}}},
        {"events after the last SYN_REPORT wait for theirs", {move, syn, press}, {{F::report, {move}}}},
    };
    for (const FramingCase& c : cases) {
        ReportFramer framer;
        EXPECT_EQ(frameAll(framer, c.events), c.want) << c.name;
    }
}

TEST(ReportFramer, ClearForgetsALossAndTheReportInProgress) {
    ReportFramer framer;
    // No SYN_REPORT ends this stream, so the framer is left in the middle of a loss.
    frameAll(framer, {{EV_REL, REL_X, 1}, dropped, {EV_REL, REL_Y, 2}});
    EXPECT_TRUE(framer.losing());
    framer.clear();
    EXPECT_FALSE(framer.losing());
    // Without clear() this syn would end the loss and come out as a resync. The report must hold
    // REL_Y 5 alone, with nothing of the earlier 1 and 2.
    const std::vector<Framed> after = frameAll(framer, {{EV_REL, REL_Y, 5}, syn});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].frame, ReportFramer::Frame::report);
    EXPECT_EQ(after[0].report, (EvdevReport{{EV_REL, REL_Y, 5}}));
}

} // namespace
} // namespace rovelin
