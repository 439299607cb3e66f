#pragma once

// Counts calls of the global operator new in the executable that links
// HeapCounter.cpp, so tests and benchmarks can show a path never allocates,
// and keeps the bytes it holds, so a long run can show its memory stays flat.

namespace rovelin::testing {

// Global operator new calls since the program started.
long heapAllocations();

// Bytes held by blocks from the global operator new that are not yet
// deleted (as the allocator sized them, so a little above what was asked).
long heapBytesInUse();

} // namespace rovelin::testing
