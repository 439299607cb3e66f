// rovelin-replay's throughput and memory: a script of N notches on a 1000 Hz
// display, checked and then streamed as the tool does it, output formatted
// into a sink. "peak_heap_MB" is the most heap in use during a run, above
// what was in use before it (the script text is not counted), sampled every
// 256 output lines; it should not grow with N.

#include "Replay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <sstream>
#include <streambuf>
#include <string>

namespace rovelin {
namespace {

std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Discards the output, noting lines and the heap's high-water mark.
class SamplingSink final : public std::streambuf {
public:
    std::size_t lines = 0;
    std::size_t peak = 0;

protected:
    int overflow(int c) override {
        if (c == '\n') note();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) {
            if (text[i] == '\n') note();
        }
        return n;
    }

private:
    void note() {
        if (++lines % 256 == 0) peak = std::max(peak, heapInUse());
    }
};

// Notches 0.05 s apart on a 1000 Hz display, in bursts of 20 that change
// direction, as the measured 749 KB script of 16 000 notches was made.
std::string notchScript(int notches) {
    std::ostringstream script;
    script << R"({"setup": {"displays": [{"id": 1, "bounds": [0, 0, 2560, 1440], "fps": 1000}]}})" << '\n';
    for (int i = 0; i < notches; ++i) {
        const int direction = (i / 20) % 2 == 0 ? -1 : 1;
        script << R"({"t": )" << i * 0.05 << R"(, "event": "scrollWheel", "lines1": )" << direction << "}\n";
    }
    return script.str();
}

void BM_ReplayStreamed(benchmark::State& state) {
    const std::string text = notchScript(static_cast<int>(state.range(0)));
    std::size_t lines = 0;
    std::size_t peak = 0;
    for (auto _ : state) {
        SamplingSink sink;
        std::ostream out(&sink);
        std::istringstream check(text);
        std::istringstream in(text);
        // The two copies of the script text above are not the run's.
        const std::size_t before = heapInUse();
        if (replay::checkScript(check)) std::abort();
        if (replay::runScript(in, out, "").status != replay::RunResult::complete) std::abort();
        lines = sink.lines;
        peak = std::max(peak, sink.peak > before ? sink.peak - before : 0);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["script_KB"] = static_cast<double>(text.size()) / 1024;
    state.counters["output_lines"] = static_cast<double>(lines);
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024 * 1024);
}
BENCHMARK(BM_ReplayStreamed)->ArgName("notches")->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The first reading alone: every line parsed and checked, nothing kept.
void BM_ReplayCheck(benchmark::State& state) {
    const std::string text = notchScript(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::istringstream in(text);
        if (replay::checkScript(in)) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplayCheck)->ArgName("notches")->Arg(16000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace rovelin

BENCHMARK_MAIN();
