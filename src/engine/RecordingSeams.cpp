/*
 * Wraps the platform's services in proxies that forward calls and report to a listener while one
 * is set. Tap events, workspace notices and frame ticks each open a dispatch with beginDispatch(),
 * run the engine's handler and close with endDispatch(). In between, the proxies answer from the
 * frozen values in RecordingSeams where one is set, and posted frames are reported as part of that
 * dispatch. A call that arrives while a dispatch is open does not start another: recording() is
 * false then, and the handler runs directly.
 */
#include "RecordingSeams.h"

#include <algorithm>

namespace rovelin::recording {

// ---- Tap: the platform's tap, delivering to the engine through the seams.

class RecordingSeams::Tap final : public EventTap, public TapClient {
public:
    Tap(RecordingSeams& seams, TapClient* client) : seams_(seams), client_(client) {}
    // Comes after construction because the platform's tap needs this object as its client before
    // it can exist. The wrapper owns it from here on.
    void setInner(std::unique_ptr<EventTap> inner) { inner_ = std::move(inner); }

    bool attach() override { return attached_ = inner_->attach(); }
    void setEnabled(bool enabled) override {
        // Forwarded first, because the check below asks the platform's tap whether it really
        // became enabled.
        inner_->setEnabled(enabled);
        // The first time it delivers: smoothing was turned on.
        if (enabled && attached_ && !delivering_ && inner_->isEnabled()) {
            // Set even without a listener, so a recording begun later does not report a tap that
            // was already delivering as newly enabled.
            delivering_ = true;
            if (seams_.recording()) seams_.listener_->noteEnabled();
        }
    }
    bool isEnabled() const override { return inner_->isEnabled(); }
    void invalidate() override {
        inner_->invalidate();
        // A tap that never delivered, or was already invalidated, has no pause to report.
        if (delivering_ && seams_.recording()) seams_.listener_->notePaused();
        delivering_ = false;
    }

    TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) override {
        if (!seams_.recording()) return client_->handleTapEvent(type, event);
        seams_.beginDispatch();
        const TapVerdict verdict = client_->handleTapEvent(type, event);
        // The listener is checked again because it may have been removed since the dispatch began.
        // The verdict exists only after the client returns, so frames posted while handling the
        // event are reported before the event itself.
        if (seams_.listener_) seams_.listener_->noteEvent(type, event, verdict);
        seams_.endDispatch();
        return verdict;
    }

private:
    RecordingSeams& seams_;
    TapClient* client_;
    std::unique_ptr<EventTap> inner_;
    bool attached_ = false;
    bool delivering_ = false;
};

// ---- Events

class RecordingSeams::Events final : public EventServices {
public:
    explicit Events(RecordingSeams& seams) : seams_(seams) {}
    bool isTrusted() override { return seams_.inner_.events.isTrusted(); }
    bool canPostEvents() override { return seams_.inner_.events.canPostEvents(); }
    std::unique_ptr<EventTap> createTap(std::uint64_t eventMask, TapClient* client) override {
        auto tap = std::make_unique<Tap>(seams_, client);
        std::unique_ptr<EventTap> inner = seams_.inner_.events.createTap(eventMask, tap.get());
        // Without a platform tap the wrapper is dropped and the caller gets null, as it would from
        // the platform itself.
        if (!inner) return nullptr;
        tap->setInner(std::move(inner));
        return tap;
    }
    void post(const ScrollEvent& event) override {
        // Reported before the frame is forwarded. A post outside a dispatch still goes out but is
        // not reported.
        if (seams_.dispatching_ && seams_.listener_) seams_.listener_->notePost(event);
        seams_.inner_.events.post(event);
    }
    // Follows from the engine's own decisions, which a replay makes again.
    void glideEnded() override { seams_.inner_.events.glideEnded(); }
    std::optional<Point> pointerLocation() override {
        // The outer optional says whether the pointer is frozen, the inner one whether there was a
        // location at all. A frozen "no location" is therefore returned as such and does not lead
        // to a new query. Ticks freeze the pointer; tap events leave it live.
        return seams_.frozenPointer_ ? *seams_.frozenPointer_ : seams_.inner_.events.pointerLocation();
    }

private:
    RecordingSeams& seams_;
};

// ---- Workspace

class RecordingSeams::ObserverProxy final : public WorkspaceObserver {
public:
    ObserverProxy(RecordingSeams& seams, WorkspaceObserver* observer) : seams_(seams), observer_(observer) {}
    WorkspaceObserver* observer() const { return observer_; }

