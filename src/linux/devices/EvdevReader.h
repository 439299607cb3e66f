#pragma once

// Reading an evdev node: a block of events at a time, framed into reports
// (ReportFramer), for every kind of device the service reads.

#include "ReportFramer.h"

#include <linux/input.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace rovelin {

inline std::uint64_t nanosecondsOf(const input_event& event) {
    return static_cast<std::uint64_t>(event.input_event_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(event.input_event_usec) * 1000u;
}

enum class ReadEnd {
    drained, // nothing more queued for now
    stopped, // the handler stopped it (it let the device go)
    failed,  // the device is gone (ENODEV) or unusable: errno says which
};

// Reads what `fd` has queued, handing each framed report or resync to
// `onFrame(ReportFramer::Frame, std::uint64_t nanoseconds)` (the report's
// SYN_REPORT time) while it returns true; on false the reading stops at once
// and nothing more is touched (the handler may have freed `framer`). One read
// a wake-up, up to 64 blocks: a short read says nothing more is queued.
template <typename OnFrame>
ReadEnd readFrames(int fd, ReportFramer& framer, OnFrame&& onFrame) {
    std::array<input_event, 64> events{};
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::read(fd, events.data(), sizeof events);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN ? ReadEnd::drained : ReadEnd::failed;
        }
        const std::size_t count = static_cast<std::size_t>(n) / sizeof(input_event);
        for (std::size_t i = 0; i < count; ++i) {
            const input_event& event = events[i];
            const ReportFramer::Frame frame = framer.feed(event.type, event.code, event.value);
            if (frame == ReportFramer::Frame::none) continue;
            if (!onFrame(frame, nanosecondsOf(event))) return ReadEnd::stopped;
        }
        if (count < events.size()) return ReadEnd::drained;
    }
    return ReadEnd::drained;
}

// Throws away whatever `fd` has queued; false when the device is gone.
inline bool discardQueued(int fd) {
    std::array<input_event, 64> events{};
    for (;;) {
        const ssize_t n = ::read(fd, events.data(), sizeof events);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
    }
}

} // namespace rovelin
