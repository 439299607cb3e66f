/*
 * Collects figures about the scroll output and writes them as a JSON file. output() and
 * recordInterval() update State, and flush() arms a delayed run loop callback that copies State
 * into a Snapshot. The snapshot goes through the one-place slot pending_ to a writer thread, so
 * disk work never holds up scrolling. queueMutex_ guards the slot, the stopping and writing flags
 * and the observer; State has no lock, because the writer thread works on snapshots alone.
 */
#include <rovelin/ScrollDiagnostics.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rovelin {

// A missing or empty path turns diagnostics off: the result is null and no writer thread is
// started, so users of the pointer have to test it.
std::unique_ptr<ScrollDiagnostics> ScrollDiagnostics::fromValue(std::optional<std::string_view> value,
                                                                 RunLoop& runLoop, EventServices& events) {
    if (!value || value->empty()) return nullptr;
    return std::unique_ptr<ScrollDiagnostics>(new ScrollDiagnostics(std::string(*value), runLoop, events));
}

std::unique_ptr<ScrollDiagnostics> ScrollDiagnostics::fromEnvironment(RunLoop& runLoop, EventServices& events) {
    const char* value = std::getenv(environmentVariable);
    return fromValue(value ? std::optional<std::string_view>(value) : std::nullopt, runLoop, events);
}

ScrollDiagnostics::ScrollDiagnostics(std::string path, RunLoop& runLoop, EventServices& events)
    : state_(std::make_shared<State>()), runLoop_(runLoop), events_(events) {
    state_->path = std::move(path);
    state_->owner = this;
    // Started in the body, when all members are constructed, because the thread locks queueMutex_
    // and waits on queueChanged_ straight away.
    writer_ = std::thread([this] { writerLoop(); });
    // The first file, all zeros, follows shortly after start-up.
    flush();
}

// The lock is released before the join, since the writer needs it to leave its wait and see
// stopping_. A write already begun runs to its end first, so destruction can take as long as that
// write and its observer.
ScrollDiagnostics::~ScrollDiagnostics() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        // Nothing waits for queued writes at exit; the file keeps the last
        // completed one.
        pending_.reset();
    }
    queueChanged_.notify_all();
    writer_.join();
}

// Calls made while a callback is due are merged into it, so a burst of flushes gives one snapshot,
// taken when the delay ends and including what was counted meanwhile. flushPending is a plain flag
// without a lock, hence the check for the main thread.
void ScrollDiagnostics::flush() {
    if (!runLoop_.isMainThread()) {
        std::fputs("rovelin: ScrollDiagnostics::flush called off the main thread\n", stderr);
        std::abort();
    }
    if (state_->flushPending) return;
    state_->flushPending = true;
    // The callback holds the state weakly because the object may be destroyed during the delay;
    // lock() then yields null and nothing is written. While the state is alive, its owner pointer
    // is valid too.
    runLoop_.callAfter(flushDelaySeconds, [weak = std::weak_ptr<State>(state_)] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        state->flushPending = false;
        state->owner->enqueue(state->owner->snapshot());
    });
}

// Keeps the first maximumIntervals samples and drops later ones, which bounds the memory and means
// the percentile describes the earliest frames. Room for all is reserved at the first sample, so
// later ones cause no reallocation.
void ScrollDiagnostics::recordInterval(double milliseconds) {
    if (state_->frameIntervals.size() < maximumIntervals) {
        if (state_->frameIntervals.capacity() == 0) state_->frameIntervals.reserve(maximumIntervals);
        state_->frameIntervals.push_back(milliseconds);
    }
}

void ScrollDiagnostics::output(const ScrollEvent& frame) {
    State& s = *state_;
    ++s.frames;
    // Direction is ignored: frames of 3 and -5 pixels give a largest frame of 5 and a total of 8.
    const std::int64_t d = std::abs(frame.integerValue(EventField::scrollWheelPointDeltaAxis1));
    if (d > s.largestFramePixels) s.largestFramePixels = d;
    s.outputPixels += d;

    const Point location = frame.location();
    if (!s.firstLocation) {
        s.firstLocation = location;
    } else if (!s.outputLocationsChanged) {
        // Compares with the first frame's location, not the previous one, and stays true once set,
        // because the branch is then skipped.
        s.outputLocationsChanged = location.x != s.firstLocation->x || location.y != s.firstLocation->y;
    }

    const std::optional<Point> pointer = events_.pointerLocation();
    // An unknown pointer position leaves the maximum as it was. Otherwise the mismatch is a
    // straight-line distance: 3 across and 4 down count as 5.
    if (!pointer) return;
    const double mismatch = std::hypot(pointer->x - location.x, pointer->y - location.y);
    if (mismatch > s.maximumPointerMismatch) s.maximumPointerMismatch = mismatch;
}

