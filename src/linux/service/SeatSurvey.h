#pragma once

// The devices of a seat as found, for the status of a seat whose devices are
// not held (a status query, a client not yet or no longer served). Each
// rebuild opens every device node, so a seat's is rebuilt at most every
// StatusCache::rebuildNanoseconds. Nothing is taken: the backend here is
// never attached.

#include "LinuxInputBackend.h"
#include "StatusCache.h"

#include <cstdint>
#include <map>
#include <string>

namespace rovelin {

class SeatSurvey {
public:
    explicit SeatSurvey(LinuxInputOptions options) : backend_(std::move(options)) {}

    // `seat` empty: every seat's devices.
    const DeviceAccessReport& setup(const std::string& seat, std::uint64_t now);
    // Devices or seats may have changed: every seat's is rebuilt when next asked for.
    void invalidate();

private:
    struct Seat {
        StatusCache cache;
        DeviceAccessReport setup;
    };
    LinuxInputBackend backend_;
    std::map<std::string, Seat> seats_;
};

} // namespace rovelin
