#pragma once

// Reports the global operator new calls per iteration as the counter "allocs".

#include "HeapCounter.h"

#include <benchmark/benchmark.h>

namespace rovelin {

// Counts operator new calls between construction and report().
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state) : state_(state), start_(testing::heapAllocations()) {}
    void report() {
        state_.counters["allocs"] = benchmark::Counter(static_cast<double>(testing::heapAllocations() - start_),
                                                       benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    long start_;
};

} // namespace rovelin
