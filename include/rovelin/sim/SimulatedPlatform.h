#pragma once

// A simulated platform in virtual time: a run loop and uptime clock, scripted
// displays, a scripted tap and workspace, and a recorder of posted events.
// Used by the tests and by rovelin-replay. Single-threaded.

#include <rovelin/Platform.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rovelin::sim {

// Virtual run loop and uptime clock. Time is a double in seconds from 0. A
// repeating callback created at s with interval i fires at s + k × i.
class VirtualRunLoop final : public RunLoop, public Clock {
public:
    VirtualRunLoop();

    double uptimeSeconds() override { return now_; }
    void callAfter(double seconds, std::function<void()> action) override;
    bool isMainThread() override { return std::this_thread::get_id() == mainThread_; }

    // A repeating callback; the handle cancels it.
    std::unique_ptr<ScheduledCallback> repeat(double intervalSeconds, std::function<void()> action);

    double now() const { return now_; }
    // Fires, in time order, everything due strictly before `t`, then sets the clock to `t`.
    void runBefore(double t);
    // Fires everything due at or before `t`, then sets the clock to `t`.
    void runThrough(double t);
    // Fires the next due callback; false when none is scheduled.
    bool runNext();
    bool hasScheduled() const;
    std::optional<double> nextDue() const;
    // Delayed one-shot calls still waiting (repeating callbacks not counted).
    std::size_t pendingCalls() const;

private:
    struct Item {
        std::uint64_t id = 0;
        double start = 0;
        double interval = 0; // 0 for a one-shot call
        std::uint64_t count = 0;
        double due = 0;
        // Shared so that firing a repeating callback copies no closure.
        std::shared_ptr<std::function<void()>> action;
    };
    class Handle;
    void cancel(std::uint64_t id);
    std::vector<Item>::iterator earliest();
    void fire(std::vector<Item>::iterator it);

    double now_ = 0;
    std::uint64_t nextID_ = 1;
    std::vector<Item> items_;
    std::thread::id mainThread_;
};

struct SimulatedDisplay {
    DisplayID id = 1;
    Rect bounds{0, 0, 1920, 1080};
    double framesPerSecond = 60;
    // False: no screen object is found for this display.
    bool hasScreen = true;
};

// Scripted displays and screens; the first display is the main one.
class ScriptedDisplays final : public FrameClockPlatform {
public:
    explicit ScriptedDisplays(VirtualRunLoop& loop);

    void setDisplays(std::vector<SimulatedDisplay> displays);
    const std::vector<SimulatedDisplay>& displays() const { return displays_; }
    bool displayLinks = false;

    std::optional<DisplayID> displayContaining(Point point) override;
    DisplayID mainDisplay() override;
    Rect displayBounds(DisplayID display) override;
    std::span<const ScreenInfo> screens() override { return screens_; }
    std::optional<ScreenInfo> mainScreen() override;
    bool supportsDisplayLinks() override { return displayLinks; }
    std::unique_ptr<ScheduledCallback> makeDisplayLink(const ScreenInfo& screen, FrameRateRange range,
                                                       std::function<void()> frame) override;
    std::unique_ptr<ScheduledCallback> makeRepeatingTimer(double intervalSeconds, double toleranceSeconds,
                                                          std::function<void()> action) override;
    bool isMainThread() override { return loop_.isMainThread(); }

    // What was made, most recent last.
    struct Made {
        bool displayLink = false;
        double intervalSeconds = 0;
        FrameRateRange range;
        DisplayID screen = 0;
    };
    std::vector<Made> made;
    // False: nothing is added to `made` (a long replay keeps no history).
    bool keepMade = true;
    // True: links and timers made from now on never fire by themselves, only
    // through fireFrame() (the ticks of a recorded session).
    bool manualFrames = false;
    // Calls the newest live link or timer made with manualFrames; false when none is live.
    bool fireFrame();

private:
    class ManualHandle;
    std::unique_ptr<ScheduledCallback> makeManual(std::function<void()> action);

