/*
 * Records a scrolling session as lines that can be replayed. platform() hands out the platform
 * wrapped in seams, and what crosses them reaches Writer through its listener methods. Writer
 * gathers the lines of one step in group_; commit() appends them and only then moves on its record
 * of what was last written, against which later steps are compared. A call to stop(), a limit and
 * a failed append all end in Writer::stop(), which adds the "end" line and commits the file.
 */
#include <rovelin/SessionRecorder.h>

#include "RecordingFile.h"
#include "RecordingSeams.h"

#include <rovelin/ReplayFormat.h>
#include <rovelin/ScrollEngine.h>

#include <algorithm>
#include <map>
#include <vector>

namespace rovelin {

namespace {
// Room kept for the last line, {"t":…,"do":"end"}, in bytes.
constexpr std::uint64_t endLineBytes = 64;
// The most the format takes of a display's rate, in frames per second.
constexpr double maximumFramesPerSecond = 1000;
} // namespace

// Turns what crosses the seams into lines of the file. A dispatch's lines go
// out together or not at all, so that a file cut at a limit ends on a whole
// step.
class SessionRecorder::Writer final : public recording::SeamListener {
public:
    explicit Writer(recording::RecordingSeams& seams) : seams_(seams) {}
    // Destroying the writer in the middle of a recording abandons the file, since only stop()
    // commits it.
    ~Writer() { file_.abandon(); }

    // Returns nothing on success and otherwise the problem as text. A recording already under way
    // is stopped first, even if the new one then cannot begin. The listener is set last, so
    // neither the cancelled glide nor the reading of the setup is recorded as a step.
    std::optional<std::string> start(ScrollEngine& engine, const std::string& path, const RecordingOptions& options) {
        if (engine_) stop(RecordingEnd::stopped, now());
        if (options.maximumSeconds <= 0) return "the time limit must be above 0";
        if (auto problem = file_.open(path)) return problem;
        // From rest: the replay starts with no glide under way.
        engine.cancelGlide();
        // currentSettings() reads through engine_, and applicationName() uses options_ and names_,
        // so these must be set before the setup is filled in.
        engine_ = &engine;
        options_ = options;
        path_ = path;
        names_.clear();
        frames_ = 0;
        startTime_ = lastTime_ = seams_.inner().clock.uptimeSeconds();

        replay::SetupLine setup;
        // The chained assignments here and below also fill the last written values, so that the
        // first step records only what differs from the setup.
        setup.displays = lastDisplays_ = currentDisplays();
        setup.displayLink = seams_.inner().displays.supportsDisplayLinks();
        setup.frontmost = lastFront_ = applicationName(engine.foregroundApplication());
        setup.pointer = lastPointer_ = seams_.inner().events.pointerLocation().value_or(Point{});
        setup.settings = settings_ = currentSettings();
        setup.enabled = engine.enabled && engine.tap() != nullptr;
        const std::string line = replay::recordedSetupLine(setup) + '\n';
        // The first line must leave room for the last: a setup line of 300 bytes needs a limit of
        // at least 364. On failure engine_ is cleared again so that isRecording() returns false.
        if (line.size() + endLineBytes > options.maximumBytes) {
            engine_ = nullptr;
            file_.abandon();
            return "the size limit is too small for the first line";
        }
        file_.append(line);
        seams_.setListener(this);

        // The time limit also ends a recording in which nothing happens.
        const std::uint64_t generation = ++generation_;
        // The callback is not cancelled when a recording stops, so it checks for itself whether it
        // still applies. `alive` is tested first because the writer may be gone. The generation
        // tells recordings apart: if the first was stopped early and a second is running, the
        // first timer carries 1, finds 2 and returns.
        seams_.inner().runLoop.callAfter(options.maximumSeconds, [alive = std::weak_ptr<bool>(alive_), this,
                                                                  generation] {
            if (alive.expired() || !engine_ || generation != generation_) return;
            finishAtLimit(RecordingEnd::timeLimit, startTime_ + options_.maximumSeconds);
        });
        return std::nullopt;
    }

