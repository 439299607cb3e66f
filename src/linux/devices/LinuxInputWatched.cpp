// The backend's watched pointers: touchpads and wheelless pointers, read, never grabbed.

#include "LinuxInputBackendParts.h"

namespace rovelin {

using namespace backend;

// --- Watched pointers (never grabbed) ---------------------------------------------------

void LinuxInputBackend::openWatched(const std::string& path, dev_t device) {
    ++changes_;
    const int fd = openForReading(path);
    if (fd < 0) {
        noteProblem(path, "touchpad or pointer not readable", errno);
        return;
    }
    auto watched = std::make_unique<WatchedDevice>(nextId_++, path, device, fd);
    // The device enters the map only once it is watched, so a failure here leaves nothing to
    // close.
    if (!watch(fd, watchKey(WatchKind::watched, watched->id()))) return;
    const std::uint64_t id = watched->id();
    watched_.emplace(id, std::move(watched));
}

void LinuxInputBackend::closeWatched(std::uint64_t id) {
    // Goes up even when the id is already gone, which costs only a needless look at the status.
    ++changes_;
    auto it = watched_.find(id);
    if (it == watched_.end()) return;
    unwatch(it->second->fd());
    watched_.erase(it);
}

void LinuxInputBackend::readWatched(WatchedDevice& watched) {
    // Copied because a callback can destroy the device while its events are still being read.
    const std::uint64_t id = watched.id();
    const ReadEnd end = watched.read([&](const WatchedNotice& notice, std::uint64_t nanoseconds) {
        // Without a listener the events are still read and dropped, so they do not pile up and
        // keep the descriptor ready.
        if (!listening()) return true;
        TapRecord record;
        record.type = notice.type;
        // Modifiers come from the keyboards' tracker as it stands now, not from the time of the
        // event.
        record.flags = currentFlags();
        record.timestampNanoseconds = nanoseconds;
        record.continuous = notice.continuousScroll;
        holding_->noticed(id, record);
        // A callback may have released the devices, which closes every watched pointer.
        return watched_.contains(id);
    });
    // The device is gone or unreadable; if a callback closed it already, closeWatched() finds no
    // entry and returns.
    if (end == ReadEnd::failed) closeWatched(id);
}

} // namespace rovelin