    void applicationActivated() override {
        if (!seams_.recording()) return observer_->applicationActivated();
        seams_.beginDispatch();
        // Asked once and kept, so the listener and the engine get the same answer even if another
        // application comes to the front meanwhile.
        seams_.frozenFront_ = seams_.inner_.workspace.frontmostApplication();
        if (seams_.listener_) seams_.listener_->noteActivation(*seams_.frozenFront_);
        observer_->applicationActivated();
        seams_.endDispatch();
    }
    void sessionInterrupted() override {
        if (!seams_.recording()) return observer_->sessionInterrupted();
        // Neither the pointer nor the front application is frozen here; the clock alone holds
        // still.
        seams_.beginDispatch();
        if (seams_.listener_) seams_.listener_->noteInterruption();
        observer_->sessionInterrupted();
        seams_.endDispatch();
    }

private:
    RecordingSeams& seams_;
    WorkspaceObserver* observer_;
};

class RecordingSeams::Workspace final : public rovelin::Workspace {
public:
    explicit Workspace(RecordingSeams& seams) : seams_(seams) {}
    ~Workspace() override {
        // Observers that were not removed still have proxies registered with the platform. They
        // are taken out before the vector destroys them, so the platform's workspace must outlive
        // this object.
        for (const auto& proxy : proxies_) seams_.inner_.workspace.removeObserver(proxy.get());
    }
    std::optional<RunningApplication> frontmostApplication() override {
        return seams_.frozenFront_ ? *seams_.frozenFront_ : seams_.inner_.workspace.frontmostApplication();
    }
    void addObserver(WorkspaceObserver* observer) override {
        // The platform sees the proxy's address, not the observer's, so removal has to look the
        // proxy up. Adding one observer twice makes two proxies, and each removal drops the
        // earliest.
        proxies_.push_back(std::make_unique<ObserverProxy>(seams_, observer));
        seams_.inner_.workspace.addObserver(proxies_.back().get());
    }
    void removeObserver(WorkspaceObserver* observer) override {
        const auto found = std::find_if(proxies_.begin(), proxies_.end(),
                                        [observer](const auto& proxy) { return proxy->observer() == observer; });
        if (found == proxies_.end()) return;
        // Deregistered before erase() destroys the proxy, so the platform is not left with a
        // dangling pointer.
        seams_.inner_.workspace.removeObserver(found->get());
        proxies_.erase(found);
    }

private:
    RecordingSeams& seams_;
    std::vector<std::unique_ptr<ObserverProxy>> proxies_;
};

// ---- Clock

class RecordingSeams::Clock final : public rovelin::Clock {
public:
    explicit Clock(RecordingSeams& seams) : seams_(seams) {}
    double uptimeSeconds() override {
        // Within a dispatch that began at 12.500, each reading is 12.500, even when the handler
        // runs for several milliseconds.
        return seams_.frozenTime_ ? *seams_.frozenTime_ : seams_.inner_.clock.uptimeSeconds();
    }

private:
    RecordingSeams& seams_;
};

// ---- Displays: the frame clock's ticks become dispatches.

class RecordingSeams::Callback final : public ScheduledCallback {
public:
    Callback(RecordingSeams& seams, std::unique_ptr<ScheduledCallback> inner)
        : seams_(seams), inner_(std::move(inner)) {}
    ~Callback() override { invalidate(); }
    void invalidate() override {
        // An earlier invalidate() has already released the inner callback, so the destructor's
        // call neither stops it nor reports it twice.
        if (!inner_) return;
        inner_->invalidate();
        inner_.reset();
        // Stopped by the application, not by the engine on its own: a save.
        if (seams_.recording()) seams_.listener_->noteGlideCancelled();
    }

private:
    RecordingSeams& seams_;
    std::unique_ptr<ScheduledCallback> inner_;
};

class RecordingSeams::Displays final : public FrameClockPlatform {
public:
    explicit Displays(RecordingSeams& seams) : seams_(seams), inner_(seams.inner_.displays) {}

    std::optional<DisplayID> displayContaining(Point point) override { return inner_.displayContaining(point); }
    DisplayID mainDisplay() override { return inner_.mainDisplay(); }
    Rect displayBounds(DisplayID display) override { return inner_.displayBounds(display); }
    std::span<const ScreenInfo> screens() override { return inner_.screens(); }
    std::optional<ScreenInfo> mainScreen() override { return inner_.mainScreen(); }
    bool supportsDisplayLinks() override { return inner_.supportsDisplayLinks(); }
    bool supportsDisplayLink(const ScreenInfo& screen) override { return inner_.supportsDisplayLink(screen); }
    std::string frameSource(DisplayID display) override { return inner_.frameSource(display); }
    bool isMainThread() override { return inner_.isMainThread(); }

