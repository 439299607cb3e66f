#pragma once

// A loop's epoll that backends' descriptors join instead of one of their own:
// one epoll_wait a turn finds a ready device. Every key in it carries a tag in
// its top byte (0: the loop's own descriptors; 1 to 255: a backend's), a kind
// in the byte below and a number under that. A backend never closes the
// epoll; it unwatches each descriptor before closing it (a copy in a forked
// child would keep it in the epoll). Pure.

#include <cstdint>

namespace rovelin {

struct SharedEpoll {
    static constexpr int tagShift = 56;
    static constexpr int kindShift = 48;
    static constexpr std::uint64_t valueMask = (std::uint64_t{1} << kindShift) - 1;

    int fd = -1;
    // The backend's tag, 1 to 255.
    std::uint8_t tag = 1;

    static constexpr std::uint8_t tagOf(std::uint64_t key) { return static_cast<std::uint8_t>(key >> tagShift); }
};

} // namespace rovelin
