#include <rovelin/ScrollFrameClock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace rovelin {

ScrollFrameClock::ScrollFrameClock(FrameClockPlatform& platform) : platform_(platform) {}

ScrollFrameClock::~ScrollFrameClock() {
    // A link or timer never outlives its clock, whatever thread destroys it.
    if (invalidate_) invalidate_->invalidate();
}

void ScrollFrameClock::requireMainThread() const {
    if (!platform_.isMainThread()) {
        std::fputs("rovelin: ScrollFrameClock used off the main thread\n", stderr);
        std::abort();
    }
}

std::string ScrollFrameClock::source() const {
    if (!isRunning() || !displayID_) return {};
    return platform_.frameSource(*displayID_);
}

bool ScrollFrameClock::isTracking(Point point) const {
    requireMainThread();
    return isRunning() && displayBounds_ && displayBounds_->contains(point);
}

FrameRateRange ScrollFrameClock::displayLinkRange(double f) {
    const double atLeast30 = std::max(f, 30.0);
    return {std::min(atLeast30, 60.0), atLeast30, atLeast30};
}

void ScrollFrameClock::start(Point point, std::function<void()> handler) {
    requireMainThread();
    if (isTracking(point)) return;

    const DisplayID display = platform_.displayContaining(point).value_or(platform_.mainDisplay());
    if (isRunning() && displayID_ == display) return;

    stop();

    std::optional<ScreenInfo> screen;
    for (const ScreenInfo& candidate : platform_.screens()) {
        if (candidate.displayID == display) {
            screen = candidate;
            break;
        }
    }
    if (!screen) screen = platform_.mainScreen();

    target_ = std::make_shared<Target>(Target{std::move(handler)});
    displayID_ = display;
    displayBounds_ = platform_.displayBounds(display);

    // A platform may follow some screens' refresh and not others'.
    const bool links = screen ? platform_.supportsDisplayLink(*screen) : platform_.supportsDisplayLinks();
    if (links && screen) {
        // The link keeps its target alive until it is invalidated.
        invalidate_ = platform_.makeDisplayLink(*screen, displayLinkRange(screen->maximumFramesPerSecond),
                                                [target = target_] { target->frame(); });
        mode_ = displayLink;
    } else {
        // A platform without display links times frames at the screen's own
        // rate; with links but no screen object, the rate is unknown.
        const double rate = !links && screen ? std::max(screen->maximumFramesPerSecond, 30.0) : fallbackFramesPerSecond;
        invalidate_ = platform_.makeFrameTimer(screen, 1 / rate, timerToleranceSeconds,
                                                   [weak = std::weak_ptr<Target>(target_)] {
                                                       if (auto target = weak.lock()) target->frame();
                                                   });
        mode_ = timerFallback;
    }
}

void ScrollFrameClock::stop() {
    requireMainThread();
    if (invalidate_) invalidate_->invalidate();
    invalidate_.reset();
    target_.reset();
    displayID_.reset();
    displayBounds_.reset();
    mode_ = stopped;
}

} // namespace rovelin
