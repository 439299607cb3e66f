/*
 * Simulates the platform under the engine in virtual time: a run loop whose clock moves only when
 * it is told to run, and displays, an event tap and a workspace that a script or test drives.
 * Frame callbacks from the displays go into that loop, or wait for fireFrame() when manualFrames
 * is set. Input enters through deliver() and reaches the client of the one live tap, while posted
 * events are stamped with the loop's time and handed to onPost. Handles and taps hold references
 * to the object that made them, so that object must outlive them.
 */
#include <rovelin/sim/SimulatedPlatform.h>

#include <algorithm>
#include <limits>

namespace rovelin::sim {

// ---- VirtualRunLoop

class VirtualRunLoop::Handle final : public ScheduledCallback {
public:
    Handle(VirtualRunLoop& loop, std::uint64_t id) : loop_(loop), id_(id) {}
    ~Handle() override { invalidate(); }
    void invalidate() override {
        // An id of 0 marks a handle that has already been invalidated, so calling this again, or
        // destroying the handle later, does nothing.
        if (id_ != 0) loop_.cancel(id_);
        id_ = 0;
    }

private:
    VirtualRunLoop& loop_;
    std::uint64_t id_;
};

VirtualRunLoop::VirtualRunLoop() : mainThread_(std::this_thread::get_id()) {}

// Schedules a single call, without a handle to cancel it. A negative delay counts as 0; even then
// the action waits until the loop is next run.
void VirtualRunLoop::callAfter(double seconds, std::function<void()> action) {
    Item item;
    item.id = nextID_++;
    item.start = now_;
    item.due = now_ + std::max(seconds, 0.0);
    item.action = std::make_shared<std::function<void()>>(std::move(action));
    items_.push_back(std::move(item));
}

// The first call comes one interval from now, not at once. The interval must be above 0, since
// fire() removes other items after one call. Destroying the returned handle ends the repetition,
// so the caller has to keep it.
std::unique_ptr<ScheduledCallback> VirtualRunLoop::repeat(double intervalSeconds, std::function<void()> action) {
    Item item;
    item.id = nextID_++;
    item.start = now_;
    item.interval = intervalSeconds;
    item.count = 1;
    item.due = item.start + static_cast<double>(item.count) * item.interval;
    item.action = std::make_shared<std::function<void()>>(std::move(action));
    items_.push_back(std::move(item));
    return std::make_unique<Handle>(*this, items_.back().id);
}

void VirtualRunLoop::cancel(std::uint64_t id) {
    std::erase_if(items_, [id](const Item& item) { return item.id == id; });
}

std::vector<VirtualRunLoop::Item>::iterator VirtualRunLoop::earliest() {
    return std::min_element(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        // Items due at the same time fire in the order they were scheduled, as ids only grow; this
        // keeps a replay the same from run to run.
        return a.due < b.due || (a.due == b.due && a.id < b.id);
    });
}

void VirtualRunLoop::fire(std::vector<Item>::iterator it) {
    // Time never goes backwards, even for an item that is already overdue.
    now_ = std::max(now_, it->due);
    // The action may schedule or cancel callbacks, so it runs from its own
    // reference after the item is updated.
    std::shared_ptr<std::function<void()>> action = it->action;
    if (it->interval > 0) {
        ++it->count;
        // Counted from the start rather than added to the last due time, so rounding errors don't
        // pile up: from 10 with an interval of 0.25, the due times are 10.25, 10.5 and 10.75.
        it->due = it->start + static_cast<double>(it->count) * it->interval;
    } else {
        // The iterator is invalid from here on; only the copied action may be used.
        items_.erase(it);
    }
    (*action)();
}

void VirtualRunLoop::runBefore(double t) {
    while (!items_.empty()) {
        // Looked up anew each time, because the last action may have added or cancelled items. One
        // that it added runs in this same call if it is due before t.
        auto it = earliest();
        if (!(it->due < t)) break;
        fire(it);
    }
    // The time ends at t even if nothing was due.
    now_ = std::max(now_, t);
}

