/*
 * Runs the scroll frame clock against a scripted platform, without real displays or timers.
 * Starting the clock makes it ask the platform for a display link or a timer; the fake records
 * each of these with its callback, and the tests fire them through tick(). The handle given to the
 * clock and the platform's record share one object, so a test can still see how a source ended
 * after the clock has let go of it. The platform is declared before the clock in each test and
 * therefore outlives it.
 */
#include <rovelin/ScrollFrameClock.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rovelin {
namespace {

// Scripted displays and screens; records every display link and timer the
// clock makes and lets the test fire them.
class FakePlatform final : public FrameClockPlatform {
public:
    // Used for finding the display under a point and its bounds. The refresh rates come separately
    // from screenList, so a test can have a display for which no screen is listed.
    struct Display {
        DisplayID id;
        Rect bounds;
    };
    // The record of one link or timer. It is shared between the made list and the handle, and so
    // survives the handle's destruction.
    struct Made {
        bool isLink = false;
        std::optional<ScreenInfo> screen; // links only
        FrameRateRange range;             // links only
        double intervalSeconds = 0;       // timers only
        double toleranceSeconds = 0;      // timers only
        std::function<void()> action;
        // A count rather than a flag, so that tests can tell a source invalidated once from one
        // invalidated twice.
        int invalidations = 0;
        bool destroyed = false;
        // Either way of ending a source counts: an explicit invalidate() or dropping the handle.
        bool live() const { return invalidations == 0 && !destroyed; }
    };

    std::vector<Display> displays;
    DisplayID mainDisplayID = 1;
    std::vector<ScreenInfo> screenList;
    std::optional<ScreenInfo> mainScreenInfo;
    // The switch for the whole platform. Single screens are ruled out through unlinkable instead.
    bool displayLinks = true;
    bool lookupFails = false; // the display-under-point query errs
    std::thread::id mainThread = std::this_thread::get_id();

    // In order of creation and never shortened, so made[0] remains the first source even after it
    // has been stopped.
    std::vector<std::shared_ptr<Made>> made;

    // An empty result has two causes, a failed query and a point outside every display.
    // ChoiceOfDisplay expects the main display in both cases.
    std::optional<DisplayID> displayContaining(Point point) override {
        if (lookupFails) return std::nullopt;
        for (const Display& d : displays) {
            if (d.bounds.contains(point)) return d.id;
        }
        return std::nullopt;
    }
    DisplayID mainDisplay() override { return mainDisplayID; }
    Rect displayBounds(DisplayID display) override {
        for (const Display& d : displays) {
            if (d.id == display) return d.bounds;
        }
        return {};
    }
    std::span<const ScreenInfo> screens() override { return screenList; }
    std::optional<ScreenInfo> mainScreen() override { return mainScreenInfo; }
    bool supportsDisplayLinks() override { return displayLinks; }
    // Screens whose refresh the platform cannot follow, though it has links.
    std::vector<DisplayID> unlinkable;
    // Both conditions must hold: with displayLinks off no screen can be linked, whatever
    // unlinkable contains.
    bool supportsDisplayLink(const ScreenInfo& screen) override {
        return displayLinks && std::find(unlinkable.begin(), unlinkable.end(), screen.displayID) == unlinkable.end();
    }
    // The screen each frame timer was made for.
    std::vector<std::optional<ScreenInfo>> timerScreens;
    std::unique_ptr<ScheduledCallback> makeFrameTimer(const std::optional<ScreenInfo>& screen, double intervalSeconds,
                                                      double toleranceSeconds, std::function<void()> action) override {
        // Noted here because the shared timer function below takes no screen. Each frame timer
        // therefore adds one entry to timerScreens and one to made.
        timerScreens.push_back(screen);
        return makeRepeatingTimer(intervalSeconds, toleranceSeconds, std::move(action));
    }

    std::unique_ptr<ScheduledCallback> makeDisplayLink(const ScreenInfo& screen, FrameRateRange range,
                                                       std::function<void()> frame) override {
        auto m = std::make_shared<Made>();
        m->isLink = true;
        m->screen = screen;
        m->range = range;
        m->action = std::move(frame);
        made.push_back(m);
        return std::make_unique<Handle>(m);
    }
    std::unique_ptr<ScheduledCallback> makeRepeatingTimer(double intervalSeconds, double toleranceSeconds,
                                                          std::function<void()> action) override {
        // isLink stays false and screen stays empty, which is how the tests recognise a timer.
        auto m = std::make_shared<Made>();
        m->intervalSeconds = intervalSeconds;
        m->toleranceSeconds = toleranceSeconds;
        m->action = std::move(action);
        made.push_back(m);
        return std::make_unique<Handle>(m);
    }
    // The main thread is the one that constructed this platform, so a call from any other thread
    // counts as off it.
    bool isMainThread() override { return std::this_thread::get_id() == mainThread; }

