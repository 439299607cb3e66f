/*
 * Queues clones with the time each may go. Every one gets the same linger on a clock that never
 * runs back, so appending keeps the queue sorted: the front is due next, the back last.
 */
#include "RetiredClones.h"

#include "ExitRelease.h"
#include "MonotonicNanoseconds.h"

#include <time.h>

#include <cerrno>

#include <utility>

namespace rovelin {

namespace {

// Unregistering comes first: destroy() closes the descriptor and sets it to -1.
void remove(UinputDevice& clone) {
    unregisterCloneDevice(clone.fd());
    clone.destroy();
}

} // namespace

void RetiredClones::retire(UinputDevice clone) {
    clones_.push_back(Retired{monotonicNanoseconds() + lingerNanoseconds, std::move(clone)});
}

void RetiredClones::removeDue() {
    if (clones_.empty()) return;
    const std::uint64_t now = monotonicNanoseconds();
    // Counts up to the first clone not yet due, then erases that run in one go.
    std::size_t gone = 0;
    while (gone < clones_.size() && clones_[gone].due <= now) remove(clones_[gone++].clone);
    clones_.erase(clones_.begin(), clones_.begin() + static_cast<std::ptrdiff_t>(gone));
}

std::optional<int> RetiredClones::millisecondsUntilDue() const {
    if (clones_.empty()) return std::nullopt;
    const std::uint64_t now = monotonicNanoseconds();
    const std::uint64_t due = clones_.front().due;
    // 1,500,000 ns left gives 2 ms; rounding down would wake the loop before the clone is due.
    return due <= now ? 0 : static_cast<int>((due - now + 999'999) / 1'000'000);
}

void RetiredClones::removeAll() {
    if (clones_.empty()) return;
    const std::uint64_t now = monotonicNanoseconds();
    const std::uint64_t last = clones_.back().due;
    if (last > now) {
        const std::uint64_t wait = last - now;
        timespec pause{static_cast<time_t>(wait / 1'000'000'000u), static_cast<long>(wait % 1'000'000'000u)};
        // An interrupted sleep leaves the remaining time in `pause`, so the next turn sleeps only
        // the rest.
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    for (Retired& retired : clones_) remove(retired.clone);
    clones_.clear();
}

} // namespace rovelin
