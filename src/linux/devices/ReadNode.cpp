/*
 * Opens evdev nodes non-blocking, so that reading an emptied queue returns instead of stalling the
 * loop, and ties the descriptor to its ReadNode, whose destructor closes it.
 */
#include "ReadNode.h"

#include <linux/input.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>
#include <utility>

namespace rovelin {

ReadNode::ReadNode(std::uint64_t id, std::string node, dev_t device, int fd)
    : id_(id), node_(std::move(node)), device_(device), fd_(fd) {}

ReadNode::~ReadNode() {
    if (fd_ >= 0) ::close(fd_);
}

int openForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const int clock = CLOCK_MONOTONIC;
    ::ioctl(fd, EVIOCSCLOCKID, &clock);
    return fd;
}

} // namespace rovelin