ScrollDiagnostics::Snapshot ScrollDiagnostics::snapshot() const {
    const State& s = *state_;
    Snapshot snap;
    snap.path = s.path;
    snap.accepted = accepted;
    snap.continuous = continuous;
    snap.frames = s.frames;
    snap.maximumPointerMismatch = s.maximumPointerMismatch;
    snap.outputPixels = s.outputPixels;
    snap.outputLocationsChanged = s.outputLocationsChanged;
    snap.clockMode = std::string(currentClockMode);
    snap.frameSource = currentFrameSource;
    snap.intervals = s.frameIntervals;
    snap.largestFramePixels = s.largestFramePixels;
    return snap;
}

// Expects ascending order. The position is cut down to a whole index, without interpolation: 20
// samples give 19 * 0.95 = 18.05, so index 18, the second largest. A single sample gives index 0.
double ScrollDiagnostics::percentile95(const std::vector<double>& sorted) {
    if (sorted.empty()) return 0;
    const double position = static_cast<double>(sorted.size() - 1) * 0.95;
    return sorted[static_cast<std::size_t>(position)];
}

std::string ScrollDiagnostics::Snapshot::json() const {
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const double maximum = sorted.empty() ? 0.0 : sorted.back();

    // nlohmann's object keeps its keys sorted.
    nlohmann::json document = {
        {"absoluteVerticalPixels", outputPixels},
        {"acceptedDiscreteEvents", accepted},
        {"bypassedContinuousEvents", continuous},
        {"clockMode", clockMode},
        {"frameIntervalMaximumMs", maximum},
        {"frameIntervalP95Ms", percentile95(sorted)},
        {"frameIntervalsRecorded", static_cast<std::int64_t>(intervals.size())},
        {"largestVerticalFramePixels", largestFramePixels},
        {"maximumPointerMismatchPixels", maximumPointerMismatch},
        {"outputLocationsChanged", outputLocationsChanged},
        {"postedFrames", frames},
    };
    // Only where the platform names its frame source (the desktop's vblank,
    // a timer and why): the eleven members above stay as they are.
    if (!frameSource.empty()) document["frameSource"] = frameSource;
    // Encoding failures stay silent: the next flush tries again.
    try {
        // dump() throws on invalid UTF-8, which could come in through a string such as
        // frameSource. The empty result then makes write() return false before it touches the
        // disk.
        return document.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

bool ScrollDiagnostics::Snapshot::write() const {
    const std::string text = json();
    if (text.empty() || path.empty()) return false;

    // A temporary file beside the target, renamed over it: a reader never
    // sees a partial document.
    std::string temporary = path + ".XXXXXX";
    // mkstemp() replaces the X's in place, so `temporary` holds the real name that the rename and
    // the unlink need.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) ok = false;
        else written += static_cast<std::size_t>(n);
    }
    // mkstemp() creates the file for its owner only; 0644 lets other users read it as well. Here
    // and in the next line the call stands before `&& ok`, so that the descriptor is closed even
    // after a failed write.
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    // After any failure the temporary file is removed, and the target keeps its previous content.
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

void ScrollDiagnostics::enqueue(Snapshot snapshot) {
    {
        std::lock_guard lock(queueMutex_);
        // Replaces one not yet taken: the newer snapshot holds all it held.
        pending_ = std::move(snapshot);
    }
    queueChanged_.notify_all();
}

// The observer runs on the writer thread. The writer copies it when it takes a snapshot, so a new
// observer does not see a write that has already been taken.
void ScrollDiagnostics::setWriteObserver(std::function<void(const Snapshot&, bool)> observer) {
    std::lock_guard lock(queueMutex_);
    writeObserver_ = std::move(observer);
}

void ScrollDiagnostics::waitForWrites() {
    std::unique_lock lock(queueMutex_);
    // Both conditions are needed: the writer empties pending_ before it starts writing, so the
    // slot alone would look finished too early. A flush still in its delay is not waited for.
    queueChanged_.wait(lock, [this] { return !pending_ && !writing_; });
}

void ScrollDiagnostics::writerLoop() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [this] { return stopping_ || pending_; });
        if (stopping_) return;
        Snapshot snapshot = std::move(*pending_);
        pending_.reset();
        writing_ = true;
        std::function<void(const Snapshot&, bool)> observer = writeObserver_;
        // Unlocked for the write and the observer, so that enqueue() does not wait for the disk
        // and the observer may call setWriteObserver() without deadlock.
        lock.unlock();
        const bool written = snapshot.write();
        if (observer) observer(snapshot, written);
        lock.lock();
        writing_ = false;
        // One condition variable serves the writer and waitForWrites(), so all waiters are woken
        // and each checks its own condition.
        queueChanged_.notify_all();
    }
}

} // namespace rovelin