    // Does nothing without a recording, so a second call returns no outcome. The listener is
    // removed before the file is closed, which keeps further steps out.
    std::optional<RecordingOutcome> stop(RecordingEnd end, double t) {
        if (!engine_) return std::nullopt;
        seams_.setListener(nullptr);
        engine_ = nullptr;
        RecordingOutcome outcome;
        outcome.end = end;
        outcome.path = path_;
        outcome.frames = frames_;
        // The time never goes below that of the last line written, so times in the file do not run
        // backwards.
        file_.append(replay::actionLine(std::max(t, lastTime_), "end") + '\n');
        outcome.bytes = file_.bytes();
        // A failed commit overrides the reason for ending, since the file was then not completed.
        if (auto problem = file_.commit()) {
            outcome.end = RecordingEnd::failed;
            outcome.problem = *problem;
        }
        return outcome;
    }

    bool isRecording() const { return engine_ != nullptr; }
    double now() const { return seams_.inner().clock.uptimeSeconds(); }
    void setEndObserver(std::function<void(const RecordingOutcome&)> observer) { endObserver_ = std::move(observer); }

    // ---- SeamListener

    void beginDispatch(double t) override {
        group_.clear();
        groupTime_ = std::max(t, lastTime_);
        // A step at or past the limit is not written. With a start at 100 and a limit of 30, a
        // dispatch at 131 ends the recording at 130. The early return matters: finishAtLimit() has
        // cleared engine_, which noteSettings() would read. A later endDispatch() finds no engine
        // and writes nothing.
        if (t - startTime_ >= options_.maximumSeconds) {
            finishAtLimit(RecordingEnd::timeLimit, startTime_ + options_.maximumSeconds);
            return;
        }
        noteSettings(false);
    }
    void endDispatch() override { commit(); }

    void noteEvent(EventType type, const ScrollEvent& event, TapVerdict verdict) override {
        add(replay::eventLine(groupTime_, type, event, verdict));
    }
    // A moved pointer gets its own line ahead of the tick, so that a replay has the pointer in
    // place when the tick runs.
    void noteTick(std::optional<Point> pointer) override {
        // Where the engine puts its frames when it cannot tell.
        const Point at = pointer.value_or(Point{});
        if (!(at == lastPointer_)) add(replay::pointerLine(groupTime_, at));
        pointer_ = at;
        add(replay::actionLine(groupTime_, "tick"));
    }
    void notePost(const ScrollEvent& frame) override {
        add(replay::postLine(groupTime_, frame));
        ++groupFrames_;
    }
    void noteActivation(const std::optional<RunningApplication>& front) override {
        front_.emplace(applicationName(front));
        add(replay::activateLine(groupTime_, *front_));
    }
    void noteInterruption() override {
        // Sleep and a session switch reach the engine as the same notice; a
        // change of displays is told by the displays themselves.
        displays_ = currentDisplays();
        add(displays_ == lastDisplays_ ? replay::actionLine(groupTime_, "sleep")
                                       : replay::screensChangedLine(groupTime_, displays_));
    }
    // ScrollEngine::start() reads the frontmost application afresh when it makes a tap. An
    // application that differs from the last one written is therefore recorded before the "enable"
    // line.
    void noteEnabled() override {
        outside();
        front_.emplace(applicationName(seams_.inner().workspace.frontmostApplication()));
        if (*front_ != lastFront_) add(replay::activateLine(groupTime_, *front_));
        add(replay::actionLine(groupTime_, "enable"));
        commit();
    }
    void notePaused() override {
        outside();
        add(replay::actionLine(groupTime_, "pause"));
        commit();
    }
    // Passing true writes a "set" line even when no setting changed, because the end of the glide
    // itself has to be replayed.
    void noteGlideCancelled() override {
        outside(true);
        commit();
    }

private:
    // A step of the application's, outside any dispatch: `cancels` when it
    // ended the glide.
    void outside(bool cancels = false) {
        group_.clear();
        groupTime_ = std::max(now(), lastTime_);
        noteSettings(cancels);
    }

