/*
 * Keeps the books on one link's vblank requests: `queued` sets a deadline, `delivered` clears it,
 * and refusals, read errors, empty wakes and lateness come back as an Outcome for the caller to
 * act on. It reads no clock; the caller passes the times in, in nanoseconds. The first and last
 * events also give `grid` a measured period.
 */
#include "VblankWatch.h"

#include <cerrno>
#include <cstring>

namespace rovelin {

VblankWatch::VblankWatch(std::int64_t refreshPeriodNanoseconds, std::uint32_t vblanksPerFrame)
    : refreshPeriod_(refreshPeriodNanoseconds), vblanksPerFrame_(vblanksPerFrame == 0 ? 1 : vblanksPerFrame) {}

// At 60 Hz one vblank per frame gives 3 periods, about 50 ms; two give 4, about 67 ms.
void VblankWatch::queued(std::int64_t now) {
    // Three refreshes past the vblank asked for.
    deadline_ = now + (vblanksPerFrame_ - 1 + refreshesToWait) * refreshPeriod_;
}

void VblankWatch::delivered(std::int64_t vblank, std::uint64_t sequence) {
    deadline_.reset();
    // Only an event ends a run of refusals; a request that goes through does not.
    inARow_ = 0;
    emptyWakes_ = 0;
    ++events_;
    if (!firstVblank_) {
        firstVblank_ = vblank;
        firstSequence_ = sequence;
    }
    lastVblank_ = vblank;
    lastSequence_ = sequence;
}

VblankWatch::Outcome VblankWatch::queueFailed(int error) { return failed(error, false); }

VblankWatch::Outcome VblankWatch::readFailed(int error) {
    // Nothing to read yet: the notifier woke us for another reason.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return {};
    return failed(error, true);
}

VblankWatch::Outcome VblankWatch::failed(int error, bool reading) {
    ++errors_;
    if (error == EINTR || error == EAGAIN) {
        // Only queueFailed gets this far, as readFailed filters these codes out.
        if (++inARow_ < retriesInARow) return {Action::retry, {}};
        return {Action::fallBack, "the card keeps refusing vblank requests"};
    }
    (void)reading;
    return {Action::fallBack, vblankErrorText(error)};
}

VblankWatch::Outcome VblankWatch::emptyWake() {
    if (++emptyWakes_ < emptyWakesInARow) return {};
    return {Action::fallBack, "the card wakes us without vblank events"};
}

VblankWatch::Outcome VblankWatch::check(std::int64_t now) const {
    if (deadline_ && now >= *deadline_) return {Action::fallBack, "no vblank within three refreshes"};
    return {};
}

std::optional<VblankGrid> VblankWatch::grid() const {
    if (!lastVblank_) return std::nullopt;
    std::int64_t period = refreshPeriod_;
    // Measured over the glide where there were enough frames: the kernel's
    // times give 59.95 Hz, not the 60 Hz a mode's name says.
    if (lastSequence_ > firstSequence_) {
        // Divided by the sequence difference, not by the events counted, so missed vblanks do not
        // stretch the period: 60 counts over 1,000,834,000 ns give 16,680,566 ns.
        if (const auto measured = measuredPeriodNanoseconds(*firstVblank_, *lastVblank_, lastSequence_ - firstSequence_))
            period = *measured;
    }
    return VblankGrid{*lastVblank_, period * vblanksPerFrame_};
}

std::string vblankErrorText(int error) {
    switch (error) {
    case ENODEV: return "the card went away";
    case EINVAL: return "the screen is off or its driver has no vblank";
    case EACCES:
    case EPERM: return "the card refuses vblank requests";
    case EBADF: return "the card was closed";
    default: return std::string("vblank failed: ") + std::strerror(error);
    }
}

} // namespace rovelin
