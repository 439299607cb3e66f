// Running a script: the real engine on the simulated platform in virtual
// time, its output printed line by line, or checked against the recording.

#include "FrameVerifier.h"
#include "Replay.h"

#include <rovelin/ScrollEngine.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>

namespace rovelin::replay {

using ordered = nlohmann::ordered_json;

namespace {

// The engine never came to rest: a fault of the engine, not of the script.
struct NoRest {};

// One run of one script: step() for each line in order, then finish() once. Input goes through the
// simulated platform into the engine; what the engine posts comes back through onPost to
// printPost(), and noteClock() looks for a changed clock mode after each callback and each handled
// input. A script's "end" sets ended_ and a missing rest sets fault_; both make step() ignore
// whatever follows.
class Runner {
public:
    // Virtual seconds that the clock may run after the last input line. Every
    // glide ends within a few seconds; past this the engine is at fault.
    static constexpr double maximumRunOnSeconds = 3600;

    // Sets up the platform first, then builds the engine on it, then applies the stream settings,
    // and enables last, so that the engine starts with everything in place.
    Runner(const Setup& setup, std::ostream& output, const std::string& diagnosticsPath, FrameVerifier* verifier = nullptr)
        : out_(output), verifier_(verifier) {
        platform_.displays.setDisplays(setup.displays);
        platform_.displays.displayLinks = setup.displayLink;
        // With recorded ticks the frame callbacks stay out of the virtual loop and fire only on a
        // "tick" action.
        platform_.displays.manualFrames = setup.recordedTicks;
        // Printed as they come, never kept: memory stays flat however long the script.
        platform_.displays.keepMade = false;
        platform_.events.keepPosted = false;
        platform_.events.trusted = setup.trusted;
        platform_.events.postAccess = setup.postAccess;
        // Needs at least one display. Without a pointer in the setup, the pointer starts at the
        // centre of the first one: bounds at 0, 0 of 1440 by 900 give 720, 450.
        const Rect main = setup.displays.front().bounds;
        platform_.events.pointer = setup.pointer.value_or(Point{main.x + main.width / 2, main.y + main.height / 2});
        if (setup.frontmost) platform_.workspace.frontmost = RunningApplication{setup.frontmost, *setup.frontmost};
        // Captures this, as the write observer below does, so a Runner must stay where it was
        // built.
        platform_.events.onPost = [this](const sim::ScriptedEvents::Posted& posted) { printPost(posted); };

        auto diagnostics = ScrollDiagnostics::fromValue(
            diagnosticsPath.empty() ? std::nullopt : std::optional<std::string_view>(diagnosticsPath),
            platform_.loop, platform_.events);
        if (diagnostics) {
            diagnostics->setWriteObserver([this](const ScrollDiagnostics::Snapshot& snapshot, bool written) {
                // On the writer thread; read on the main thread only after waitForWrites().
                if (written) lastWritten_ = snapshot.json();
            });
        }
        engine_.emplace(platform_.platform(), std::move(diagnostics));
        engine_->stream().speed = setup.speed;
        engine_->stream().smoothing = setup.smoothing;
        engine_->stream().reversed = setup.reversed;
        engine_->excluded = {setup.excluded.begin(), setup.excluded.end()};
        if (setup.enabled) enable();
    }

    // Runs virtual time up to the step and handles it. Nothing after an "end"
    // or a fault.
    void step(const Step& step) {
        // Callers may keep passing steps after an "end" or a fault; they have no effect.
        if (ended_ || fault_) return;
        if (const auto* post = std::get_if<RecordedPost>(&step.what)) {
            // Runs nothing: only --verify looks at it.
            if (verifier_) verifier_->expect(step.line, step.t, post->frame);
            return;
        }
        try {
            advanceBefore(step.t);
            // Set only after the advance, so that checkRest() measures the time since the previous
            // input while the gap up to this step is run.
            lastInput_ = step.t;
            if (const auto* input = std::get_if<InputEvent>(&step.what)) {
                handle(*input, step.t, step.line);
            } else {
                const Action& action = std::get<Action>(step.what);
                if (action.kind == Action::end) {
                    // Unlike other steps, "end" also runs what is due exactly at its own time.
                    // advanceBefore() has already run everything earlier.
                    advanceThrough(step.t);
                    ended_ = true;
                    return;
                }
                perform(action);
            }
            noteClock();
        } catch (const NoRest&) {
            noteFault();
        }
    }

