/*
 * Replaces the global operator new and delete with versions built on malloc and free that keep two
 * atomic counters, one of calls and one of bytes held. The array and sized forms forward to the
 * plain ones, so each block is counted once.
 */
#include "HeapCounter.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {
std::atomic<long> allocations{0};
std::atomic<long> bytesInUse{0};

long usableBytes(void* p) { return static_cast<long>(malloc_usable_size(p)); }
} // namespace

long rovelin::testing::heapAllocations() { return allocations.load(std::memory_order_relaxed); }
long rovelin::testing::heapBytesInUse() { return bytesInUse.load(std::memory_order_relaxed); }

// GCC takes free() inside a replaced operator delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        bytesInUse.fetch_add(usableBytes(p), std::memory_order_relaxed);
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
    if (!p) return;
    // Must come before free(), because the size is read from the block itself.
    bytesInUse.fetch_sub(usableBytes(p), std::memory_order_relaxed);
    std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
#pragma GCC diagnostic pop
