// Cost of recording a session: one tick that posts a frame, with the engine
// built on the recorder's seams, not recording and recording (a tick line and
// a frame line, buffered into a file under $TMPDIR). Goal: recording adds
// well under 10 µs a tick, so a 144 Hz glide never waits on it.
//
//   rovelin-bench-recording

#include <rovelin/ScrollEngine.h>
#include <rovelin/SessionRecorder.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace rovelin {
namespace {

void BM_TickThroughTheRecorder(benchmark::State& state) {
    sim::SimulatedPlatform sim;
    SessionRecorder recorder(sim.platform());
    ScrollEngine engine(recorder.platform(), nullptr);
    if (!engine.start()) std::abort();
    engine.enabled = true;
    sim.events.keepPosted = false;

    std::string folder = (std::filesystem::temp_directory_path() / "rovelin-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    const std::string path = folder + "/session.jsonl";
    const bool recording = state.range(0) != 0;
    if (recording) {
        RecordingOptions options;
        options.maximumBytes = std::uint64_t{1} << 30;
        options.maximumSeconds = 1e6;
        if (recorder.start(engine, path, options)) std::abort();
    }
    const ScrollEvent notch = sim::wheelEvent(-100);
    sim.events.deliver(EventType::scrollWheel, notch);
    std::int64_t ticks = 0;
    for (auto _ : state) {
        if (++ticks % 30 == 0) sim.events.deliver(EventType::scrollWheel, notch);
        sim.loop.runNext();
    }
    if (recording) {
        const auto outcome = recorder.stop();
        state.counters["bytes/tick"] =
            outcome ? static_cast<double>(outcome->bytes) / static_cast<double>(ticks) : 0.0;
    }
    std::filesystem::remove_all(folder);
}
// A fixed count: each recorded tick writes about 230 bytes.
BENCHMARK(BM_TickThroughTheRecorder)->ArgName("recording")->Arg(0)->Arg(1)->Iterations(50000);

} // namespace
} // namespace rovelin

BENCHMARK_MAIN();
