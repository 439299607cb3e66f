/*
 * Checks how a display is found from a source's hint or a point, how the kind of session is told,
 * and how frames are timed where no vblank is to be had. The first tests call free functions with
 * made-up areas whose ids are 7 and 9. The later ones ask QtDisplays about the two offscreen
 * screens and so need the application that main() creates. The frame clock tests turn the main
 * loop, since frames arrive through it.
 */
#include "QtDisplays.h"
#include "ScreenConnectorMatch.h"

#include "DesktopSession.h"
#include "PreciseTimer.h"

#include "TestSupport.h"

#include <rovelin/ScrollFrameClock.h>

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <limits>
#include <set>

namespace rovelin {
namespace {

// The offscreen screens of PlatformTestMain: 1920x1080 at (0,0), 1280x1024 at (1920,0).
constexpr Rect left{0, 0, 1920, 1080};
// It is 56 pixels shorter than the left screen, so a point such as (2000, 1050) is below it and on
// no display.
constexpr Rect right{1920, 0, 1280, 1024};

// The name is tried first, then the centre of the bounds: 100x100 at (1920, 0) has its centre at
// (1970, 50), on display 9. When neither matches there is no answer here; falling back to the main
// screen is left to pointerLocation().
TEST(QtDisplays, ASourcesHintFindsItsDisplay) {
    const DisplayArea areas[] = {{7, left, "DP-1"}, {9, right, "HDMI-A-1"}};
    struct Case {
        const char* name;
        ScreenHint hint;
        std::optional<DisplayID> expected;
    };
    const Case cases[] = {
        {"by name", {"HDMI-A-1", std::nullopt}, 9},
        {"the name wins over bounds", {"DP-1", right}, 7},
        {"an unknown name falls back to bounds", {"eDP-2", right}, 9},
        {"bounds alone: their centre", {"", Rect{1920, 0, 100, 100}}, 9},
        {"bounds off every screen", {"", Rect{-500, -500, 100, 100}}, std::nullopt},
        {"an unknown name alone", {"eDP-2", std::nullopt}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayForHint(areas, c.hint), c.expected);
    }
}

// Areas include their left and top edges but not their right and bottom ones. So x = 1920 is on
// the right screen alone, and y = 1080 is already below the left one. A shared edge never has two
// owners.
TEST(QtDisplays, PointsFindTheirDisplay) {
    const DisplayArea areas[] = {{7, left, "left"}, {9, right, "right"}};
    struct Case {
        const char* name;
        Point point;
        std::optional<DisplayID> expected;
    };
    const Case cases[] = {
        {"inside the first", {100, 100}, 7},
        {"top-left corner belongs to it", {0, 0}, 7},
        {"the shared edge belongs to the right one", {1920, 500}, 9},
        {"just left of the edge", {1919.5, 500}, 7},
        {"below the shorter right screen", {2000, 1050}, std::nullopt},
        {"bottom edge belongs to no one", {100, 1080}, std::nullopt},
        {"left of everything", {-1, 10}, std::nullopt},
        {"not a number", {std::numeric_limits<double>::quiet_NaN(), 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayContainingPoint(areas, c.point), c.expected);
    }
    // With no areas at all the answer is none.
    EXPECT_EQ(displayContainingPoint({}, {0, 0}), std::nullopt);
}

// A usable rate is finite and above zero, and it is kept as it is: 59.94 is not rounded to 60.
// Anything else becomes 60, so an interval can be worked out from the result.
TEST(QtDisplays, UnusableRefreshRatesBecomeSixty) {
    EXPECT_EQ(usableRefreshRate(144), 144);
    EXPECT_EQ(usableRefreshRate(59.94), 59.94);
    EXPECT_EQ(usableRefreshRate(0), 60);
    EXPECT_EQ(usableRefreshRate(-1), 60);
    EXPECT_EQ(usableRefreshRate(std::numeric_limits<double>::quiet_NaN()), 60);
    EXPECT_EQ(usableRefreshRate(std::numeric_limits<double>::infinity()), 60);
}

// The platform's name is not enough: "xcb" gives the pointer in an X11 session but not when the
// second argument marks a Wayland session. The variant "wayland-egl" counts as Wayland too.
TEST(QtDisplays, SessionsThatGiveThePointer) {
    EXPECT_TRUE(sessionGivesPointer("xcb", false));
    EXPECT_TRUE(sessionGivesPointer("offscreen", false));
    EXPECT_FALSE(sessionGivesPointer("wayland", false));
    EXPECT_FALSE(sessionGivesPointer("wayland-egl", false));
    EXPECT_FALSE(sessionGivesPointer("xcb", true)) << "Xwayland sees the pointer only over its own windows";
}

// A session type of "wayland" decides by itself, even without a compositor's name. Otherwise a
// compositor's name means Wayland and a display means X11. The type "x11" does not help without a
// display to connect to.
TEST(QtDisplays, SessionKindFromTheEnvironment) {
    struct Case {
        const char* name;
        const char* type;
        const char* wayland;
        const char* display;
        SessionKind expected;
    };
    const Case cases[] = {
        {"X11 session", "x11", "", ":0", SessionKind::x11},
        {"Wayland session with Xwayland", "wayland", "wayland-0", ":0", SessionKind::wayland},
        {"Wayland by type alone", "wayland", "", ":1", SessionKind::wayland},
        {"no type, a compositor", "", "wayland-0", ":0", SessionKind::wayland},
        {"startx from a console", "tty", "", ":0", SessionKind::x11},
        {"X11 type without a display", "x11", "", "", SessionKind::none},
        {"nothing", "", "", "", SessionKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionKind(c.type, c.wayland, c.display), c.expected);
    }
}

TEST(QtDisplays, ScreensOfTheSession) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "fixtures/screens.json";
    QtDisplays displays;
    const std::span<const ScreenInfo> screens = displays.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_NE(screens[0].displayID, screens[1].displayID);
    // No screen may have the id 0.
    EXPECT_NE(screens[0].displayID, 0u);
    EXPECT_EQ(screens[0].maximumFramesPerSecond, 60);

    const DisplayID first = screens[0].displayID;
    const DisplayID second = screens[1].displayID;
    EXPECT_EQ(displays.mainDisplay(), first);
    ASSERT_TRUE(displays.mainScreen());
    EXPECT_EQ(displays.mainScreen()->displayID, first);
    EXPECT_EQ(displays.displayBounds(first), left);
    EXPECT_EQ(displays.displayBounds(second), right);
    // An id that belongs to no screen gives an empty rectangle, not an error.
    EXPECT_EQ(displays.displayBounds(12345), Rect{});
    EXPECT_EQ(displays.displayContaining({2500, 10}), second);
    // Within the right screen's width, but below its 1024 rows.
    EXPECT_EQ(displays.displayContaining({2500, 1050}), std::nullopt);

    // Ids stay with their screens, also for another instance.
    QtDisplays again;
    EXPECT_EQ(again.screens()[0].displayID, first);
    EXPECT_EQ(again.screens()[1].displayID, second);
    // The static lookup takes a QScreen and must agree with the ids the instances list; otherwise
    // a screen would have two identities.
    EXPECT_EQ(QtDisplays::displayID(QGuiApplication::screens()[1]), second);

    EXPECT_FALSE(displays.supportsDisplayLinks());
    EXPECT_TRUE(displays.isMainThread());
}

TEST(QtDisplays, OffscreenLinksNoScreenAndSaysSoForEach) {
    QtDisplays displays;
    const std::span<const ScreenInfo> screens = displays.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_FALSE(displays.supportsDisplayLink(screens[0]));
    EXPECT_EQ(displays.frameSource(screens[0].displayID), "timer: this desktop gives no vblank");
    const std::vector<std::string> lines = displays.frameSourceLines();
    ASSERT_EQ(lines.size(), 2u);
    // The list gives the same text as frameSource() and adds the screen's name, so that two
    // screens can be told apart.
    EXPECT_EQ(lines[1], "timer: this desktop gives no vblank (screen right)");
}

TEST(QtDisplays, TheIdentityQtGivesOfAScreen) {
    const ScreenIdentity id = QtDisplays::identityOf(QGuiApplication::screens()[1]);
    EXPECT_EQ(id.name, "right");
    EXPECT_EQ(id.widthPixels, 1280);
    EXPECT_EQ(id.heightPixels, 1024);
}

TEST(QtDisplays, PointerIsWhereQtSaysItIs) {
    QtDisplays displays;
    QCursor::setPos(2100, 300);
    ASSERT_TRUE(displays.pointerLocation());
    EXPECT_EQ(*displays.pointerLocation(), (Point{2100, 300}));
}

TEST(QtDisplays, OnWaylandThePointerIsOnTheScreenTheSourceNames) {
    const char* saved = std::getenv("XDG_SESSION_TYPE");
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    // The session is to be read while this object is constructed: the variable is put back right
    // after, before any question is asked, so that later tests see the real environment.
    QtDisplays displays;
    // A variable that was not set is removed again; leaving it empty would not be the same
    // environment.
    if (saved) ::setenv("XDG_SESSION_TYPE", keep.c_str(), 1);
    else ::unsetenv("XDG_SESSION_TYPE");

    std::optional<ScreenHint> hint;
    // The source reads the local hint by reference, so assigning a row's hint changes the next
    // answer without registering again.
    displays.setPointerScreenSource([&] { return hint; });
    struct Row {
        const char* name;
        std::optional<ScreenHint> hint;
        Point expected;
    };
    // The expected points are screen centres: the right one is at 1920 + 1280 / 2 = 2560 and 1024
    // / 2 = 512, the main one at (960, 540).
    const Row rows[] = {
        {"nothing said: the main screen's centre", std::nullopt, {960, 540}},
        {"the right screen by name", ScreenHint{"right", std::nullopt}, {2560, 512}},
        {"the right screen by bounds", ScreenHint{"", right}, {2560, 512}},
        {"an unknown screen: the main one", ScreenHint{"DP-9", std::nullopt}, {960, 540}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hint = row.hint;
        ASSERT_TRUE(displays.pointerLocation());
        EXPECT_EQ(*displays.pointerLocation(), row.expected);
        // The glide's clock then runs at the rate of that screen.
        EXPECT_EQ(displays.displayContaining(*displays.pointerLocation()),
                  row.expected.x > 1920 ? std::optional(displays.screens()[1].displayID)
                                        : std::optional(displays.screens()[0].displayID));
    }
}

TEST(QtDisplays, FrameClockRunsAsATimerAtTheScreensRate) {
    QtDisplays displays;
    ScrollFrameClock clock(displays);
    int frames = 0;
    clock.start({2500, 10}, [&] { ++frames; });
    EXPECT_EQ(clock.mode(), ScrollFrameClock::timerFallback);
    // Tracking goes by display, not by distance: the clock was started on the right screen, so a
    // point on the left one means it would have to be started anew.
    EXPECT_TRUE(clock.isTracking({2500, 10}));
    EXPECT_FALSE(clock.isTracking({10, 10}));
    ASSERT_TRUE(test::runLoopUntil([&] { return frames >= 3; }));

    clock.stop();
    const int atStop = frames;
    // At 60 frames a second, 40 ms would hold two more frames if the clock still ran.
    test::runLoopFor(40);
    EXPECT_EQ(frames, atStop);
}

TEST(QtDisplays, TimerStopsFromItsOwnFrame) {
    // The engine stops the clock from inside a frame when a glide ends.
    QtDisplays displays;
    ScrollFrameClock clock(displays);
    int frames = 0;
    clock.start({10, 10}, [&] {
        ++frames;
        // Here the clock is stopped while its own callback is on the stack. It must come through
        // that and deliver no second frame.
        clock.stop();
    });
    ASSERT_TRUE(test::runLoopUntil([&] { return frames == 1; }));
    test::runLoopFor(40);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(clock.mode(), ScrollFrameClock::stopped);
}

TEST(QtDisplays, DisplayLinkStandInIsATimerAtThePreferredRate) {
    QtDisplays displays;
    int frames = 0;
    auto link = displays.makeDisplayLink({1, 60}, {60, 120, 120}, [&] { ++frames; });
    // The link comes back through a base pointer; the cast shows that it is the repeating timer
    // and opens its schedule to the check.
    auto* timer = dynamic_cast<PreciseRepeatingTimer*>(link.get());
    ASSERT_TRUE(timer);
    ASSERT_TRUE(timer->schedule());
    // 1'000'000'000 / 120, rounded. The screen's own 60 would have given 16'666'667, so the
    // preferred rate is the one that counts.
    EXPECT_EQ(timer->schedule()->intervalNanoseconds, 8'333'333);
    ASSERT_TRUE(test::runLoopUntil([&] { return frames >= 1; }));
}

} // namespace
} // namespace rovelin
