#pragma once

// Vblank events of one CRTC of a card (DRM_IOCTL_CRTC_QUEUE_SEQUENCE and the
// card's event stream). No master is needed.

#include "DrmCards.h"
#include "VblankSource.h"

#include <functional>
#include <memory>

namespace rovelin {

class DrmVblankSource final : public VblankSource {
public:
    struct Request {
        std::uint32_t crtcId = 0;
        std::uint64_t vblanksAhead = 1;
        std::uint64_t userData = 0;
    };
    // Makes the request on the card's descriptor: 0, or the errno.
    using Queue = std::function<int(int fd, const Request&)>;
    // The kernel's: one ioctl, not drmIoctl's loop, which spins on EAGAIN.
    static int queueOnCard(int fd, const Request& request);

    // `queue`: where requests go (tests put a fake there).
    DrmVblankSource(std::shared_ptr<DrmCard> card, std::uint32_t crtcId, Queue queue = &DrmVblankSource::queueOnCard);

    int fd() const override { return card_->fd(); }
    int queue(std::uint64_t vblanksAhead, std::uint64_t userData) override;
    int read(std::vector<Event>& events) override;

private:
    std::shared_ptr<DrmCard> card_;
    std::uint32_t crtcId_;
    Queue queue_;
};

} // namespace rovelin