void VirtualRunLoop::runThrough(double t) {
    while (!items_.empty()) {
        auto it = earliest();
        if (!(it->due <= t)) break;
        fire(it);
    }
    now_ = std::max(now_, t);
}

// Jumps straight to the earliest due time, however far off, and runs that one item; false if there
// was none.
bool VirtualRunLoop::runNext() {
    if (items_.empty()) return false;
    fire(earliest());
    return true;
}

bool VirtualRunLoop::hasScheduled() const { return !items_.empty(); }

std::optional<double> VirtualRunLoop::nextDue() const {
    if (items_.empty()) return std::nullopt;
    double due = std::numeric_limits<double>::infinity();
    for (const Item& item : items_) due = std::min(due, item.due);
    return due;
}

std::size_t VirtualRunLoop::pendingCalls() const {
    return static_cast<std::size_t>(std::count_if(items_.begin(), items_.end(), [](const Item& item) {
        // Only single calls count. A repeating item stays until it is cancelled, so counting it
        // would keep a caller that waits for 0 waiting.
        return item.interval == 0;
    }));
}

// ---- ScriptedDisplays

ScriptedDisplays::ScriptedDisplays(VirtualRunLoop& loop) : loop_(loop) { setDisplays({SimulatedDisplay{}}); }

void ScriptedDisplays::setDisplays(std::vector<SimulatedDisplay> displays) {
    displays_ = std::move(displays);
    screens_.clear();
    for (const SimulatedDisplay& display : displays_) {
        // A display without a screen still has bounds and can contain the pointer, but it is not
        // listed among the screens.
        if (display.hasScreen) screens_.push_back(ScreenInfo{display.id, display.framesPerSecond});
    }
}

std::optional<DisplayID> ScriptedDisplays::displayContaining(Point point) {
    for (const SimulatedDisplay& display : displays_) {
        // Where displays overlap, the first in the list wins.
        if (display.bounds.contains(point)) return display.id;
    }
    return std::nullopt;
}

// The first display in the list is the main one; 0 means that there is none.
DisplayID ScriptedDisplays::mainDisplay() { return displays_.empty() ? 0 : displays_.front().id; }

Rect ScriptedDisplays::displayBounds(DisplayID id) {
    for (const SimulatedDisplay& display : displays_) {
        if (display.id == id) return display.bounds;
    }
    return {};
}

std::optional<ScreenInfo> ScriptedDisplays::mainScreen() {
    if (displays_.empty() || !displays_.front().hasScreen) return std::nullopt;
    return ScreenInfo{displays_.front().id, displays_.front().framesPerSecond};
}

std::unique_ptr<ScheduledCallback> ScriptedDisplays::makeDisplayLink(const ScreenInfo& screen, FrameRateRange range,
                                                                     std::function<void()> frame) {
    // A preferred rate of 50 frames per second gives an interval of 0.02 s.
    const double interval = 1 / range.preferred;
    if (keepMade) made.push_back(Made{true, interval, range, screen.displayID});
    // Decided when the link is made: changing manualFrames later does not move existing callbacks.
    // The loop does not see manual ones, so running it never fires them.
    if (manualFrames) return makeManual(std::move(frame));
    return loop_.repeat(interval, std::move(frame));
}

std::unique_ptr<ScheduledCallback> ScriptedDisplays::makeRepeatingTimer(double intervalSeconds, double,
                                                                        std::function<void()> action) {
    if (keepMade) made.push_back(Made{false, intervalSeconds, {}, 0});
    if (manualFrames) return makeManual(std::move(action));
    return loop_.repeat(intervalSeconds, std::move(action));
}

class ScriptedDisplays::ManualHandle final : public ScheduledCallback {
public:
    ManualHandle(ScriptedDisplays& displays, std::uint64_t id) : displays_(displays), id_(id) {}
    ~ManualHandle() override { invalidate(); }
    void invalidate() override {
        // Finds nothing if the entry is already gone, so a second call is harmless.
        std::erase_if(displays_.manual_, [this](const auto& item) { return item.first == id_; });
    }

private:
    ScriptedDisplays& displays_;
    std::uint64_t id_;
};

