#pragma once

// An evdev node opened for reading only (never grabbed), with what its
// reports are framed by; closed with the object. The keyboards and watched
// pointers of the backend are such nodes.

#include "ReportFramer.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace rovelin {

class ReadNode {
public:
    ReadNode(std::uint64_t id, std::string node, dev_t device, int fd);
    virtual ~ReadNode();
    ReadNode(const ReadNode&) = delete;
    ReadNode& operator=(const ReadNode&) = delete;

    std::uint64_t id() const { return id_; }
    const std::string& node() const { return node_; }
    dev_t device() const { return device_; }
    int fd() const { return fd_; }

protected:
    ReportFramer framer_;

private:
    std::uint64_t id_;
    std::string node_;
    dev_t device_;
    int fd_;
};

// Opens `path` read-only and non-blocking, its reports stamped on the
// monotonic clock; -1 (errno set) when it cannot be read.
int openForReading(const std::string& path);

} // namespace rovelin
