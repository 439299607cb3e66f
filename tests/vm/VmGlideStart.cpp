// Real glides from rest through the input service, with libinput (debug-events)
// reading the clone as the session's compositor would: for every frame, what
// the engine made, what the clone carried and what libinput handed on. Run
// once with front-loading and once without, and compared with the model of
// libinput the poster plans with.

#include "VmGlideStart.h"

#include "DebugEventsLine.h"

#include "VmSession.h"

#include "LibinputDetection.h"
#include "WheelPoster.h"

#include <rovelin/ScrollEventStream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace rovelin::vm {
namespace {

constexpr std::uint64_t msNs = 1'000'000;
constexpr std::uint64_t framePeriod = 16'666'667; // ns, 60 Hz

enum class Act { notchAway, notchBack, tiltRight, pressLeft, releaseLeft, ctrlDown, ctrlUp };

struct Action {
    int atMs; // from the glide's first notch
    Act act;
};

struct GlideCase {
    std::string name;
    std::vector<Action> actions;
    bool cancelled = false;
};

// What the engine does with the tap's events, as far as a glide goes: wheel
// events feed the stream; a press or a change of modifiers ends the glide.
struct EngineClient final : TapClient {
    ScrollEventStream* stream = nullptr;
    int wheels = 0, others = 0;
    TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) override {
        switch (type) {
        case EventType::scrollWheel:
            ++wheels;
            return stream->accept(event) ? TapVerdict::drop : TapVerdict::pass;
        case EventType::flagsChanged:
            ++others;
            if (ScrollEventStream::meaningfulModifiers(event.flags()) != stream->modifiers()) stream->reset();
            return TapVerdict::pass;
        default:
            ++others;
            stream->reset();
            return TapVerdict::pass;
        }
    }
};

struct Row {
    std::uint64_t postedAt = 0;                 // ns, monotonic
    std::int64_t engineV = 0, engineH = 0;     // hi-res units, evdev signs
    std::int64_t cloneV = 0, cloneH = 0;       // what the clone carried
    std::int64_t modelV = 0, modelH = 0;       // what the model says libinput hands on
    bool modelPassed = false;
    std::int64_t libinputV = 0, libinputH = 0; // what libinput handed on
    int libinputEvents = 0;
};

struct CaseRun {
    const GlideCase* glide = nullptr;
    std::vector<Row> rows;
    std::uint64_t end = 0; // ns: nothing of this glide after it
    int unmatched = 0;     // libinput events no frame was posted for
};

struct ScrollLine {
    double printedMs = 0;
    std::int64_t vertical = 0, horizontal = 0; // evdev signs
};

void sumWheel(const std::vector<EvdevReport>& reports, std::size_t from, std::int64_t& v, std::int64_t& h,
              std::vector<EvdevReport>* wheelReports) {
    for (std::size_t i = from; i < reports.size(); ++i) {
        bool wheel = false;
        for (const EvdevInput& e : reports[i]) {
            if (e.type != EV_REL) continue;
            if (e.code == REL_WHEEL_HI_RES) v += e.value;
            if (e.code == REL_HWHEEL_HI_RES) h += e.value;
            wheel = wheel || isWheelCode(e);
        }
        if (wheel && wheelReports) wheelReports->push_back(reports[i]);
    }
}

