#pragma once

// The devices' part of a status answer is rebuilt (every device node opened
// and read) at most every rebuildNanoseconds, however often it is asked for;
// a new client or a session change makes it stale at once. Pure: the caller
// passes the monotonic time.

#include <cstdint>

namespace rovelin {

class StatusCache {
public:
    static constexpr std::uint64_t rebuildNanoseconds = 250'000'000;

    // Whether to rebuild now; if so, the rebuild is counted as done now.
    bool rebuildDue(std::uint64_t now) {
        if (built_ && !stale_ && now - builtAt_ < rebuildNanoseconds) return false;
        built_ = true;
        stale_ = false;
        builtAt_ = now;
        return true;
    }
    void invalidate() { stale_ = true; }

private:
    std::uint64_t builtAt_ = 0;
    bool built_ = false;
    bool stale_ = false;
};

} // namespace rovelin
