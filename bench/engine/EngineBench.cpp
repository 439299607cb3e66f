// Costs of the engine on the simulated platform. Goals: one wheel event, one
// modifier change and one tick that posts a frame each well under 1 µs;
// replaying ten minutes of continuous scrolling (36 000 frames at 60 Hz)
// under 1 s.
//
//   rovelin-bench-engine [--benchmark_filter=...]
//
// The counter "allocs" is the number of global operator new calls per
// iteration.

#include "BenchAllocations.h"

#include "Replay.h"

#include <rovelin/ScrollEngine.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>


namespace rovelin {
namespace {

// A path whose folder is a file: every write fails at once and leaves nothing behind.
constexpr const char* unwritableDiagnostics = "/dev/null/rovelin-bench-diagnostics.json";

// An engine with smoothing on, its tap installed, on a 60 Hz display.
struct Rig {
    sim::SimulatedPlatform sim;
    ScrollEngine engine;

    explicit Rig(bool diagnostics = false)
        : engine(sim.platform(), diagnostics ? ScrollDiagnostics::fromValue(unwritableDiagnostics, sim.loop,
                                                                            sim.events)
                                             : nullptr) {
        if (!engine.start()) std::abort();
        engine.enabled = true;
    }
};

// A notch arriving while a glide runs: accepted, clock already on this display.
void BM_WheelEventDuringGlide(benchmark::State& state) {
    Rig rig(state.range(0) != 0);
    const ScrollEvent notch = sim::wheelEvent(-1);
    rig.engine.handleTapEvent(EventType::scrollWheel, notch);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.engine.handleTapEvent(EventType::scrollWheel, notch));
    }
    allocs.report();
}
BENCHMARK(BM_WheelEventDuringGlide)->ArgName("diagnostics")->Arg(0)->Arg(1);

// A notch that starts a glide (the clock starts), then a click that cancels it.
void BM_WheelEventStartingGlideThenClick(benchmark::State& state) {
    Rig rig;
    const ScrollEvent notch = sim::wheelEvent(-1);
    const ScrollEvent click(EventType::leftMouseDown, Point{960, 540});
    AllocationCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.engine.handleTapEvent(EventType::scrollWheel, notch));
        benchmark::DoNotOptimize(rig.engine.handleTapEvent(EventType::leftMouseDown, click));
    }
    allocs.report();
}
BENCHMARK(BM_WheelEventStartingGlideThenClick);

// A modifier change: 0 keeps the meaningful modifiers (passes), 1 changes
// them (cancels, with nothing running).
void BM_ModifierChange(benchmark::State& state) {
    Rig rig;
    const EventFlags flags = state.range(0) != 0 ? EventFlag::shift : 0x10000; // Shift, or Caps Lock only
    const ScrollEvent change(EventType::flagsChanged, Point{960, 540}, flags);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.engine.handleTapEvent(EventType::flagsChanged, change));
    }
    allocs.report();
}
BENCHMARK(BM_ModifierChange)->ArgName("changes")->Arg(0)->Arg(1);

// One tick of a long glide, fired by the virtual run loop: read the clock,
// step both axes, build the frame and post it. A notch every 30 ticks keeps
// the glide going.
void BM_TickPostingFrame(benchmark::State& state) {
    Rig rig(state.range(0) != 0);
    const ScrollEvent notch = sim::wheelEvent(-100);
    rig.engine.handleTapEvent(EventType::scrollWheel, notch);
    rig.sim.events.posted.reserve(64);
    std::int64_t ticks = 0;
    std::int64_t frames = 0;
    AllocationCounter allocs(state);
    for (auto _ : state) {
        if (++ticks % 30 == 0) rig.engine.handleTapEvent(EventType::scrollWheel, notch);
        rig.sim.loop.runNext();
        frames += static_cast<std::int64_t>(rig.sim.events.posted.size());
        rig.sim.events.posted.clear();
    }
    allocs.report();
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickPostingFrame)->ArgName("diagnostics")->Arg(0)->Arg(1);

// Discards what it is given, so the replay pays for formatting but not I/O.
class NullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Ten minutes of continuous scrolling: a notch every 0.1 s, alternating
// bursts down and up every 5 s.
std::string tenMinuteScript() {
    std::ostringstream script;
    for (int i = 0; i < 6000; ++i) {
        const int direction = (i / 50) % 2 == 0 ? -1 : 1;
        script << R"({"t": )" << i / 10.0 << R"(, "event": "scrollWheel", "lines1": )" << direction << "}\n";
    }
    script << R"({"t": 600, "do": "end"})" << '\n';
    return script.str();
}

void countLines(benchmark::State& state, const std::string& output) {
    std::size_t posts = 0;
    for (std::size_t at = output.find("\"post\""); at != std::string::npos; at = output.find("\"post\"", at + 1))
        ++posts;
    state.counters["frames"] = static_cast<double>(posts);
}

// Parse and run, with output formatted into a discarding stream.
void BM_ReplayTenMinutes(benchmark::State& state) {
    const std::string text = tenMinuteScript();
    NullBuffer sink;
    std::ostream out(&sink);
    for (auto _ : state) {
        std::istringstream in(text);
        auto parsed = replay::parseScript(in);
        if (!std::holds_alternative<replay::Script>(parsed)) std::abort();
        replay::runScript(std::get<replay::Script>(parsed), out, "");
    }
    // Once more into a string, to count the frames.
    std::istringstream in(text);
    std::ostringstream captured;
    replay::runScript(std::get<replay::Script>(replay::parseScript(in)), captured, "");
    countLines(state, captured.str());
}
BENCHMARK(BM_ReplayTenMinutes)->Unit(benchmark::kMillisecond);

// The run alone, from a parsed script.
void BM_ReplayTenMinutesRunOnly(benchmark::State& state) {
    std::istringstream in(tenMinuteScript());
    const replay::Script script = std::get<replay::Script>(replay::parseScript(in));
    NullBuffer sink;
    std::ostream out(&sink);
    for (auto _ : state) replay::runScript(script, out, "");
}
BENCHMARK(BM_ReplayTenMinutesRunOnly)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace rovelin

BENCHMARK_MAIN();