    // After the last line: without an "end", until the clock has stopped and
    // no delayed call is pending; then the diagnostics line.
    void finish() {
        if (!ended_ && !fault_) {
            try {
                // Repeating callbacks are not in pendingCalls(), so the clock is asked separately.
                // A pending one-shot call keeps the loop going even when the clock stands still,
                // since it may start the clock again.
                while (engine_->frameClock().isRunning() || platform_.loop.pendingCalls() > 0) {
                    checkRest();
                    // With recorded ticks the clock can be running while the loop is empty,
                    // because its frames wait for a "tick" that will not come. Without this break
                    // the loop would spin forever.
                    if (!platform_.loop.runNext()) break;
                    noteClock();
                }
            } catch (const NoRest&) {
                noteFault();
            }
        }
        if (ScrollDiagnostics* diagnostics = engine_->diagnostics(); diagnostics && !fault_) {
            // The observer fills lastWritten_ on the writer thread; the wait must come before it
            // is read below.
            diagnostics->waitForWrites();
            ordered line;
            line["t"] = platform_.loop.now();
            // If no snapshot was written, the member is null rather than missing.
            line["diagnostics"] = lastWritten_.empty() ? ordered() : ordered::parse(lastWritten_);
            out_ << line.dump() << '\n';
        }
        engine_->stop();
        out_.flush();
    }

    bool ended() const { return ended_; }
    const std::optional<std::string>& fault() const { return fault_; }

private:
    // Runs the callbacks due before t, one at a time so that each change of the clock gets its own
    // line and time. With callbacks due at 1.0 and 1.5 and a step at 1.5, the first runs now and
    // the second only after the step's input.
    void advanceBefore(double t) {
        while (auto due = platform_.loop.nextDue()) {
            if (!(*due < t)) break;
            checkRest();
            platform_.loop.runNext();
            noteClock();
        }
        // Nothing due before t is left, so this only moves the virtual time up to t.
        platform_.loop.runBefore(t);
    }

    // As advanceBefore(), but callbacks due exactly at t run too.
    void advanceThrough(double t) {
        while (auto due = platform_.loop.nextDue()) {
            if (!(*due <= t)) break;
            checkRest();
            platform_.loop.runNext();
            noteClock();
        }
        platform_.loop.runThrough(t);
    }

    void checkRest() const {
        // Asked before a callback runs, not after. With the last input at 10, callbacks go on
        // until the time has passed 3610; the next one due then throws. A long gap with nothing
        // due is no fault, since no callback asks.
        if (platform_.loop.now() - lastInput_ > maximumRunOnSeconds) throw NoRest{};
    }

    void noteFault() {
        char text[160];
        std::snprintf(text, sizeof text, "the engine did not come to rest within %.0f s of virtual time after t = %.17g",
                      maximumRunOnSeconds, lastInput_);
        fault_ = text;
    }

    void handle(const InputEvent& input, double t, std::size_t lineNumber) {
        ScrollEvent event = input.event;
        // An event without a location happens where the pointer is, or at the origin if there is
        // no pointer.
        if (!input.hasLocation) event.setLocation(platform_.events.pointer.value_or(Point{}));
        // The engine may post from inside this call. Those posts are printed at once, so they
        // stand before the event's own result line.
        const TapVerdict verdict = platform_.events.deliver(input.type, event);
        // Only events that carry a recorded result are compared.
        if (verifier_ && input.result) verifier_->verdict(lineNumber, *input.result, verdict);
        ordered line;
        line["t"] = t;
        line["event"] = eventTypeName(input.type);
        line["result"] = verdict == TapVerdict::drop ? "drop" : "pass";
        out_ << line.dump() << '\n';
    }

    // As the application turns smoothing on and off.
    void enable() {
        // enabled stays false when start() fails, so a later "enable" tries again. Enabling twice
        // does nothing.
        if (!engine_->enabled && engine_->start()) engine_->enabled = true;
    }
    void pause() {
        // Cleared so that a later enable() starts the engine again.
        engine_->enabled = false;
        engine_->cancelGlide();
        engine_->stop();
    }

    void perform(const Action& action) {
        switch (action.kind) {
        case Action::activate:
            platform_.workspace.activate(action.app ? std::optional(RunningApplication{action.app, *action.app})
                                                    : std::nullopt);
            break;
        case Action::sleep:
            platform_.workspace.sleep();
            break;
        case Action::sessionResign:
            platform_.workspace.sessionResign();
            break;
        case Action::screensChanged:
            // New displays must be in place before the observers hear of the change. Without
            // displays in the action, only the notice is sent.
            if (action.displays) platform_.displays.setDisplays(*action.displays);
            platform_.workspace.screensChanged();
            break;
        case Action::pointer:
            platform_.events.pointer = action.location;
            break;
        case Action::set:
            // Members missing from the action leave their setting as it was; a given excluded list
            // replaces the old one whole.
            if (action.speed) engine_->stream().speed = *action.speed;
            if (action.smoothing) engine_->stream().smoothing = *action.smoothing;
            if (action.reversed) engine_->stream().reversed = *action.reversed;
            if (action.excluded) engine_->excluded = {action.excluded->begin(), action.excluded->end()};
            // The settings save: the glide ends before anything is written.
            engine_->cancelGlide();
            break;
        case Action::pause:
            pause();
            break;
        case Action::enable:
            enable();
            break;
        case Action::tick:
            // Nothing when no clock runs: the recording was cut mid-glide.
            platform_.displays.fireFrame();
            break;
        // step() handles "end" itself and never passes it on to here.
        case Action::end:
            break;
        }
    }

