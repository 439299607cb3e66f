/*
 * Checks, without a card or a bus, how a set of facts about a screen becomes a frame source and
 * the sentence that explains it. Each row of a table fills a FrameSourceFacts, passes it to
 * chooseFrameSource and compares the kind and the whole reason text. A separate test covers how
 * refresh rates are written.
 */
#include <FrameSourceChoice.h>

#include <gtest/gtest.h>

namespace rovelin {
namespace {

using Kind = FrameSourceChoice::Kind;

// The rate has three decimals on purpose: 59.951 must appear as "59.95 Hz" in the reasons below.
const FrameSourceFacts::Match dp1{"card0", "DP-1", 52, 59.951};

// The last two strings are easily swapped: failure is why a running link ended, problem is why a
// card could not be read. An empty active means that nobody could say, which is not the same as
// false.
FrameSourceFacts facts(DisplayServerKind server, bool xwayland, std::optional<bool> active, int found, int readable,
                       std::optional<FrameSourceFacts::Match> match, bool present = false, bool known = false,
                       std::string failure = {}, std::string problem = {}) {
    FrameSourceFacts f;
    f.server = server;
    f.xwayland = xwayland;
    f.sessionActive = active;
    f.cardsFound = found;
    f.cardsReadable = readable;
    f.match = std::move(match);
    f.presentAvailable = present;
    f.vblankTimeKnown = known;
    f.failure = std::move(failure);
    f.cardProblem = std::move(problem);
    return f;
}

struct ChoiceCase {
    const char* name;
    FrameSourceFacts facts;
    Kind kind;
    const char* reason;
};

class FrameSourceChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FrameSourceChoiceTable, ChoosesTheSourceAndSaysWhy) {
    const ChoiceCase& c = GetParam();
    const FrameSourceChoice choice = chooseFrameSource(c.facts);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.reason, c.reason);
    // A row that expects drmVblank must carry a match, since it is dereferenced here.
    if (c.kind == Kind::drmVblank) {
        EXPECT_EQ(choice.card, c.facts.match->card);
        EXPECT_EQ(choice.crtcId, c.facts.match->crtcId);
    }
}

constexpr auto x11 = DisplayServerKind::x11;
constexpr auto wayland = DisplayServerKind::wayland;

// The rows also fix what wins. An inactive session or an earlier failure beats a matched card, and
// beats Present too. A known vblank time then turns the timer into timerOnGrid and changes the
// start of the reason, not its cause.
const ChoiceCase choiceCases[] = {
    {"WaylandWithAReadableMatchedCard", facts(wayland, false, true, 1, 1, dp1), Kind::drmVblank,
     "frame clock: vblank of card0 DP-1 at 59.95 Hz"},
    {"XorgPrefersTheCardToPresent", facts(x11, false, true, 1, 1, dp1, true), Kind::drmVblank,
     "frame clock: vblank of card0 DP-1 at 59.95 Hz"},
    {"NoLogindToAskStillUsesAReadableCard", facts(wayland, false, std::nullopt, 1, 1, dp1), Kind::drmVblank,
     "frame clock: vblank of card0 DP-1 at 59.95 Hz"},
    {"XorgWithoutAReadableCardUsesPresent", facts(x11, false, true, 1, 0, std::nullopt, true), Kind::x11Present,
     "frame clock: X11 Present"},
    {"XorgWithoutPresentTimes", facts(x11, false, true, 1, 0, std::nullopt, false), Kind::timer,
     "timer: the card cannot be read"},
    {"XwaylandNeverUsesPresent", facts(x11, true, true, 1, 0, std::nullopt, true), Kind::timer,
     "timer: the card cannot be read"},
    {"TheCardsProblemIsSaid", facts(wayland, false, true, 2, 0, std::nullopt, false, false, {}, "permission denied"),
     Kind::timer, "timer: the card cannot be read (permission denied)"},
    {"AnInactiveSessionOpensNoCard", facts(wayland, false, false, 1, 1, dp1), Kind::timer,
     "timer: the session is not active"},
    {"AnInactiveXorgSessionUsesNoPresent", facts(x11, false, false, 1, 0, std::nullopt, true), Kind::timer,
     "timer: the session is not active"},
    {"ARemoteSessionHasNoCard", facts(x11, false, true, 0, 0, std::nullopt), Kind::timer, "timer: no display card found"},
    {"AReadableCardThatShowsAnotherScreen", facts(wayland, false, true, 1, 1, std::nullopt), Kind::timer,
     "timer: no card shows this screen"},
    {"AKnownVblankPutsTheTimerOnItsGrid", facts(wayland, false, false, 1, 1, dp1, false, true), Kind::timerOnGrid,
     "timer on the vblank grid: the session is not active"},
    {"AFailedGlideFallsBackOntoTheGrid",
     facts(wayland, false, true, 1, 1, dp1, false, true, "no vblank within three refreshes"), Kind::timerOnGrid,
     "timer on the vblank grid: no vblank within three refreshes"},
    {"AVanishedCardWithoutAGrid", facts(x11, false, true, 1, 1, dp1, true, false, "the card went away"), Kind::timer,
     "timer: the card went away"},
};

// The row's name becomes part of the test's name, where GoogleTest does not accept spaces or
// punctuation such as hyphens.
INSTANTIATE_TEST_SUITE_P(Screens, FrameSourceChoiceTable, ::testing::ValuesIn(choiceCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Rates are rounded to two decimals and trailing zeros go: 143.856 gives 143.86, 74.9 does not
// become 74.90, and 60.0 loses its point as well.
TEST(FrameSourceChoice, WritesRatesAsPeopleReadThem) {
    EXPECT_EQ(hertzText(59.951), "59.95 Hz");
    EXPECT_EQ(hertzText(60.0), "60 Hz");
    EXPECT_EQ(hertzText(143.856), "143.86 Hz");
    EXPECT_EQ(hertzText(74.9), "74.9 Hz");
}

} // namespace
} // namespace rovelin
