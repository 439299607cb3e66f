#include "SessionGate.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace rovelin {

ManualSessionGate::ManualSessionGate(uid_t owner, bool active)
    : owner_(owner), active_(active), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ManualSessionGate::~ManualSessionGate() {
    if (fd_ >= 0) ::close(fd_);
}

void ManualSessionGate::set(uid_t owner, bool active) {
    owner_ = owner;
    active_ = active;
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

bool ManualSessionGate::activeOwner(uid_t uid) { return active_.load() && owner_.load() == uid; }

void ManualSessionGate::flush() {
    std::uint64_t count = 0;
    if (fd_ >= 0) (void)!::read(fd_, &count, sizeof count);
}

} // namespace rovelin