    // The verifier gets the post whether or not the output can take the line, which is what lets
    // verifyScript() discard the output.
    void printPost(const sim::ScriptedEvents::Posted& posted) {
        out_ << postLine(posted.time, posted.event) << '\n';
        if (verifier_) verifier_->replayed(posted.time, posted.event);
    }

    void noteClock() {
        const std::string_view mode = engine_->frameClock().mode();
        // Prints changes only. lastMode_ begins as stopped, so a run whose clock never starts
        // prints no clock line.
        if (mode == lastMode_) return;
        lastMode_ = mode;
        ordered line;
        line["t"] = platform_.loop.now();
        line["clock"] = mode;
        out_ << line.dump() << '\n';
    }

    std::ostream& out_;
    FrameVerifier* verifier_;
    sim::SimulatedPlatform platform_;
    // Declared after platform_ and so destroyed before it: the engine is built on that platform.
    std::optional<ScrollEngine> engine_;
    std::string_view lastMode_ = ScrollFrameClock::stopped;
    std::string lastWritten_;
    double lastInput_ = 0;
    bool ended_ = false;
    std::optional<std::string> fault_;
};

} // namespace

// Runs a script that is already in memory. Returns the engine's fault, or nothing when the run
// came to rest.
std::optional<std::string> runScript(const Script& script, std::ostream& output, const std::string& diagnosticsPath) {
    Runner runner(script.setup, output, diagnosticsPath);
    for (const Step& step : script.steps) {
        if (runner.ended() || runner.fault()) break;
        runner.step(step);
    }
    runner.finish();
    return runner.fault();
}

// Reads and runs one line at a time, so the script is never held whole. Reading goes on after an
// "end", so that the reader can still refuse a line that follows it.
RunResult runScript(std::istream& input, std::ostream& output, const std::string& diagnosticsPath) {
    ScriptReader reader(input);
    ScriptReader::Item item = reader.next();
    Setup setup;
    if (auto* first = std::get_if<Setup>(&item)) {
        setup = std::move(*first);
        item = reader.next();
    }
    Runner runner(setup, output, diagnosticsPath);
    for (;; item = reader.next()) {
        if (const auto* step = std::get_if<Step>(&item)) {
            runner.step(*step);
            if (runner.fault()) break;
        } else if (const auto* error = std::get_if<ParseError>(&item)) {
            // Left unfinished: the script's own fault is the news.
            return RunResult{RunResult::scriptFault, *error};
        } else {
            // Only the end of input gets here: the reader accepts a setup on the first line alone,
            // and that one was taken above.
            break;
        }
    }
    runner.finish();
    if (runner.fault()) return RunResult{RunResult::engineFault, ParseError{0, *runner.fault()}};
    return RunResult{};
}

VerifyResult verifyScript(std::istream& input) {
    ScriptReader reader(input);
    ScriptReader::Item item = reader.next();
    Setup setup;
    if (auto* first = std::get_if<Setup>(&item)) {
        setup = std::move(*first);
        item = reader.next();
    }
    // The run's own lines go nowhere.
    std::ostream discarded(nullptr);
    FrameVerifier verifier;
    // A stream without a buffer refuses all output, so the lines vanish. The empty path means that
    // no diagnostics are asked for.
    Runner runner(setup, discarded, "", &verifier);
    for (;; item = reader.next()) {
        if (const auto* step = std::get_if<Step>(&item)) {
            runner.step(*step);
            // The first difference is the one reported, so there is no point in running on.
            if (runner.fault() || verifier.difference()) break;
        } else if (const auto* error = std::get_if<ParseError>(&item)) {
            return VerifyResult{VerifyResult::scriptFault, *error};
        } else {
            break;
        }
    }
    runner.finish();
    // Comes before the verifier's result: a run that never came to rest counts as an engine fault
    // even if a difference was found too.
    if (runner.fault()) return VerifyResult{VerifyResult::engineFault, ParseError{0, *runner.fault()}};
    // Only after runner.finish(), which can still post frames while the last glide runs out.
    verifier.finish();
    VerifyResult result;
    if (verifier.difference()) {
        result.status = VerifyResult::differs;
        result.error = *verifier.difference();
    }
    // Filled in for a differing run as well.
    result.frames = verifier.frames();
    result.verdicts = verifier.verdicts();
    return result;
}

} // namespace rovelin::replay
