/*
 * Replaces wheel events with a glide made of posted frames. handleTapEvent() receives events from
 * the tap; a wheel event that stream_ accepts is dropped, and frameClock_ then calls tick(), which
 * posts frames until the stream has none left. Interruptions such as a button press, a change of
 * modifiers, another application or a stalled clock go through cancelGlide(), which stops the
 * clock and resets the stream together. start() must succeed before events arrive, and stop()
 * takes the tap away again.
 */
#include <rovelin/ScrollEngine.h>

#include <cmath>

namespace rovelin {

namespace {
// The lambdas keep references to the platform's clock and events, so both must outlive the stream.
// An unknown pointer position is passed on as a default Point.
ScrollEventServices streamServices(EnginePlatform platform) {
    ScrollEventServices services;
    services.uptimeNanoseconds = [&clock = platform.clock] { return nanosecondsFromSeconds(clock.uptimeSeconds()); };
    services.pointerLocation = [&events = platform.events] { return events.pointerLocation().value_or(Point{}); };
    return services;
}
} // namespace

ScrollEngine::ScrollEngine(EnginePlatform platform)
    : ScrollEngine(platform, ScrollDiagnostics::fromEnvironment(platform.runLoop, platform.events)) {}

ScrollEngine::ScrollEngine(EnginePlatform platform, std::unique_ptr<ScrollDiagnostics> diagnostics)
    : platform_(platform),
      stream_(streamServices(platform)),
      diagnostics_(std::move(diagnostics)),
      frameClock_(platform.displays),
      self_(std::make_shared<ScrollEngine*>(this)) {
    foregroundApplication_ = platform_.workspace.frontmostApplication();
    platform_.workspace.addObserver(this);
}

ScrollEngine::~ScrollEngine() {
    stop();
    platform_.workspace.removeObserver(this);
}

// May be called again: an existing tap is only enabled. A new one is stored in tap_ after attach()
// has succeeded, so a failed start leaves no half-attached tap behind. The result is what the tap
// reports, not merely that it was asked.
bool ScrollEngine::start() {
    if (!platform_.events.isTrusted()) return false;
    if (!platform_.events.canPostEvents()) return false;
    if (tap_) {
        tap_->setEnabled(true);
        return tap_->isEnabled();
    }
    std::unique_ptr<EventTap> tap = platform_.events.createTap(eventMask, this);
    if (!tap) return false;
    if (!tap->attach()) {
        tap->invalidate();
        return false;
    }
    tap_ = std::move(tap);
    foregroundApplication_ = platform_.workspace.frontmostApplication();
    tap_->setEnabled(true);
    return tap_->isEnabled();
}

// Ends the glide first, then disables, invalidates and releases the tap. Without a tap only the
// glide is ended, so repeated calls and the one from the destructor need no check.
void ScrollEngine::stop() {
    cancelGlide();
    if (tap_) {
        tap_->setEnabled(false);
        tap_->invalidate();
    }
    tap_.reset();
}

void ScrollEngine::cancelGlide() {
    frameClock_.stop();
    stream_.reset();
    platform_.events.glideEnded();
    if (diagnostics_) diagnostics_->flush();
}

bool ScrollEngine::isExcluded() const {
    if (excluded.empty()) return false;
    static const std::string none;
    // The static string gives the reference something to bind to when there is no identifier, and
    // no string is copied for each wheel event.
    const std::string& id = foregroundApplication_ && foregroundApplication_->desktopEntryId
                                ? *foregroundApplication_->desktopEntryId
                                : none;
    return excluded.contains(id);
}

TapVerdict ScrollEngine::handleTapEvent(EventType type, const ScrollEvent& event) {
    if (type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput) {
        cancelGlide();
        // The system has switched the tap off, so it is switched on again, but only while the
        // engine is enabled. The glide was cancelled first because events may have been missed.
        if (tap_ && enabled) tap_->setEnabled(true);
        return TapVerdict::pass;
    }
    // One of our own frames coming past the tap.
    if (event.integerValue(EventField::sourceUserData) == ScrollEventStream::marker) return TapVerdict::pass;

    switch (type) {
    case EventType::scrollWheel:
        return handleWheel(event);
    case EventType::flagsChanged:
        // Compares only the modifiers that matter to the stream, so a change in other flag bits
        // does not end the glide.
        if (ScrollEventStream::meaningfulModifiers(event.flags()) != stream_.modifiers()) cancelGlide();
        return TapVerdict::pass;
    default:
        // A button press anywhere.
        cancelGlide();
        return TapVerdict::pass;
    }
}

TapVerdict ScrollEngine::handleWheel(const ScrollEvent& event) {
    if (!enabled || isExcluded() || ScrollEventStream::shouldBypass(event)) {
        if (diagnostics_ && event.integerValue(EventField::scrollWheelIsContinuous) != 0) ++diagnostics_->continuous;
        // An event that passes through unchanged scrolls by itself, so a glide still running would
        // add its motion to it.
        cancelGlide();
        return TapVerdict::pass;
    }
    // A glide never continues under other modifier keys.
    if (stream_.hasPendingFrames() &&
        ScrollEventStream::meaningfulModifiers(event.flags()) != stream_.modifiers()) {
        cancelGlide();
    }
    if (!stream_.accept(event)) return TapVerdict::pass;

    if (diagnostics_) ++diagnostics_->accepted;
    // The first tick measures from this event.
    if (!frameClock_.isRunning()) lastFrame_ = platform_.clock.uptimeSeconds();
    // An event during a glide leaves lastFrame_ alone, so the next tick still measures from the
    // previous one. The clock is started again only if it is not already tracking this location.
    if (!frameClock_.isTracking(event.location())) {
        // The weak handle to self_ makes a tick that arrives after the engine's destruction do
        // nothing.
        frameClock_.start(event.location(), [weak = std::weak_ptr<ScrollEngine*>(self_)] {
            if (auto engine = weak.lock()) (*engine)->tick();
        });
    }
    if (diagnostics_) {
        diagnostics_->currentClockMode = frameClock_.mode();
        diagnostics_->currentFrameSource = frameClock_.source();
    }
    return TapVerdict::drop;
}

// Passes the stream the time elapsed since the last tick, so uneven ticks are accounted for. A gap
// of stallSeconds or more cancels the glide instead of producing a frame for the whole gap.
void ScrollEngine::tick() {
    const double now = platform_.clock.uptimeSeconds();
    const double dt = now - lastFrame_;
    lastFrame_ = now;

    // Written so that NaN falls to the cancel below.
    if (enabled && dt < stallSeconds) {
        if (diagnostics_) diagnostics_->recordInterval(dt * 1000);
        if (std::optional<ScrollEvent> frame = stream_.nextFrame(dt)) {
            if (diagnostics_) diagnostics_->output(*frame);
            platform_.events.post(*frame);
        }
        // Once no frame is pending the clock stops, so an idle engine has no ticks. The next
        // accepted wheel event starts it with a fresh lastFrame_.
        if (!stream_.hasPendingFrames()) {
            frameClock_.stop();
            if (diagnostics_) diagnostics_->flush();
        }
    } else {
        cancelGlide();
    }
}

// Refreshes the stored application that isExcluded() consults, which spares asking the workspace
// on each wheel event.
void ScrollEngine::applicationActivated() {
    cancelGlide();
    foregroundApplication_ = platform_.workspace.frontmostApplication();
}

void ScrollEngine::sessionInterrupted() { cancelGlide(); }

} // namespace rovelin