std::int64_t v120After(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return 0;
    const std::size_t slash = line.find('/', at);
    if (slash == std::string::npos) return 0;
    return std::lround(std::strtod(line.c_str() + slash + 1, nullptr));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string pair(std::int64_t v, std::int64_t h) { return std::to_string(v) + "/" + std::to_string(h); }

class GlideBench {
public:
    GlideBench(bool frontLoading, Check& check) : frontLoading_(frontLoading), check_(check) {
        mouse_.emplace(FakeDevice::mouse(frontLoading ? "Rovelin Glide Mouse" : "Rovelin Plain Glide Mouse", true));
        keyboard_.emplace(FakeDevice::keyboard("Rovelin Glide Keyboard"));
        client_.stream = &stream_;
        // Asked for by the client with its hello, as the app does.
        InputClientOptions options;
        options.frontLoading = frontLoading;
        session_.emplace(&client_, ServiceSession::defaultOptions(), options);
    }

    // Takes the mouse over and starts libinput on its clone.
    bool start() {
        const std::string node = mouse_->node();
        if (!session_->tap() || !session_->pumpUntil([&] { return session_->grabbed(node); }, 3000)) {
            check_.expect(false, "the mouse is taken over");
            return false;
        }
        cloneNode_ = session_->cloneOf(node);
        // The keyboard is read for its modifier keys.
        session_->pumpUntil([&] { return session_->client().status().keyboards >= 1; }, 2000);
        markAsUdevMouse(cloneNode_);
        clone_.emplace(cloneNode_);
        libinput_.emplace(cloneNode_);
        if (!session_->pumpUntil([&] { return libinput_->ready(); }, 20000)) {
            check_.expect(false, "libinput opened the clone: " + libinput_->output());
            return false;
        }
        // A motion tells libinput's clock: its first event sets its time 0.
        motionAt_ = nowNanoseconds();
        mouse_->write({{EV_REL, REL_X, 1}});
        session_->pumpUntil([&] {
            libinput_->ready();
            return libinput_->output().find("POINTER_MOTION") != std::string::npos;
        }, 5000);
        return true;
    }

    void run(const GlideCase& glide) {
        CaseRun run;
        run.glide = &glide;
        stream_.reset();
        const std::uint64_t t0 = nowNanoseconds();
        std::size_t next = 0;
        std::uint64_t last = t0;
        auto due = [&] {
            while (next < glide.actions.size() &&
                   nowNanoseconds() >= t0 + static_cast<std::uint64_t>(glide.actions[next].atMs) * msNs) {
                perform(glide.actions[next++].act);
            }
        };
        due();
        for (int frame = 0; frame < 600; ++frame) {
            const std::uint64_t at = last + framePeriod;
            while (nowNanoseconds() < at) {
                due();
                const auto left = static_cast<int>((at - nowNanoseconds()) / msNs);
                session_->pump(std::max(0, std::min(left, 4)));
            }
            due();
            libinput_->ready(); // keeps its terminal drained
            const std::uint64_t now = nowNanoseconds();
            const double dt = static_cast<double>(now - last) / 1e9;
            last = now;
            if (std::optional<ScrollEvent> event = stream_.nextFrame(dt)) {
                const std::size_t seen = clone_->poll().size();
                const std::uint64_t posted = nowNanoseconds();
                session_->client().post(*event);
                // The service writes it on its next turn, within a millisecond.
                session_->pumpUntil([&] { return clone_->poll().size() > seen; }, 4);
                Row row;
                row.postedAt = posted;
                row.engineV = 4 * event->integerValue(EventField::scrollWheelPointDeltaAxis1);
                row.engineH = -4 * event->integerValue(EventField::scrollWheelPointDeltaAxis2);
                std::vector<EvdevReport> wheel;
                sumWheel(clone_->poll(), seen, row.cloneV, row.cloneH, &wheel);
                for (const EvdevReport& report : wheel) {
                    const LibinputWheelModel::Delivery d = model_.apply(report, posted);
                    row.modelPassed = row.modelPassed || d.passed;
                    row.modelV += d.vertical;
                    row.modelH += d.horizontal;
                }
                run.rows.push_back(row);
            }
            if (!stream_.hasPendingFrames() && next >= glide.actions.size()) break;
        }
        // Past libinput's 500 ms: the next glide starts from rest.
        session_->pump(100);
        run.end = nowNanoseconds();
        libinput_->ready();
        session_->pump(650);
        runs_.push_back(run);
    }

    // Stops libinput and hands each wheel event it reported to its frame.
    void finish() {
        libinput_->finish();
        std::optional<double> motionPrinted;
        std::vector<ScrollLine> scrolls;
        for (const std::string& line : lines(libinput_->output())) {
            if (!motionPrinted) {
                motionPrinted = debugEventMilliseconds(line, "POINTER_MOTION");
                if (motionPrinted) check_.note("calibration: " + line);
            }
            if (const std::optional<double> t = debugEventMilliseconds(line, "POINTER_SCROLL_WHEEL")) {
                // libinput counts away from the user negative.
                scrolls.push_back({*t, -v120After(line, "vert "), v120After(line, "horiz ")});
            }
        }
        if (!motionPrinted) {
            check_.expect(false, "libinput reported the calibrating motion");
            return;
        }
        // libinput's time 0, on our clock (both monotonic).
        const double zeroMs = static_cast<double>(motionAt_) / 1e6 - *motionPrinted;
        if (!scrolls.empty() && !runs_.empty() && !runs_.front().rows.empty()) {
            check_.note("libinput's first wheel event at " + std::to_string(zeroMs + scrolls.front().printedMs) +
                        " ms, the first frame posted at " +
                        std::to_string(static_cast<double>(runs_.front().rows.front().postedAt) / 1e6) + " ms");
        }
        for (const ScrollLine& s : scrolls) {
            const double atMs = zeroMs + s.printedMs;
            Row* best = nullptr;
            double bestGap = 8; // ms: under half a frame
            for (CaseRun& run : runs_) {
                for (Row& row : run.rows) {
                    const double gap = std::abs(static_cast<double>(row.postedAt) / 1e6 - atMs);
                    if (gap < bestGap) {
                        bestGap = gap;
                        best = &row;
                    }
                }
            }
            if (!best) {
                for (CaseRun& run : runs_) {
                    if (atMs * 1e6 <= static_cast<double>(run.end)) {
                        ++run.unmatched;
                        break;
                    }
                }
                continue;
            }
            best->libinputV += s.vertical;
            best->libinputH += s.horizontal;
            ++best->libinputEvents;
        }
    }

    const std::vector<CaseRun>& runs() const { return runs_; }
    bool frontLoading() const { return frontLoading_; }

private:
    void perform(Act act) {
        const int before = client_.wheels + client_.others;
        switch (act) {
        case Act::notchAway: mouse_->write({{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}}); break;
        case Act::notchBack: mouse_->write({{EV_REL, REL_WHEEL, -1}, {EV_REL, REL_WHEEL_HI_RES, -120}}); break;
        case Act::tiltRight: mouse_->write({{EV_REL, REL_HWHEEL, 1}, {EV_REL, REL_HWHEEL_HI_RES, 120}}); break;
        case Act::pressLeft: mouse_->write({{EV_KEY, BTN_LEFT, 1}}); break;
        case Act::releaseLeft: mouse_->write({{EV_KEY, BTN_LEFT, 0}}); return;
        case Act::ctrlDown: keyboard_->write({{EV_KEY, KEY_LEFTCTRL, 1}}); break;
        case Act::ctrlUp: keyboard_->write({{EV_KEY, KEY_LEFTCTRL, 0}}); break;
        }
        // Handled at once, as the engine would be.
        session_->pumpUntil([&] { return client_.wheels + client_.others > before; }, 50);
    }

    bool frontLoading_;
    Check& check_;
    std::optional<FakeDevice> mouse_, keyboard_;
    EngineClient client_;
    ScrollEventStream stream_{[] {
        ScrollEventServices services;
        services.uptimeNanoseconds = [] { return nowNanoseconds(); };
        services.pointerLocation = [] { return Point{}; };
        return services;
    }()};
    // After the stream its engine feeds, before what reads its clone.
    std::optional<ServiceSession> session_;
    std::string cloneNode_;
    std::optional<CloneReader> clone_;
    std::optional<LibinputWatcher> libinput_;
    LibinputWheelModel model_;
    std::uint64_t motionAt_ = 0;
    std::vector<CaseRun> runs_;
};

// `holds`: the VM's libinput holds the small starts (checked against the
// model of it); else it must hand on every frame untouched.
void report(Check& check, const GlideBench& bench, bool holds) {
    const std::string mode = bench.frontLoading() ? "front-loaded" : "plain";
    for (const CaseRun& run : bench.runs()) {
        const GlideCase& glide = *run.glide;
        // The table: ms from the first frame, units (vertical/horizontal, evdev signs).
        check.note(glide.name + " (" + mode + "): ms, engine, clone, libinput, model");
        std::int64_t engine[2] = {0, 0}, clone[2] = {0, 0}, libinput[2] = {0, 0};
        bool everyFrame = true, asModelled = true, untouched = true;
        const std::uint64_t first = run.rows.empty() ? 0 : run.rows.front().postedAt;
        for (const Row& r : run.rows) {
            check.note("  " + pad(std::to_string((r.postedAt - first) / msNs), 5) + pad(pair(r.engineV, r.engineH), 10) +
                       pad(pair(r.cloneV, r.cloneH), 10) +
                       pad(r.libinputEvents ? pair(r.libinputV, r.libinputH) : "-", 10) +
                       pad(r.modelPassed ? pair(r.modelV, r.modelH) : "-", 10));
            engine[0] += r.engineV;
            engine[1] += r.engineH;
            clone[0] += r.cloneV;
            clone[1] += r.cloneH;
            libinput[0] += r.libinputV;
            libinput[1] += r.libinputH;
            everyFrame = everyFrame && r.libinputEvents > 0;
            asModelled = asModelled && r.libinputV == r.modelV && r.libinputH == r.modelH;
            untouched = untouched && r.libinputV == r.cloneV && r.libinputH == r.cloneH;
        }
        check.note("  totals: engine " + pair(engine[0], engine[1]) + ", clone " + pair(clone[0], clone[1]) +
                   ", libinput " + pair(libinput[0], libinput[1]));
        const std::string what = glide.name + " (" + mode + ")";
        check.expect(!run.rows.empty(), what + ": the glide posted frames");
        check.expectEqual(run.unmatched, 0, what + ": libinput events without a frame");
        if (!holds) {
            // Nothing held: the plain glide reaches applications as the engine made it.
            check.expect(untouched, what + ": libinput handed on what the clone carried, frame by frame");
            check.expect(bench.frontLoading() || (clone[0] == engine[0] && clone[1] == engine[1]),
                         what + ": the clone carried the engine's frames");
            continue;
        }
        check.expect(asModelled, what + ": libinput handed on what the model of it says, frame by frame");
        if (!bench.frontLoading()) {
            check.expect(clone[0] == engine[0] && clone[1] == engine[1], what + ": the clone carried the engine's frames");
            continue;
        }
        check.expect(everyFrame, what + ": every frame reached applications as it was posted");
        if (!glide.cancelled) {
            check.expect(libinput[0] == engine[0] && libinput[1] == engine[1], what + ": libinput's totals are the engine's");
            continue;
        }
        // Cancelled: over-scroll within the bound, on the wheel that started.
        const Row& start = run.rows.front();
        const std::int64_t bound = std::max<std::int64_t>(
            0, LibinputWheelModel::startUnits - std::abs(start.engineV) - std::abs(start.engineH));
        const std::int64_t over = (libinput[0] - engine[0]) * (start.engineV < 0 ? -1 : 1);
        check.expect(over >= 0 && over <= bound && libinput[1] == engine[1],
                     what + ": over-scroll " + std::to_string(over) + " units (" + std::to_string(over / 4) +
                         " px), bound " + std::to_string(bound));
    }
}

} // namespace

