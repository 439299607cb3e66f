#pragma once

// Where a display link's vblanks come from: a descriptor the main loop
// watches, a request for a vblank ahead, and the events read back. A card's
// CRTC (DrmVblankSource) or the X server's Present extension
// (X11PresentSource).

#include <cstdint>
#include <vector>

namespace rovelin {

class VblankSource {
public:
    struct Event {
        // What the request carried; another link's events carry another.
        std::uint64_t userData = 0;
        // The vblank's time on CLOCK_MONOTONIC.
        std::int64_t timeNanoseconds = 0;
        // The CRTC's vblank count.
        std::uint64_t sequence = 0;
    };

    virtual ~VblankSource() = default;
    // The descriptor to watch for events.
    virtual int fd() const = 0;
    // One event at the vblank `vblanksAhead` from now (the next one when
    // that is missed): 0, or the errno.
    virtual int queue(std::uint64_t vblanksAhead, std::uint64_t userData) = 0;
    // The events there are now, appended: 0, or the errno (EAGAIN when the
    // descriptor held nothing).
    virtual int read(std::vector<Event>& events) = 0;
};

} // namespace rovelin