    VirtualRunLoop& loop_;
    std::vector<SimulatedDisplay> displays_;
    std::vector<ScreenInfo> screens_;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> manual_;
    std::uint64_t nextManual_ = 1;
};

class ScriptedTap;

// A scripted tap and a recorder of posted events.
class ScriptedEvents final : public EventServices {
public:
    explicit ScriptedEvents(VirtualRunLoop& loop) : loop_(loop) {}

    bool trusted = true;
    bool postAccess = true;
    bool tapCreationFails = false;
    bool attachFails = false;
    // Where the pointer is; nothing makes pointerLocation() fail.
    std::optional<Point> pointer = Point{960, 540};

    bool isTrusted() override { return trusted; }
    bool canPostEvents() override { return postAccess; }
    std::unique_ptr<EventTap> createTap(std::uint64_t eventMask, TapClient* client) override;
    void post(const ScrollEvent& event) override;
    void glideEnded() override {
        ++glidesEnded;
        lastGlideEnded = loop_.now();
    }
    std::optional<Point> pointerLocation() override { return pointer; }

    // Sends an event through the tap. Without a live, enabled tap, or for a
    // type outside its mask, the event passes. A tap-disabled notice first
    // disables the tap, then reaches the client.
    TapVerdict deliver(EventType type, const ScrollEvent& event);

    struct Posted {
        double time = 0;
        ScrollEvent event;
    };
    std::vector<Posted> posted;
    // How often the engine said that a glide ended, and when last (virtual
    // seconds); counted, not kept, so that long runs stay flat in memory.
    std::uint64_t glidesEnded = 0;
    double lastGlideEnded = 0;
    std::function<void(const Posted&)> onPost;
    // False: posted events go to onPost only and `posted` stays empty.
    bool keepPosted = true;

    // Taps created so far, and the live one (attached and not invalidated).
    int tapsCreated = 0;
    ScriptedTap* liveTap() const { return live_; }

private:
    friend class ScriptedTap;
    VirtualRunLoop& loop_;
    ScriptedTap* live_ = nullptr;
};

class ScriptedTap final : public EventTap {
public:
    ScriptedTap(ScriptedEvents& owner, std::uint64_t mask, TapClient* client);
    ~ScriptedTap() override;
    bool attach() override;
    void setEnabled(bool enabled) override { enabled_ = enabled && !invalidated_; }
    bool isEnabled() const override { return enabled_; }
    void invalidate() override;

    bool attached() const { return attached_; }
    bool invalidated() const { return invalidated_; }
    std::uint64_t mask() const { return mask_; }
    TapClient* client() const { return client_; }
    // The system disables the tap (timeout or user input).
    void disableBySystem() { enabled_ = false; }

private:
    ScriptedEvents& owner_;
    std::uint64_t mask_;
    TapClient* client_;
    bool attached_ = false;
    bool enabled_ = false;
    bool invalidated_ = false;
};

// A scripted workspace: the frontmost application and its notices.
class ScriptedWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmost;

    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    void addObserver(WorkspaceObserver* observer) override;
    void removeObserver(WorkspaceObserver* observer) override;

    // Another application comes to the front (nothing: none the session can tell).
    void activate(std::optional<RunningApplication> app);
    void sleep() { interrupt(); }
    void sessionResign() { interrupt(); }
    void screensChanged() { interrupt(); }
    std::size_t observerCount() const { return observers_.size(); }

private:
    void interrupt();
    std::vector<WorkspaceObserver*> observers_;
};

// The whole simulated platform.
struct SimulatedPlatform {
    VirtualRunLoop loop;
    ScriptedDisplays displays{loop};
    ScriptedEvents events{loop};
    ScriptedWorkspace workspace;

    EnginePlatform platform() { return EnginePlatform{events, workspace, loop, displays, loop}; }
};

// A wheel event as a notched mouse makes it: `lines` on an axis (1 vertical,
// 2 horizontal), discrete, at `location`.
ScrollEvent wheelEvent(std::int64_t verticalLines, std::int64_t horizontalLines = 0, EventFlags flags = 0,
                       Point location = {960, 540});

} // namespace rovelin::sim
