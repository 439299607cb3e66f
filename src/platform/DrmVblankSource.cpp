#include "DrmVblankSource.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <xf86drm.h>

namespace rovelin {
namespace {

// drmHandleEvent's handler has no context of its own: the reading source's
// list, set around the call (main thread only).
std::vector<VblankSource::Event>* reading = nullptr;

void onSequence(int, std::uint64_t sequence, std::uint64_t ns, std::uint64_t userData) {
    if (reading) reading->push_back({userData, static_cast<std::int64_t>(ns), sequence});
}

} // namespace

int DrmVblankSource::queueOnCard(int fd, const Request& request) {
    drm_crtc_queue_sequence sequence{};
    sequence.crtc_id = request.crtcId;
    // A vblank already missed gives the next one, not an error.
    sequence.flags = DRM_CRTC_SEQUENCE_RELATIVE | DRM_CRTC_SEQUENCE_NEXT_ON_MISS;
    sequence.sequence = request.vblanksAhead;
    sequence.user_data = request.userData;
    return ::ioctl(fd, DRM_IOCTL_CRTC_QUEUE_SEQUENCE, &sequence) == 0 ? 0 : errno;
}

DrmVblankSource::DrmVblankSource(std::shared_ptr<DrmCard> card, std::uint32_t crtcId, Queue queue)
    : card_(std::move(card)), crtcId_(crtcId), queue_(std::move(queue)) {}

int DrmVblankSource::queue(std::uint64_t vblanksAhead, std::uint64_t userData) {
    return queue_(card_->fd(), Request{crtcId_, vblanksAhead, userData});
}

int DrmVblankSource::read(std::vector<Event>& events) {
    drmEventContext context{};
    context.version = 4;
    context.sequence_handler = &onSequence;
    const std::size_t before = events.size();
    reading = &events;
    errno = 0;
    const int result = drmHandleEvent(card_->fd(), &context);
    // A short read fails without an errno of its own.
    const int error = errno != 0 ? errno : EIO;
    reading = nullptr;
    if (result != 0 && events.size() == before) return error;
    return 0;
}

} // namespace rovelin
