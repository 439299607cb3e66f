/*
 * Decides when to try again from how the last attempt ended: outcome() updates two failure counts
 * and next_, and backoff() turns the general count into a wait.
 */
#include "ReconnectPolicy.h"

namespace rovelin {

std::uint64_t ReconnectPolicy::backoff(unsigned failures) {
    std::uint64_t wait = firstRetryNanoseconds;
    // Stops doubling at the cap, so even 1000 failures cannot overflow: 1 gives 250 ms, 8 gives 32
    // s, 9 reaches 64 s and is cut to 60 s.
    for (unsigned i = 1; i < failures && wait < maxRetryNanoseconds; ++i) wait *= 2;
    return wait < maxRetryNanoseconds ? wait : maxRetryNanoseconds;
}

void ReconnectPolicy::outcome(ConnectOutcome outcome, std::uint64_t now) {
    if (outcome == ConnectOutcome::welcomed) {
        failures_ = 0;
        queueFullInARow_ = 0;
        next_.reset();
        return;
    }
    // The 26th full queue in a row falls through to the backoff.
    if (outcome == ConnectOutcome::queueFull && queueFullInARow_ < queueFullQuickRetries) {
        ++queueFullInARow_;
        next_ = now + queueFullRetryNanoseconds;
        return;
    }
    if (outcome != ConnectOutcome::queueFull) queueFullInARow_ = 0;
    // Another version changes only with an upgrade, which restarts the
    // service: no hurry.
    if (outcome == ConnectOutcome::refusedVersion) failures_ = 1000;
    else ++failures_;
    next_ = now + backoff(failures_);
}

void ReconnectPolicy::seatChanged(std::uint64_t now) {
    failures_ = 0;
    queueFullInARow_ = 0;
    next_ = now;
}

} // namespace rovelin