std::unique_ptr<ScheduledCallback> ScriptedDisplays::makeManual(std::function<void()> action) {
    const std::uint64_t id = nextManual_++;
    manual_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(action)));
    return std::make_unique<ManualHandle>(*this, id);
}

// Fires only the callback that was made last, without moving the virtual time. Returns false when
// none is left.
bool ScriptedDisplays::fireFrame() {
    if (manual_.empty()) return false;
    // Its own reference: the call may invalidate it.
    const std::shared_ptr<std::function<void()>> action = manual_.back().second;
    (*action)();
    return true;
}

// ---- ScriptedEvents and ScriptedTap

std::unique_ptr<EventTap> ScriptedEvents::createTap(std::uint64_t eventMask, TapClient* client) {
    if (tapCreationFails) return nullptr;
    ++tapsCreated;
    // The new tap gets no events until attach() makes it the live one.
    return std::make_unique<ScriptedTap>(*this, eventMask, client);
}

void ScriptedEvents::post(const ScrollEvent& event) {
    const Posted post{loop_.now(), event};
    if (keepPosted) posted.push_back(post);
    if (onPost) onPost(post);
}

// Hands an event to the live tap's client and returns its verdict. The event passes if there is no
// live tap, the tap is disabled, its mask lacks the type or it has no client.
TapVerdict ScriptedEvents::deliver(EventType type, const ScrollEvent& event) {
    ScriptedTap* tap = live_;
    if (!tap) return TapVerdict::pass;
    const bool disabledNotice = type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput;
    if (disabledNotice) {
        // A disabled notice skips the checks for enabled and mask, and the tap is disabled before
        // its client hears of it.
        tap->disableBySystem();
    } else if (!tap->isEnabled() || (tap->mask() & eventMaskBit(type)) == 0) {
        return TapVerdict::pass;
    }
    if (!tap->client()) return TapVerdict::pass;
    return tap->client()->handleTapEvent(type, event);
}

ScriptedTap::ScriptedTap(ScriptedEvents& owner, std::uint64_t mask, TapClient* client)
    : owner_(owner), mask_(mask), client_(client) {}

ScriptedTap::~ScriptedTap() { invalidate(); }

bool ScriptedTap::attach() {
    // An invalidated tap cannot be attached again.
    if (invalidated_ || owner_.attachFails) return false;
    attached_ = true;
    // Takes the place of any tap that was live before.
    owner_.live_ = this;
    return true;
}

void ScriptedTap::invalidate() {
    invalidated_ = true;
    enabled_ = false;
    // Only if this tap is still the live one: destroying an old tap after its successor was
    // attached must not cut off the successor.
    if (owner_.live_ == this) owner_.live_ = nullptr;
}

// ---- ScriptedWorkspace

void ScriptedWorkspace::addObserver(WorkspaceObserver* observer) { observers_.push_back(observer); }

void ScriptedWorkspace::removeObserver(WorkspaceObserver* observer) { std::erase(observers_, observer); }

void ScriptedWorkspace::activate(std::optional<RunningApplication> app) {
    frontmost = std::move(app);
    // Goes through a copy, since an observer may add or remove observers while it is called.
    // frontmost is already set, so observers see the new application.
    for (WorkspaceObserver* observer : std::vector<WorkspaceObserver*>(observers_)) observer->applicationActivated();
}

void ScriptedWorkspace::interrupt() {
    for (WorkspaceObserver* observer : std::vector<WorkspaceObserver*>(observers_)) observer->sessionInterrupted();
}

ScrollEvent wheelEvent(std::int64_t verticalLines, std::int64_t horizontalLines, EventFlags flags, Point location) {
    ScrollEvent event(EventType::scrollWheel, location, flags);
    // A zero delta is left unset rather than written as 0.
    if (verticalLines != 0) event.setIntegerValue(EventField::scrollWheelDeltaAxis1, verticalLines);
    if (horizontalLines != 0) event.setIntegerValue(EventField::scrollWheelDeltaAxis2, horizontalLines);
    return event;
}

} // namespace rovelin::sim