    // The engine starts its frame clock only while it handles an input event:
    // what is made then ticks through the recorder; anything else (the
    // application's own timers) is left alone.
    std::unique_ptr<ScheduledCallback> makeDisplayLink(const ScreenInfo& screen, FrameRateRange range,
                                                       std::function<void()> frame) override {
        // Decided once, when the link is made: a callback made outside a dispatch stays unrecorded
        // even if a listener is set later.
        if (!framesRecorded()) return inner_.makeDisplayLink(screen, range, std::move(frame));
        return std::make_unique<Callback>(seams_, inner_.makeDisplayLink(screen, range, ticking(std::move(frame))));
    }
    std::unique_ptr<ScheduledCallback> makeRepeatingTimer(double intervalSeconds, double toleranceSeconds,
                                                          std::function<void()> action) override {
        if (!framesRecorded()) return inner_.makeRepeatingTimer(intervalSeconds, toleranceSeconds, std::move(action));
        return std::make_unique<Callback>(
            seams_, inner_.makeRepeatingTimer(intervalSeconds, toleranceSeconds, ticking(std::move(action))));
    }

    std::unique_ptr<ScheduledCallback> makeFrameTimer(const std::optional<ScreenInfo>& screen, double intervalSeconds,
                                                      double toleranceSeconds, std::function<void()> action) override {
        if (!framesRecorded()) return inner_.makeFrameTimer(screen, intervalSeconds, toleranceSeconds, std::move(action));
        return std::make_unique<Callback>(
            seams_, inner_.makeFrameTimer(screen, intervalSeconds, toleranceSeconds, ticking(std::move(action))));
    }

private:
    bool framesRecorded() const { return seams_.listener_ && seams_.dispatching_; }
    std::function<void()> ticking(std::function<void()> action) {
        // The callback refers to the seams by reference, so they must outlive every callback made
        // here. Whether a given tick is recorded is decided in tick(), so a wrapped timer keeps
        // working after the listener is removed.
        return [&seams = seams_, action = std::move(action)] { seams.tick(action); };
    }

    RecordingSeams& seams_;
    FrameClockPlatform& inner_;
};

// ---- RecordingSeams

RecordingSeams::RecordingSeams(EnginePlatform inner)
    : inner_(inner),
      events_(std::make_unique<Events>(*this)),
      workspace_(std::make_unique<Workspace>(*this)),
      clock_(std::make_unique<Clock>(*this)),
      displays_(std::make_unique<Displays>(*this)) {}

// Defined here, where the nested classes are complete, as unique_ptr needs that to delete them.
// inner_ is declared before the proxies and so is destroyed after them, which the Workspace
// destructor relies on.
RecordingSeams::~RecordingSeams() = default;

EnginePlatform RecordingSeams::platform() {
    // The result refers to proxies owned by this object and must not be used after it is gone. The
    // run loop is handed over without a proxy.
    return EnginePlatform{*events_, *workspace_, *clock_, *displays_, inner_.runLoop};
}

double RecordingSeams::beginDispatch() {
    // Read from the platform's clock, not the proxy, and used both as the frozen time and as the
    // time the listener is told.
    const double t = inner_.clock.uptimeSeconds();
    frozenTime_ = t;
    dispatching_ = true;
    if (listener_) listener_->beginDispatch(t);
    return t;
}

void RecordingSeams::endDispatch() {
    // The listener is told while the values are still frozen. The resets below run even if it was
    // removed during the dispatch, so no stale value survives into later calls.
    if (listener_) listener_->endDispatch();
    dispatching_ = false;
    frozenTime_.reset();
    frozenPointer_.reset();
    frozenFront_.reset();
}

void RecordingSeams::tick(const std::function<void()>& action) {
    // Covers both a tick without a listener and one that arrives inside another dispatch.
    if (!recording()) return action();
    beginDispatch();
    // Frozen before the action runs, so the engine sees the same pointer that the listener is
    // given.
    frozenPointer_ = inner_.events.pointerLocation();
    if (listener_) listener_->noteTick(*frozenPointer_);
    action();
    endDispatch();
}

} // namespace rovelin::recording
