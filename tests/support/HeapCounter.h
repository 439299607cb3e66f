#pragma once

// Counts calls of the global operator new in the executable that links
// HeapCounter.cpp, so tests and benchmarks can show a path never allocates.

namespace rovelin::testing {

// Global operator new calls since the program started.
long heapAllocations();

} // namespace rovelin::testing
