#pragma once

#include <rovelin/Platform.h>
#include <rovelin/ScrollEvent.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rovelin {

// Opt-in recorder of what the engine did, switched on by ROVELIN_DIAGNOSTICS
// (the path of a JSON file). Fields are touched on the main thread only; the
// file is encoded and written on one writer thread from a copied snapshot.
class ScrollDiagnostics {
public:
    static constexpr const char* environmentVariable = "ROVELIN_DIAGNOSTICS";
    static constexpr std::size_t maximumIntervals = 20000;
    static constexpr double flushDelaySeconds = 0.1;

    // A recorder when `value` is a non-empty path, else nothing.
    static std::unique_ptr<ScrollDiagnostics> fromValue(std::optional<std::string_view> value, RunLoop& runLoop,
                                                        EventServices& events);
    // Reads the environment and hands its value to fromValue.
    static std::unique_ptr<ScrollDiagnostics> fromEnvironment(RunLoop& runLoop, EventServices& events);

    ~ScrollDiagnostics();
    ScrollDiagnostics(const ScrollDiagnostics&) = delete;
    ScrollDiagnostics& operator=(const ScrollDiagnostics&) = delete;

    // Asks for the file to be rewritten 0.1 s from now; flushes in between
    // coalesce. Aborts off the main thread.
    void flush();
    // Records one frame event about to be posted.
    void output(const ScrollEvent& frame);
    // Appends one tick interval in milliseconds, up to maximumIntervals.
    void recordInterval(double milliseconds);

    const std::string& path() const { return state_->path; }

    // Written by the engine on the main thread.
    std::int64_t accepted = 0;
    std::int64_t continuous = 0;
    std::string_view currentClockMode = "stopped";
    // The platform's words on what times the frames; empty: not said.
    std::string currentFrameSource;

    std::int64_t frames() const { return state_->frames; }
    std::int64_t outputPixels() const { return state_->outputPixels; }
    std::int64_t largestFramePixels() const { return state_->largestFramePixels; }
    double maximumPointerMismatch() const { return state_->maximumPointerMismatch; }
    bool outputLocationsChanged() const { return state_->outputLocationsChanged; }
    const std::vector<double>& frameIntervals() const { return state_->frameIntervals; }
    bool flushPending() const { return state_->flushPending; }

    // An immutable copy of what the file says.
    struct Snapshot {
        std::string path;
        std::int64_t accepted = 0;
        std::int64_t continuous = 0;
        std::int64_t frames = 0;
        double maximumPointerMismatch = 0;
        std::int64_t outputPixels = 0;
        bool outputLocationsChanged = false;
        std::string clockMode;
        std::string frameSource;
        std::vector<double> intervals;
        std::int64_t largestFramePixels = 0;

        // The eleven members, and the frame source where one is named,
        // pretty-printed with sorted keys.
        std::string json() const;
        // Replaces the file atomically; false on any failure.
        bool write() const;
    };
    Snapshot snapshot() const;

    // The 95th-percentile element of ascending `sorted` (no interpolation); 0 when empty.
    static double percentile95(const std::vector<double>& sorted);

    // Waits until the newest queued snapshot has been written. For tools and
    // tests that must read the file right after a flush.
    void waitForWrites();
    // Called on the writer thread after each write, with its outcome.
    void setWriteObserver(std::function<void(const Snapshot&, bool written)> observer);

private:
    ScrollDiagnostics(std::string path, RunLoop& runLoop, EventServices& events);

    // Held through a shared pointer so that the delayed flush can see it only
    // weakly: a pending flush never keeps a destroyed recorder alive.
    struct State {
        std::string path;
        bool flushPending = false;
        std::int64_t frames = 0;
        double maximumPointerMismatch = 0;
        std::int64_t outputPixels = 0;
        std::optional<Point> firstLocation;
        bool outputLocationsChanged = false;
        std::vector<double> frameIntervals;
        std::int64_t largestFramePixels = 0;
        ScrollDiagnostics* owner = nullptr;
    };

    void enqueue(Snapshot snapshot);
    void writerLoop();

    std::shared_ptr<State> state_;
    RunLoop& runLoop_;
    EventServices& events_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    // At most one snapshot waits: a newer one replaces it, since each holds
    // everything since the start (and up to maximumIntervals intervals).
    std::optional<Snapshot> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::function<void(const Snapshot&, bool)> writeObserver_;
    std::thread writer_;
};

} // namespace rovelin
