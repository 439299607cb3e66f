// The recorder's seams pass the display-link questions through: which screen
// may be linked, which screen a frame timer is for, and what times its frames.

#include <rovelin/ScrollFrameClock.h>
#include <rovelin/SessionRecorder.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace rovelin {
namespace {

// Displays that link screen 1 and not screen 2.
class OneLinkableScreen final : public FrameClockPlatform {
public:
    // Screen 1 runs at 60 Hz and screen 2 at 144 Hz. They lie side by side and meet at x = 1000,
    // which displayContaining and displayBounds have to agree on.
    std::vector<ScreenInfo> screenList{{1, 60}, {2, 144}};
    // Keeps the screen passed with each frame timer request, so the test can see whether it
    // survived the way through the recorder.
    std::vector<std::optional<ScreenInfo>> timerScreens;
    int links = 0;

    std::optional<DisplayID> displayContaining(Point point) override { return point.x < 1000 ? 1 : 2; }
    DisplayID mainDisplay() override { return 1; }
    Rect displayBounds(DisplayID display) override {
        return display == 1 ? Rect{0, 0, 1000, 1000} : Rect{1000, 0, 1000, 1000};
    }
    std::span<const ScreenInfo> screens() override { return screenList; }
    std::optional<ScreenInfo> mainScreen() override { return screenList[0]; }
    bool supportsDisplayLinks() override { return true; }
    // The platform as a whole supports links, but this answer differs per screen, so a recorder
    // that passed on just the general answer would be caught.
    bool supportsDisplayLink(const ScreenInfo& screen) override { return screen.displayID == 1; }
    std::unique_ptr<ScheduledCallback> makeDisplayLink(const ScreenInfo&, FrameRateRange,
                                                       std::function<void()>) override {
        ++links;
        return std::make_unique<Nothing>();
    }
    std::unique_ptr<ScheduledCallback> makeRepeatingTimer(double, double, std::function<void()>) override {
        return std::make_unique<Nothing>();
    }
    std::unique_ptr<ScheduledCallback> makeFrameTimer(const std::optional<ScreenInfo>& screen, double, double,
                                                      std::function<void()>) override {
        timerScreens.push_back(screen);
        return std::make_unique<Nothing>();
    }
    std::string frameSource(DisplayID display) override {
        return display == 1 ? "frame clock: vblank of card0 DP-1 at 60.00 Hz" : "timer: the card cannot be read";
    }
    bool isMainThread() override { return true; }

private:
    // Stands for a link or timer that never fires: the test asks what was requested, not what a
    // frame does.
    struct Nothing final : ScheduledCallback {
        void invalidate() override {}
    };
};

TEST(RecordingSeams, PassTheDisplayLinkQuestionsThrough) {
    sim::SimulatedPlatform sim;
    OneLinkableScreen displays;
    SessionRecorder recorder(EnginePlatform{sim.events, sim.workspace, sim.loop, displays, sim.loop});
    // The clock gets the recorder's displays rather than the fake itself, so its questions reach
    // the fake through the recorder.
    ScrollFrameClock clock(recorder.platform().displays);

    EXPECT_EQ(clock.source(), "") << "stopped: nothing times frames";
    clock.start(Point{100, 100}, [] {});
    EXPECT_EQ(clock.mode(), "displayLink");
    EXPECT_EQ(displays.links, 1);
    EXPECT_EQ(clock.source(), "frame clock: vblank of card0 DP-1 at 60.00 Hz");

    // x = 1500 lies on screen 2, which refuses a link, so the running clock has to change over to
    // a timer.
    clock.start(Point{1500, 100}, [] {});
    EXPECT_EQ(clock.mode(), "timerFallback");
    ASSERT_EQ(displays.timerScreens.size(), 1u);
    ASSERT_TRUE(displays.timerScreens[0]);
    // A timer made without its screen, or with the main one, would fail here.
    EXPECT_EQ(displays.timerScreens[0]->displayID, 2u);
    EXPECT_EQ(clock.source(), "timer: the card cannot be read");
}

} // namespace
} // namespace rovelin