    void add(const std::string& line) {
        group_ += line;
        group_ += '\n';
    }

    // A save of the settings ends the glide: a "set" line, with what changed.
    void noteSettings(bool always) {
        // Kept in a member because commit() takes it over as the last written settings once the
        // group is in the file.
        settingsNow_ = currentSettings();
        if (always || !(settingsNow_ == settings_)) add(replay::setLine(groupTime_, settings_, settingsNow_));
    }

    // The group goes out whole, or the recording ends before it.
    void commit() {
        if (!engine_ || group_.empty()) return;
        // The end line's room stays reserved: with a limit of 1000 and 900 bytes written, a group
        // of 40 makes 1004 and ends the recording, while one of 36 just fits.
        if (file_.bytes() + group_.size() + endLineBytes > options_.maximumBytes) {
            finishAtLimit(RecordingEnd::sizeLimit, groupTime_);
            return;
        }
        if (!file_.append(group_)) {
            finishAtLimit(RecordingEnd::failed, groupTime_);
            return;
        }
        // From here the step counts as written. Updating these values earlier would let a dropped
        // group hide a change from later comparisons. settingsNow_ is current because
        // beginDispatch() and outside() both call noteSettings() before anything is committed.
        group_.clear();
        lastTime_ = groupTime_;
        settings_ = settingsNow_;
        if (pointer_) lastPointer_ = *pointer_;
        if (front_) lastFront_ = *front_;
        // Empty means that no displays were noted in this step; currentDisplays() itself returns
        // at least one entry.
        if (!displays_.empty()) lastDisplays_ = displays_;
        frames_ += groupFrames_;
        clearNoted();
    }

    void clearNoted() {
        pointer_.reset();
        front_.reset();
        displays_.clear();
        groupFrames_ = 0;
    }

    // Ends a recording that nobody asked to stop, and drops the step in progress.
    void finishAtLimit(RecordingEnd end, double t) {
        group_.clear();
        clearNoted();
        // Read before stop(), which goes on to append and commit, so the first problem is the one
        // reported.
        const std::string problem = file_.problem();
        std::optional<RecordingOutcome> outcome = stop(end, t);
        if (!outcome) return;
        if (end == RecordingEnd::failed) {
            outcome->end = RecordingEnd::failed;
            outcome->problem = problem;
        }
        // Called last, when the recording is already closed. An explicit stop() returns its
        // outcome to the caller and does not come through here.
        if (endObserver_) endObserver_(*outcome);
    }

    std::optional<std::string> applicationName(const std::optional<RunningApplication>& application) {
        // Without an identifier the engine treats an application as none.
        if (!application || !application->desktopEntryId) return std::nullopt;
        const std::string& id = *application->desktopEntryId;
        if (options_.applicationIds) return id;
        auto [found, added] = names_.try_emplace(id, "");
        if (added) found->second = "app-" + std::to_string(names_.size());
        return found->second;
    }

    // Needs engine_ to be set.
    replay::SettingsLine currentSettings() {
        replay::SettingsLine settings;
        settings.speed = engine_->stream().speed;
        settings.smoothing = engine_->stream().smoothing;
        settings.reversed = engine_->stream().reversed;
        for (const std::string& id : engine_->excluded)
            settings.excluded.push_back(*applicationName(RunningApplication{id, id}));
        // Sorted so that comparing two readings, or their text, does not depend on the order in
        // which the engine's set is walked.
        std::sort(settings.excluded.begin(), settings.excluded.end());
        return settings;
    }