void glideStartsThroughLibinput(Check& check) {
    const InstalledLibinput installed = findInstalledLibinput(libinputLibraryPaths());
    const FrontLoadingDecision automatic = decideFrontLoading(FrontLoadingSetting::automatic, installed);
    check.note("libinput here: " + (installed.version ? installed.version->text() : std::string("unknown")) + " at " +
               installed.path + "; " + automatic.reason);
    // The version rule is what is checked: where it says libinput holds the
    // starts, the model of that holding must match, and auto turns
    // front-loading on; where it says the clones pass, libinput must hand on
    // every step untouched, and auto leaves front-loading off.
    check.expect(installed.version.has_value(), "the VM's libinput tells its version");
    const bool holds = installed.version && libinputHoldsClonesSmallSteps(*installed.version);
    check.expect(automatic.on == holds, holds ? "auto turns front-loading on for a libinput that holds small starts"
                                               : "auto leaves front-loading off for a libinput that passes clones through");

    const std::vector<GlideCase> cases = {
        {"one notch from rest", {{0, Act::notchAway}}},
        {"burst of 5 notches 40 ms apart",
         {{0, Act::notchAway}, {40, Act::notchAway}, {80, Act::notchAway}, {120, Act::notchAway}, {160, Act::notchAway}}},
        {"reversal at 40 ms", {{0, Act::notchAway}, {40, Act::notchBack}}},
        {"click at 50 ms", {{0, Act::notchAway}, {50, Act::pressLeft}, {80, Act::releaseLeft}}, true},
        {"Ctrl at 50 ms", {{0, Act::notchAway}, {50, Act::ctrlDown}, {80, Act::ctrlUp}}, true},
        {"horizontal", {{0, Act::tiltRight}}},
    };
    for (const bool frontLoading : {false, true}) {
        GlideBench bench(frontLoading, check);
        if (!bench.start()) return;
        for (const GlideCase& c : cases) bench.run(c);
        bench.finish();
        report(check, bench, holds);
    }
}

} // namespace rovelin::vm
