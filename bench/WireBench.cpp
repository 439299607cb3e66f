// The wire on the hot path: a glide frame each display refresh (the client
// encodes it, the service parses it) and a wheel tap event each notch (the
// service encodes it, the client parses it).

#include "InputProtocol.h"

#include <benchmark/benchmark.h>

namespace {

using namespace rovelin;
using namespace rovelin::wire;

GlideFrame aFrame() { return GlideFrame{3, -12, 4, 17}; }

TapEvent aNotch() {
    TapEvent wheel;
    wheel.sequence = 17;
    wheel.held = true;
    wheel.timestampNanoseconds = 123'456'789'000;
    wheel.device = 3;
    wheel.verticalLines = 1;
    wheel.verticalUnits = 120;
    return wheel;
}

void BM_EncodeGlideFrame(benchmark::State& state) {
    const ClientMessage frame = aFrame();
    for (auto _ : state) {
        Bytes bytes = encode(frame);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeGlideFrame);

void BM_ParseGlideFrame(benchmark::State& state) {
    const Bytes bytes = encode(ClientMessage{aFrame()});
    for (auto _ : state) {
        Parsed<ClientMessage> parsed = parseClientMessage(bytes);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseGlideFrame);

void BM_EncodeTapEvent(benchmark::State& state) {
    const ServiceMessage notch = aNotch();
    for (auto _ : state) {
        Bytes bytes = encode(notch);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeTapEvent);

void BM_ParseTapEvent(benchmark::State& state) {
    const Bytes bytes = encode(ServiceMessage{aNotch()});
    for (auto _ : state) {
        Parsed<ServiceMessage> parsed = parseServiceMessage(bytes);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseTapEvent);

} // namespace

BENCHMARK_MAIN();
