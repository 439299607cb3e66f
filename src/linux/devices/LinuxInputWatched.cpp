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
    std::array<input_event, 64> events{};
    const std::uint64_t id = watched.id;
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::read(watched.fd, events.data(), sizeof events);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) closeWatched(id);
            return;
        }
        if (n == 0) return;
        const std::size_t count = static_cast<std::size_t>(n) / sizeof(input_event);
        for (std::size_t i = 0; i < count; ++i) {
            const input_event& event = events[i];
            if (event.type == EV_SYN && event.code == SYN_DROPPED) {
                watched.dropping = true;
                watched.pending.clear();
                watched.reader.reset();
                continue;
            }
            if (event.type != EV_SYN || event.code != SYN_REPORT) {
                if (!watched.dropping) watched.pending.push_back({event.type, event.code, event.value});
                continue;
            }
            if (watched.dropping) {
                watched.dropping = false;
                continue;
            }
            const std::vector<WatchedNotice> notices = watched.reader.apply(watched.pending);
            watched.pending.clear();
            for (const WatchedNotice& notice : notices) {
                if (!listening()) continue;
                TapRecord record;
                record.type = notice.type;
                record.flags = currentFlags();
                record.timestampNanoseconds = nanosecondsOf(event);
                record.continuous = notice.continuousScroll;
                holding_->noticed(id, record);
                // A callback may have released the devices, which closes every watched pointer.
                if (!watched_.contains(id)) return;
            }
        }
        if (count < events.size()) return;
    }
}

} // namespace rovelin
