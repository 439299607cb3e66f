#pragma once

// Clones let go of stay a moment before they are removed. evdev answers the
// readers of a removed device ENODEV before whatever they have not read yet,
// so the last reports written to a clone (what was queued on its mouse, the
// releases of its held buttons) would never reach the desktop if it went at
// once. Single-threaded, on the loop of whoever owns it.

#include "UinputDevice.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace rovelin {

class RetiredClones final {
public:
    // Long enough for a compositor's loop to read them; nothing else waits on it.
    static constexpr std::uint64_t lingerNanoseconds = 250'000'000;

    RetiredClones() = default;
    ~RetiredClones() { removeAll(); }
    RetiredClones(const RetiredClones&) = delete;
    RetiredClones& operator=(const RetiredClones&) = delete;

    // `clone` is removed lingerNanoseconds from now (monotonic clock).
    void retire(UinputDevice clone);
    // Removes the clones whose time is up; reads the clock only when it holds any.
    void removeDue();
    // Milliseconds until the next is due (rounded up); nothing when none waits.
    std::optional<int> millisecondsUntilDue() const;
    // On the way out: waits out the last one's time, then removes them all.
    void removeAll();
    bool empty() const { return clones_.empty(); }

private:
    struct Retired {
        std::uint64_t due = 0;
        UinputDevice clone;
    };
    std::vector<Retired> clones_; // oldest first
};

} // namespace rovelin
