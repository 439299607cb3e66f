#pragma once

#include <rovelin/FrameClockPlatform.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace rovelin {

// Calls a handler once per refresh of the display under the pointer: through
// a display link where the platform has one for the screen, else through a
// repeating timer at the screen's rate. Main thread only; calls from any other
// thread abort.
class ScrollFrameClock {
public:
    static constexpr std::string_view stopped = "stopped";
    static constexpr std::string_view displayLink = "displayLink";
    static constexpr std::string_view timerFallback = "timerFallback";

    // Rate of the fallback timer when the screen's own rate is not known, in Hz.
    static constexpr double fallbackFramesPerSecond = 60;
    static constexpr double timerToleranceSeconds = 0.0005;

    explicit ScrollFrameClock(FrameClockPlatform& platform);
    ~ScrollFrameClock();
    ScrollFrameClock(const ScrollFrameClock&) = delete;
    ScrollFrameClock& operator=(const ScrollFrameClock&) = delete;

    // Starts on the display under `point`, or keeps running (with the earlier
    // handler) if that display is already served.
    void start(Point point, std::function<void()> handler);
    void stop();

    bool isRunning() const { return invalidate_ != nullptr; }
    bool isTracking(Point point) const;
    std::string_view mode() const { return mode_; }
    // What times the tracked display's frames, in the platform's words;
    // empty when stopped or not said.
    std::string source() const;

    // The display link rates for a screen of `maximumFramesPerSecond`.
    static FrameRateRange displayLinkRange(double maximumFramesPerSecond);

private:
    // Holds the handler; timers see it only weakly, so a tick that outlives
    // its clock does nothing.
    struct Target {
        std::function<void()> handler;
        void frame() const { handler(); }
    };

    void requireMainThread() const;

    FrameClockPlatform& platform_;
    std::unique_ptr<ScheduledCallback> invalidate_;
    std::shared_ptr<Target> target_;
    std::optional<DisplayID> displayID_;
    std::optional<Rect> displayBounds_;
    std::string_view mode_ = stopped;
};

} // namespace rovelin
