// The backend's watched pointers: touchpads and wheelless pointers, read, never grabbed.

#include "LinuxInputBackendParts.h"

namespace rovelin {

using namespace backend;

// --- Watched pointers (never grabbed) ---------------------------------------------------

void LinuxInputBackend::openWatched(const std::string& path, dev_t device) {
    ++changes_;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        noteProblem(path, "touchpad or pointer not readable", errno);
        return;
    }
    const int clock = CLOCK_MONOTONIC;
    ::ioctl(fd, EVIOCSCLOCKID, &clock);
    auto watched = std::make_unique<Watched>();
    watched->id = nextId_++;
    watched->node = path;
    watched->device = device;
    watched->fd = fd;
    if (!watch(fd, watchKey(WatchKind::watched, watched->id))) {
        ::close(fd);
        return;
    }
    watched_.emplace(watched->id, std::move(watched));
}

void LinuxInputBackend::closeWatched(std::uint64_t id) {
    ++changes_;
    auto it = watched_.find(id);
    if (it == watched_.end()) return;
    unwatch(it->second->fd);
    ::close(it->second->fd);
    watched_.erase(it);
}

void LinuxInputBackend::readWatched(Watched& watched) {
    const std::uint64_t id = watched.id;
    const ReadEnd end = readFrames(watched.fd, watched.framer, [&](ReportFramer::Frame frame, std::uint64_t nanoseconds) {
        if (frame == ReportFramer::Frame::resync) {
            // Fingers and clicks lost in the overflow: start afresh.
            watched.reader.reset();
            return true;
        }
        const std::vector<WatchedNotice> notices = watched.reader.apply(watched.framer.report());
        for (const WatchedNotice& notice : notices) {
            if (!listening()) continue;
            TapRecord record;
            record.type = notice.type;
            record.flags = currentFlags();
            record.timestampNanoseconds = nanoseconds;
            record.continuous = notice.continuousScroll;
            holding_->noticed(id, record);
            // A callback may have released the devices, which closes every watched pointer.
            if (!watched_.contains(id)) return false;
        }
        return true;
    });
    if (end == ReadEnd::failed) closeWatched(id);
}

} // namespace rovelin