    // The screens the platform lists, the main display first.
    std::vector<replay::DisplayLine> currentDisplays() {
        FrameClockPlatform& displays = seams_.inner().displays;
        const DisplayID main = displays.mainDisplay();
        const std::vector<ScreenInfo> screens(displays.screens().begin(), displays.screens().end());
        std::vector<replay::DisplayLine> list;
        // Skips displays without a positive area and identifiers already listed, so the main
        // display, added first, is not repeated by the loop over the screens. A rate of 0 or NaN
        // becomes 60, and one of 2000 is cut to 1000.
        auto add = [&](DisplayID id, double framesPerSecond, bool hasScreen) {
            const Rect bounds = displays.displayBounds(id);
            if (!(bounds.width > 0 && bounds.height > 0)) return;
            for (const replay::DisplayLine& known : list) {
                if (known.id == id) return;
            }
            const double fps = framesPerSecond > 0 ? std::min(framesPerSecond, maximumFramesPerSecond) : 60.0;
            list.push_back(replay::DisplayLine{id, bounds, fps, hasScreen});
        };
        const auto mainScreen = std::find_if(screens.begin(), screens.end(),
                                             [main](const ScreenInfo& s) { return s.displayID == main; });
        add(main, mainScreen != screens.end() ? mainScreen->maximumFramesPerSecond : 60.0, mainScreen != screens.end());
        for (const ScreenInfo& screen : screens) add(screen.displayID, screen.maximumFramesPerSecond, true);
        // No display at all: one far away that no event falls on.
        if (list.empty()) list.push_back(replay::DisplayLine{main, Rect{-1e9, -1e9, 1, 1}, 60, false});
        return list;
    }

    recording::RecordingSeams& seams_;
    RecordingFile file_;
    ScrollEngine* engine_ = nullptr;
    RecordingOptions options_;
    std::string path_;
    std::function<void(const RecordingOutcome&)> endObserver_;
    std::map<std::string, std::string, std::less<>> names_;
    // Only its lifetime counts: it expires with the writer, which tells a late timer not to touch
    // `this`.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::uint64_t generation_ = 0;
    double startTime_ = 0;
    double lastTime_ = 0;
    std::size_t frames_ = 0;

    // What was last written.
    replay::SettingsLine settings_;
    Point lastPointer_;
    std::optional<std::string> lastFront_;
    std::vector<replay::DisplayLine> lastDisplays_;

    // The step being written, and what it changes once it is.
    std::string group_;
    double groupTime_ = 0;
    replay::SettingsLine settingsNow_;
    std::optional<Point> pointer_;
    // The outer optional says whether this step noted an application, the inner one whether there
    // was one. Activation with no application in front is thus distinct from no activation.
    std::optional<std::optional<std::string>> front_;
    std::vector<replay::DisplayLine> displays_;
    std::size_t groupFrames_ = 0;
};

SessionRecorder::SessionRecorder(EnginePlatform platform)
    : seams_(std::make_unique<recording::RecordingSeams>(platform)), writer_(std::make_unique<Writer>(*seams_)) {}

// The seams call the writer through a plain listener, so it is detached before the writer is
// destroyed. The writer goes before the seams it refers to.
SessionRecorder::~SessionRecorder() {
    seams_->setListener(nullptr);
    writer_.reset();
}

EnginePlatform SessionRecorder::platform() { return seams_->platform(); }

std::optional<std::string> SessionRecorder::start(ScrollEngine& engine, const std::string& path,
                                                  RecordingOptions options) {
    return writer_->start(engine, path, options);
}

// Returns nothing when no recording is under way, for instance after a limit has already ended it.
std::optional<RecordingOutcome> SessionRecorder::stop() { return writer_->stop(RecordingEnd::stopped, writer_->now()); }

bool SessionRecorder::isRecording() const { return writer_->isRecording(); }

void SessionRecorder::setEndObserver(std::function<void(const RecordingOutcome&)> observer) {
    writer_->setEndObserver(std::move(observer));
}

} // namespace rovelin
