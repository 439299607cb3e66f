#pragma once

// A display link on a card's CRTC: one callback per vblank (or per few, for
// a frame-rate maximum below the screen's rate), from the kernel's vblank
// events read in the main loop. Nothing is queued and the card is not
// watched once it is invalidated. When the vblank stops or fails it carries
// on as a timer on the grid of the vblanks it saw, and says why.

#include "DrmCards.h"
#include "VblankSchedule.h"

#include <rovelin/FrameClockPlatform.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rovelin {

class DrmVblankLink final : public ScheduledCallback {
public:
    // One vblank request (DRM_IOCTL_CRTC_QUEUE_SEQUENCE), relative to now.
    struct Request {
        std::uint32_t crtcId = 0;
        std::uint64_t vblanksAhead = 1;
        // Comes back in the event.
        std::uint64_t userData = 0;
    };
    // Makes the request on the card's descriptor: 0, or the errno.
    using Queue = std::function<int(int fd, const Request&)>;
    // The kernel's: one ioctl, not drmIoctl's loop that spins on EAGAIN.
    static int queueOnCard(int fd, const Request& request);

    struct Options {
        std::shared_ptr<DrmCard> card;
        std::uint32_t crtcId = 0;
        // The CRTC's mode rate.
        double refreshHz = 60;
        std::uint32_t vblanksPerFrame = 1;
        std::function<void()> frame;
        // Each vblank seen, as the grid of the frames so far.
        std::function<void(const VblankGrid&)> sawVblank;
        // The vblank failed for the rest of this glide, and why.
        std::function<void(const std::string&)> failed;
        // Where requests go (tests put a fake here).
        Queue queue = &DrmVblankLink::queueOnCard;
    };

    explicit DrmVblankLink(Options options);
    ~DrmVblankLink() override;
    DrmVblankLink(const DrmVblankLink&) = delete;
    DrmVblankLink& operator=(const DrmVblankLink&) = delete;

    // Stops it for good; safe inside its own callback.
    void invalidate() override;

    // Still on the vblank (not fallen back to a timer, not invalidated).
    bool onVblank() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace rovelin
