/*
 * Keeps a mutex-guarded table of seats and makes an eventfd readable whenever a seat is written.
 */
#include "SessionGate.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace rovelin {

ManualSessionGate::ManualSessionGate(uid_t owner, bool active) : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    seats_["seat0"] = {owner, active};
}

ManualSessionGate::~ManualSessionGate() {
    if (fd_ >= 0) ::close(fd_);
}

void ManualSessionGate::setSeat(const std::string& seat, uid_t owner, bool active) {
    {
        const std::lock_guard lock(mutex_);
        seats_[seat] = {owner, active};
    }
    // The eventfd adds up what is written, so several changes before a flush make one notice.
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

std::optional<std::string> ManualSessionGate::activeSeat(uid_t uid) {
    const std::lock_guard lock(mutex_);
    for (const auto& [name, seat] : seats_) {
        if (seat.active && seat.owner == uid) return name;
    }
    return std::nullopt;
}

void ManualSessionGate::flush() {
    // One read resets the counter to zero; with nothing pending it fails instead of blocking.
    std::uint64_t count = 0;
    if (fd_ >= 0) (void)!::read(fd_, &count, sizeof count);
}

} // namespace rovelin
