#pragma once

#include <rovelin/Geometry.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace rovelin {

using DisplayID = std::uint32_t;

// A screen object: the display it shows and its fastest refresh.
struct ScreenInfo {
    DisplayID displayID = 0;
    double maximumFramesPerSecond = 60;
};

// Preferred frame-rate range of a display link, in frames per second.
struct FrameRateRange {
    double minimum = 0;
    double maximum = 0;
    double preferred = 0;
    friend bool operator==(const FrameRateRange&, const FrameRateRange&) = default;
};

// A scheduled display link or timer. Invalidating stops its callbacks for
// good; destroying an unscheduled one invalidates it too.
class ScheduledCallback {
public:
    virtual ~ScheduledCallback() = default;
    virtual void invalidate() = 0;
};

// What the frame clock needs of the displays, screens and run loop.
class FrameClockPlatform {
public:
    virtual ~FrameClockPlatform() = default;

    // At most one display containing the point, or nothing.
    virtual std::optional<DisplayID> displayContaining(Point point) = 0;
    virtual DisplayID mainDisplay() = 0;
    virtual Rect displayBounds(DisplayID display) = 0;

    virtual std::span<const ScreenInfo> screens() = 0;
    virtual std::optional<ScreenInfo> mainScreen() = 0;

    // Whether a per-screen display link can be made at all.
    virtual bool supportsDisplayLinks() = 0;
    // A display link for the screen, scheduled on the main loop, calling
    // `frame` once per refresh until invalidated.
    virtual std::unique_ptr<ScheduledCallback> makeDisplayLink(const ScreenInfo& screen, FrameRateRange range,
                                                               std::function<void()> frame) = 0;
    // A repeating timer on the main loop, first firing one interval after now.
    virtual std::unique_ptr<ScheduledCallback> makeRepeatingTimer(double intervalSeconds, double toleranceSeconds,
                                                                  std::function<void()> action) = 0;

    // Whether this screen's display link can be made: a platform may link
    // only the screens whose refresh it can follow. By default, as above.
    virtual bool supportsDisplayLink(const ScreenInfo& screen) {
        (void)screen;
        return supportsDisplayLinks();
    }
    // The frame clock's timer for a screen (nothing: no screen object was
    // found). A platform that knows when the screen refreshes may start it on
    // that grid; by default the plain repeating timer.
    virtual std::unique_ptr<ScheduledCallback> makeFrameTimer(const std::optional<ScreenInfo>& screen,
                                                              double intervalSeconds, double toleranceSeconds,
                                                              std::function<void()> action) {
        (void)screen;
        return makeRepeatingTimer(intervalSeconds, toleranceSeconds, std::move(action));
    }

    // What times the display's frames now, in words for the diagnostics
    // ("frame clock: vblank of card0 DP-1 at 59.95 Hz"); empty: not said.
    virtual std::string frameSource(DisplayID display) {
        (void)display;
        return {};
    }

    virtual bool isMainThread() = 0;
};

} // namespace rovelin