    // One refresh: every live link and timer calls back.
    void tick() {
        // Works on a copy because a callback may start the clock again, which appends to made and
        // could invalidate the iterators. A source made during a tick first fires on the next one.
        const auto snapshot = made;
        for (const auto& m : snapshot) {
            // Checked just before each call, so a source stopped by an earlier callback of the
            // same tick is skipped.
            if (m->live()) m->action();
        }
    }

    std::size_t liveCount() const {
        std::size_t n = 0;
        for (const auto& m : made) n += m->live();
        return n;
    }

private:
    struct Handle final : ScheduledCallback {
        explicit Handle(std::shared_ptr<Made> m) : made(std::move(m)) {}
        // Recorded apart from invalidate(), so a test can require both: that the clock invalidated
        // its source and that it released the handle.
        ~Handle() override { made->destroyed = true; }
        void invalidate() override { ++made->invalidations; }
        std::shared_ptr<Made> made;
    };
};

// Two displays side by side: 1 (main, 60 Hz) and 2 (to its right, 120 Hz).
void twoDisplays(FakePlatform& p) {
    // The displays share the edge x = 1920, where the first ends and the second begins. The tests
    // on bounds and corners rely on this.
    p.displays = {{1, Rect{0, 0, 1920, 1080}}, {2, Rect{1920, 0, 2560, 1440}}};
    p.mainDisplayID = 1;
    p.screenList = {{1, 60}, {2, 120}};
    p.mainScreenInfo = ScreenInfo{1, 60};
}

// With the bounds above, x = 2000 falls in the second display's span of 1920 to 4480, and the last
// point lies to the left of and above both.
constexpr Point onMain{100, 100};
constexpr Point onSecond{2000, 100};
constexpr Point nowhere{-5000, -5000};

TEST(ScrollFrameClock, NewClockIsStopped) {
    FakePlatform platform;
    twoDisplays(platform);
    const ScrollFrameClock clock(platform);
    EXPECT_EQ(clock.mode(), "stopped");
    EXPECT_FALSE(clock.isRunning());
    // Even points that lie on a display are not tracked before the first start.
    for (Point p : {onMain, onSecond, nowhere, Point{}}) EXPECT_FALSE(clock.isTracking(p));
    EXPECT_TRUE(platform.made.empty());
}

TEST(ScrollFrameClock, ModeAndRate) {
    struct Row {
        const char* name;
        bool displayLinks;
        std::vector<ScreenInfo> screens; // display 1 is under the point
        std::optional<ScreenInfo> mainScreen;
        std::string_view mode;
        // Compared only in rows that expect a display link. The rows show a rate below 30 raised
        // to 30, then a range whose first number is the rate or 60, whichever is lower: 24 gives
        // {30, 30, 30}, 60 gives {60, 60, 60} and 144 gives {60, 144, 144}.
        FrameRateRange range;        // display link
        // Compared only in the timer rows, where the same floor turns 24 into 30 and a missing
        // screen gives 60. The 0 in the link rows is a filler.
        double timerFramesPerSecond; // timer
        // Differs from 1 only in the row where the main screen, 7, stands in for a display that
        // has no screen of its own.
        DisplayID linkedScreen = 1;
    };
    const Row rows[] = {
        {"120 Hz screen with links", true, {{1, 120}}, ScreenInfo{1, 120}, "displayLink", {60, 120, 120}, 0},
        {"60 Hz screen with links", true, {{1, 60}}, ScreenInfo{1, 60}, "displayLink", {60, 60, 60}, 0},
        {"24 Hz screen with links", true, {{1, 24}}, ScreenInfo{1, 24}, "displayLink", {30, 30, 30}, 0},
        {"90 Hz screen with links", true, {{1, 90}}, ScreenInfo{1, 90}, "displayLink", {60, 90, 90}, 0},
        {"the matching screen, not the first or main one",
         true,
         {{7, 240}, {1, 144}},
         ScreenInfo{7, 240},
         "displayLink",
         {60, 144, 144},
         0},
        {"no matching screen: the main screen", true, {{7, 75}}, ScreenInfo{7, 75}, "displayLink", {60, 75, 75}, 0, 7},
        {"links but no screen object", true, {}, std::nullopt, "timerFallback", {}, 60},
        {"no links, 120 Hz screen", false, {{1, 120}}, ScreenInfo{1, 120}, "timerFallback", {}, 120},
        {"no links, 24 Hz screen", false, {{1, 24}}, ScreenInfo{1, 24}, "timerFallback", {}, 30},
        {"no links, main screen stands in", false, {{7, 144}}, ScreenInfo{7, 144}, "timerFallback", {}, 144},
        {"no links, no screen object", false, {}, std::nullopt, "timerFallback", {}, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePlatform platform;
        platform.displays = {{1, Rect{0, 0, 1920, 1080}}};
        platform.displayLinks = row.displayLinks;
        platform.screenList = row.screens;
        platform.mainScreenInfo = row.mainScreen;
        ScrollFrameClock clock(platform);
        int calls = 0;
        clock.start(onMain, [&] { ++calls; });

        EXPECT_EQ(clock.mode(), row.mode);
        EXPECT_TRUE(clock.isRunning());
        // One start makes exactly one source, never a link with a timer beside it.
        ASSERT_EQ(platform.made.size(), 1u);
        const FakePlatform::Made& made = *platform.made[0];
        if (row.mode == "displayLink") {
            EXPECT_TRUE(made.isLink);
            EXPECT_EQ(made.range, row.range);
            ASSERT_TRUE(made.screen.has_value());
            EXPECT_EQ(made.screen->displayID, row.linkedScreen);
        } else {
            EXPECT_FALSE(made.isLink);
            // The interval is the inverse of the rate, so the 24 Hz row expects 1/30 of a second.
            EXPECT_DOUBLE_EQ(made.intervalSeconds, 1 / row.timerFramesPerSecond);
            EXPECT_EQ(made.toleranceSeconds, 0.0005);
        }
        platform.tick();
        platform.tick();
        // One call for each tick. A handler also called by start() itself would bring this to 3.
        EXPECT_EQ(calls, 2);
    }
}

TEST(ScrollFrameClock, AScreenWhoseRefreshCannotBeFollowedGetsATimerAtItsRate) {
    FakePlatform platform;
    twoDisplays(platform);
    // Links stay enabled for the platform as a whole; only the 120 Hz screen is excluded, so the
    // choice has to be made per screen.
    platform.unlinkable = {2};
    ScrollFrameClock clock(platform);
    clock.start(onSecond, [] {});
    EXPECT_EQ(clock.mode(), "timerFallback");
    ASSERT_EQ(platform.made.size(), 1u);
    EXPECT_FALSE(platform.made[0]->isLink);
    EXPECT_DOUBLE_EQ(platform.made[0]->intervalSeconds, 1 / 120.0);
    ASSERT_EQ(platform.timerScreens.size(), 1u);
    // The screen is handed over although no link could be made for it, so the platform still knows
    // which display the timer serves.
    ASSERT_TRUE(platform.timerScreens[0]);
    EXPECT_EQ(platform.timerScreens[0]->displayID, 2u);

    // The other screen still links.
    clock.start(onMain, [] {});
    // The change of display makes a second source, which is why the last record is examined and
    // not the first.
    EXPECT_EQ(clock.mode(), "displayLink");
    EXPECT_TRUE(platform.made.back()->isLink);
}

TEST(ScrollFrameClock, ATimerWithoutAScreenObjectIsToldSo) {
    FakePlatform platform;
    // The point is on a known display, but neither the screen list nor the main screen is filled
    // in, so there is no screen to pass on.
    platform.displays = {{1, Rect{0, 0, 1920, 1080}}};
    ScrollFrameClock clock(platform);
    clock.start(onMain, [] {});
    EXPECT_EQ(clock.mode(), "timerFallback");
    ASSERT_EQ(platform.timerScreens.size(), 1u);
    EXPECT_FALSE(platform.timerScreens[0]);
}

TEST(ScrollFrameClock, ChoiceOfDisplay) {
    struct Row {
        const char* name;
        Point point;
        bool lookupFails;
        DisplayID display;
    };
    const Row rows[] = {
        {"on the main display", onMain, false, 1},
        {"on the second display", onSecond, false, 2},
        {"outside every display: the main one", nowhere, false, 1},
        {"the look-up fails: the main one", onSecond, true, 1},
        {"top-left corner belongs to the display", Point{1920, 0}, false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePlatform platform;
        twoDisplays(platform);
        platform.lookupFails = row.lookupFails;
        ScrollFrameClock clock(platform);
        clock.start(row.point, [] {});
        ASSERT_EQ(platform.made.size(), 1u);
        // Only links store a screen in their record. This works because twoDisplays leaves links
        // enabled.
        ASSERT_TRUE(platform.made[0]->screen.has_value());
        EXPECT_EQ(platform.made[0]->screen->displayID, row.display);
        // It tracks exactly the bounds of the display it runs on.
        const Point inside = row.display == 1 ? onMain : onSecond;
        const Point other = row.display == 1 ? onSecond : onMain;
        EXPECT_TRUE(clock.isTracking(inside));
        // When the look-up fails the clock was started with onSecond but runs on display 1, so the
        // very point it was started with is not tracked.
        EXPECT_FALSE(clock.isTracking(other));
        EXPECT_FALSE(clock.isTracking(nowhere));
    }
}

TEST(ScrollFrameClock, TrackingUsesHalfOpenBounds) {
    FakePlatform platform;
    twoDisplays(platform);
    ScrollFrameClock clock(platform);
    clock.start(onMain, [] {});
    struct Row {
        const char* name;
        Point point;
        bool tracked;
    };
    // The left and top edges belong to the display, the right and bottom ones do not. On a display
    // 1920 wide, 1919.5 is inside and 1920 is already the neighbour's first column, so no point is
    // tracked on both.
    const Row rows[] = {
        {"origin", Point{0, 0}, true},
        {"just inside the right edge", Point{1919.5, 1079.5}, true},
        {"the right edge", Point{1920, 10}, false},
        {"the bottom edge", Point{10, 1080}, false},
        {"left of the display", Point{-0.5, 10}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(clock.isTracking(row.point), row.tracked);
    }
}

TEST(ScrollFrameClock, SecondStartOnTheSameDisplayKeepsTheFirstHandler) {
    struct Row {
        const char* name;
        Point first;
        Point second;
    };
    // Each second point leads to the display already in use. In the last row isTracking(nowhere)
    // is false, yet the point falls back to the main display, which is the running one. A restart
    // decided by isTracking() alone would therefore be wrong here.
    const Row rows[] = {
        {"another point of the tracked display", onSecond, Point{3000, 900}},
        {"outside every display, twice", nowhere, Point{9000, 9000}},
        {"outside every display while on the main one", onMain, nowhere},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePlatform platform;
        twoDisplays(platform);
        ScrollFrameClock clock(platform);
        int first = 0;
        int second = 0;
        clock.start(row.first, [&] { ++first; });
        const std::string_view mode = clock.mode();
        clock.start(row.second, [&] { ++second; });
        EXPECT_EQ(platform.made.size(), 1u) << "nothing new is made";
        EXPECT_EQ(platform.liveCount(), 1u);
        EXPECT_EQ(clock.mode(), mode);
        platform.tick();
        EXPECT_EQ(first, 1);
        // The second handler is dropped; it neither replaces the first nor runs beside it.
        EXPECT_EQ(second, 0);
    }
}

TEST(ScrollFrameClock, StartOnAnotherDisplayRestartsThere) {
    FakePlatform platform;
    twoDisplays(platform);
    // With timers, the rate of each source can be read directly from its interval.
    platform.displayLinks = false;
    ScrollFrameClock clock(platform);
    int first = 0;
    int second = 0;
    clock.start(onMain, [&] { ++first; });
    clock.start(onSecond, [&] { ++second; });
    ASSERT_EQ(platform.made.size(), 2u);
    // The old record stays in the list, but the clock must have ended it; otherwise one tick would
    // drive both handlers.
    EXPECT_FALSE(platform.made[0]->live()) << "the first timer is gone";
    EXPECT_TRUE(platform.made[1]->live());
    EXPECT_DOUBLE_EQ(platform.made[1]->intervalSeconds, 1.0 / 120) << "at the new display's rate";
    EXPECT_TRUE(clock.isTracking(onSecond));
    EXPECT_FALSE(clock.isTracking(onMain));
    platform.tick();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(ScrollFrameClock, StopEndsTheCallbacks) {
    for (bool links : {true, false}) {
        SCOPED_TRACE(links ? "display link" : "timer");
        FakePlatform platform;
        twoDisplays(platform);
        platform.displayLinks = links;
        ScrollFrameClock clock(platform);
        int calls = 0;
        clock.start(onMain, [&] { ++calls; });
        platform.tick();
        clock.stop();
        EXPECT_EQ(clock.mode(), "stopped");
        EXPECT_FALSE(clock.isRunning());
        EXPECT_FALSE(clock.isTracking(onMain));
        // Exactly one invalidation here, and still one after the second stop() below, so a stopped
        // clock must not touch its old source again.
        EXPECT_EQ(platform.made[0]->invalidations, 1);
        EXPECT_EQ(platform.liveCount(), 0u);
        // tick() skips ended sources, so this shows that the stop reached the platform. A callback
        // that arrives late all the same is covered by TimerTickAfterTheTargetIsGoneDoesNothing.
        platform.tick();
        EXPECT_EQ(calls, 1);

        clock.stop(); // stopping a stopped clock changes nothing
        EXPECT_EQ(clock.mode(), "stopped");
        EXPECT_EQ(platform.made[0]->invalidations, 1);

        // And it starts again, on the same display, with a new handler.
        int again = 0;
        clock.start(onMain, [&] { ++again; });
        platform.tick();
        EXPECT_EQ(again, 1);
        // The first handler stays silent after the restart, so the new start did not bring it
        // back.
        EXPECT_EQ(calls, 1);
    }
}

TEST(ScrollFrameClock, HandlerMayStopTheClock) {
    for (bool links : {true, false}) {
        SCOPED_TRACE(links ? "display link" : "timer");
        FakePlatform platform;
        twoDisplays(platform);
        platform.displayLinks = links;
        ScrollFrameClock clock(platform);
        int calls = 0;
        // The engine stops the clock from its own frame when the glide is over.
        clock.start(onMain, [&] {
            ++calls;
            // Ends the source while its own callback is still running, so the clock must not need
            // that source once the handler returns. The second tick then has to find nothing live.
            clock.stop();
        });
        platform.tick();
        platform.tick();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(clock.isRunning());
    }
}

TEST(ScrollFrameClock, TimerTickAfterTheTargetIsGoneDoesNothing) {
    FakePlatform platform;
    twoDisplays(platform);
    platform.displayLinks = false;
    ScrollFrameClock clock(platform);
    int calls = 0;
    clock.start(onMain, [&] { ++calls; });
    // Copied before the stop so that it can be called directly, past the live() check in tick().
    // The callback itself must then notice that its target is gone.
    const std::function<void()> action = platform.made[0]->action;
    clock.stop();
    // A tick already on its way when the timer was invalidated.
    action();
    EXPECT_EQ(calls, 0);
}

TEST(ScrollFrameClock, DestroyingTheClockStopsIt) {
    for (bool links : {true, false}) {
        SCOPED_TRACE(links ? "display link" : "timer");
        FakePlatform platform;
        twoDisplays(platform);
        platform.displayLinks = links;
        int calls = 0;
        // Declared outside the inner scope so that the callback can still be called once the clock
        // has been destroyed.
        std::function<void()> action;
        {
            ScrollFrameClock clock(platform);
            clock.start(onMain, [&] { ++calls; });
            action = platform.made[0]->action;
        }
        // Destruction has to do what stop() does, with one invalidation, and also release the
        // handle.
        EXPECT_EQ(platform.made[0]->invalidations, 1);
        EXPECT_TRUE(platform.made[0]->destroyed);
        platform.tick();
        EXPECT_EQ(calls, 0);
        // Only the timer's callback is replayed after the clock is gone; for links the test goes
        // no further than the tick above.
        if (!links) {
            action(); // a late timer tick finds no target
            EXPECT_EQ(calls, 0);
        }
    }
}

TEST(ScrollFrameClockDeathTest, OffTheMainThreadAborts) {
    // In this style the child process runs the test binary anew instead of continuing from a plain
    // fork, which suits statements that start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakePlatform platform;
    twoDisplays(platform);
    ScrollFrameClock clock(platform);
    // Joining keeps the call inside the statement being tested. A thread left unjoined would end
    // the program from its own destructor, and the expected message might never appear.
    auto offMain = [](auto call) {
        std::thread thread(call);
        thread.join();
    };
    // The text is matched against what the child writes to its error output. Each statement runs
    // in the child only, so the clock in this process is still stopped when it is started below.
    EXPECT_DEATH(offMain([&] { clock.start(onMain, [] {}); }), "off the main thread");
    EXPECT_DEATH(offMain([&] { clock.stop(); }), "off the main thread");
    EXPECT_DEATH(offMain([&] { (void)clock.isTracking(onMain); }), "off the main thread");
    // On the main thread all is well.
    clock.start(onMain, [] {});
    EXPECT_TRUE(clock.isRunning());
}

} // namespace
} // namespace rovelin
