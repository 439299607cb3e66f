// Costs of one glide frame. Goal: a whole frame (both axes stepped and the
// frame event built) well under 100 ns, and no heap allocation on the way.
//
//   rovelin-bench-core [--benchmark_filter=...]
//
// The counter "allocs" is the number of global operator new calls per
// iteration; it must read 0.

#include "BenchAllocations.h"

#include <rovelin/ScrollEventStream.h>
#include <rovelin/ScrollSmoother.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>


namespace rovelin {
namespace {

constexpr double frame120 = 1.0 / 120;

ScrollEvent notch(std::int64_t vertical, std::int64_t horizontal) {
    ScrollEvent event(EventType::scrollWheel, Point{400, 300});
    event.setIntegerValue(EventField::scrollWheelPointDeltaAxis1, vertical);
    event.setIntegerValue(EventField::scrollWheelPointDeltaAxis2, horizontal);
    event.setIntegerValue(EventField::scrollWheelDeltaAxis1, vertical / 10);
    event.setIntegerValue(EventField::scrollWheelDeltaAxis2, horizontal / 10);
    return event;
}

// One spring step (one exponential) from a glide in flight.
void BM_SpringStep(benchmark::State& state) {
    ScrollSmoother inFlight;
    inFlight.add(1200);
    inFlight.step(frame120, 0.45);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        ScrollSmoother s = inFlight;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(s.step(frame120, 0.45));
    }
    allocs.report();
}
BENCHMARK(BM_SpringStep);

// One step of the linear landing, already under way.
void BM_LandingStep(benchmark::State& state) {
    ScrollSmoother landing;
    landing.add(3);
    landing.step(frame120, 0.45);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        ScrollSmoother s = landing;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(s.step(frame120, 0.45));
    }
    allocs.report();
}
BENCHMARK(BM_LandingStep);

// accept() of a notch during a glide (the factory was probed already).
void BM_Accept(benchmark::State& state) {
    ScrollEventServices services;
    services.uptimeNanoseconds = [] { return std::uint64_t{1}; };
    ScrollEventStream stream(services);
    const ScrollEvent event = notch(10, 10);
    stream.accept(event);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stream.accept(event));
    }
    allocs.report();
}
BENCHMARK(BM_Accept);

// accept() of the first notch of a glide: includes the factory probe.
void BM_AcceptFirstOfGlide(benchmark::State& state) {
    ScrollEventServices services;
    services.uptimeNanoseconds = [] { return std::uint64_t{1}; };
    ScrollEventStream stream(services);
    const ScrollEvent event = notch(10, 10);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        stream.reset();
        benchmark::DoNotOptimize(stream.accept(event));
    }
    allocs.report();
}
BENCHMARK(BM_AcceptFirstOfGlide);

// nextFrame() with both axes moving, the frame event built by the default
// factory and stamped with the injected uptime. Whole glides are averaged
// (spring, landing and the frames that post nothing); a new notch is accepted
// whenever the last glide has ended.
void BM_NextFrame(benchmark::State& state) {
    std::uint64_t uptime = 0;
    ScrollEventServices services;
    services.uptimeNanoseconds = [&uptime] { return uptime += 8'333'333; };
    services.pointerLocation = [] { return Point{400, 300}; };
    ScrollEventStream stream(services);
    const ScrollEvent event = notch(120, -80);
    long frames = 0;
    AllocationCounter allocs(state);
    for (auto _ : state) {
        if (!stream.hasPendingFrames()) stream.accept(event);
        auto frame = stream.nextFrame(frame120);
        frames += frame.has_value();
        benchmark::DoNotOptimize(frame);
    }
    allocs.report();
    state.counters["posted"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NextFrame);

// nextFrame() in the spring phase only, both axes posting every frame.
void BM_NextFrameSpring(benchmark::State& state) {
    std::uint64_t uptime = 0;
    ScrollEventServices services;
    services.uptimeNanoseconds = [&uptime] { return uptime += 8'333'333; };
    services.pointerLocation = [] { return Point{400, 300}; };
    ScrollEventStream stream(services);
    const ScrollEvent event = notch(800, -800); // 2400 px each way: long spring
    stream.accept(event);
    int tick = 0;
    AllocationCounter allocs(state);
    for (auto _ : state) {
        // Feed a notch every 8 frames so the glide never reaches its landing.
        if (++tick == 8) {
            tick = 0;
            stream.accept(event);
        }
        auto frame = stream.nextFrame(frame120);
        benchmark::DoNotOptimize(frame);
    }
    allocs.report();
}
BENCHMARK(BM_NextFrameSpring);

} // namespace
} // namespace rovelin

BENCHMARK_MAIN();
