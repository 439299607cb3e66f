// The hot path of a glide (accept, step, nextFrame) must never touch the heap.
// This executable counts every call of the global operator new.

#include "HeapCounter.h"

#include <rovelin/ScrollEventStream.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>


namespace rovelin {
namespace {

TEST(ScrollAllocation, CounterSeesAllocations) {
    static int* volatile sink = nullptr;
    const long before = rovelin::testing::heapAllocations();
    sink = new int(1);
    delete sink;
    EXPECT_EQ(rovelin::testing::heapAllocations(), before + 1);
}

TEST(ScrollAllocation, GlideAllocatesNothing) {
    std::uint64_t uptime = 0;
    ScrollEventServices services;
    services.uptimeNanoseconds = [&uptime] { return uptime += 8'333'333; };
    services.pointerLocation = [] { return Point{10, 10}; };
    ScrollEventStream stream(services); // the default factory

    ScrollEvent notch;
    notch.setIntegerValue(EventField::scrollWheelPointDeltaAxis1, 120);
    notch.setIntegerValue(EventField::scrollWheelPointDeltaAxis2, -40);
    notch.setFlags(EventFlag::shift);

    long frames = 0;
    const long before = rovelin::testing::heapAllocations();
    for (int glide = 0; glide < 3; ++glide) {
        stream.accept(notch); // probes the factory
        stream.accept(notch);
        for (int tick = 0; tick < 2000 && stream.hasPendingFrames(); ++tick) {
            if (const auto event = stream.nextFrame(1.0 / 120)) frames += event->timestamp() != 0;
        }
    }
    ScrollSmoother smoother;
    smoother.add(500);
    while (smoother.remaining() != 0) smoother.step(1.0 / 60, 0.45);
    const long during = rovelin::testing::heapAllocations() - before;

    EXPECT_GT(frames, 30);
    EXPECT_EQ(during, 0);
}

} // namespace
} // namespace rovelin
