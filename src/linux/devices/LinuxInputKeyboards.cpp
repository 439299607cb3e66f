// The backend's keyboards: read for their modifier keys alone.

#include "LinuxInputBackendParts.h"

namespace rovelin {

using namespace backend;

// --- Keyboards ---------------------------------------------------------------------

void LinuxInputBackend::openKeyboard(const std::string& path, dev_t device) {
    ++changes_;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        noteProblem(path, "keyboard not readable", errno);
        return;
    }
    // Without the mask we would read every key: then we read none.
    if (!restrictToModifiers(fd)) {
        noteProblem(path, "keyboard cannot be restricted to its modifier keys", errno);
        ::close(fd);
        return;
    }
    const int clock = CLOCK_MONOTONIC;
    ::ioctl(fd, EVIOCSCLOCKID, &clock);
    auto keyboard = std::make_unique<Keyboard>();
    keyboard->id = nextId_++;
    keyboard->node = path;
    keyboard->device = device;
    keyboard->fd = fd;
    if (!watch(fd, watchKey(WatchKind::keyboard, keyboard->id))) {
        noteProblem(path, "keyboard cannot be watched", errno);
        ::close(fd);
        return;
    }
    modifiers_.resync(static_cast<int>(keyboard->id), heldModifiers(fd));
    keyboards_.emplace(keyboard->id, std::move(keyboard));
}

void LinuxInputBackend::closeKeyboard(std::uint64_t id) {
    ++changes_;
    auto it = keyboards_.find(id);
    if (it == keyboards_.end()) return;
    unwatch(it->second->fd);
    ::close(it->second->fd);
    keyboards_.erase(it);
    modifiers_.remove(static_cast<int>(id));
}

void LinuxInputBackend::readKeyboard(Keyboard& keyboard) {
    const std::uint64_t id = keyboard.id;
    const int fd = keyboard.fd;
    const ReadEnd end = readFrames(fd, keyboard.framer, [&](ReportFramer::Frame frame, std::uint64_t nanoseconds) {
        if (frame == ReportFramer::Frame::resync) {
            modifiers_.resync(static_cast<int>(id), heldModifiers(fd));
        } else {
            for (const EvdevInput& input : keyboard.framer.report()) {
                if (input.type == EV_KEY) modifiers_.apply(static_cast<int>(id), input.code, input.value);
            }
        }
        flagsMaybeChanged(nanoseconds);
        // The callback may have disabled the backend, which closes every keyboard.
        return keyboards_.contains(id);
    });
    if (end == ReadEnd::failed) {
        closeKeyboard(id);
        flagsMaybeChanged(monotonicNanoseconds());
    }
}

EventFlags LinuxInputBackend::currentFlags() const { return modifiers_.flags(); }

EventFlags LinuxInputBackend::modifierFlags() const { return currentFlags(); }

void LinuxInputBackend::flagsMaybeChanged(std::uint64_t nanoseconds) {
    const EventFlags flags = currentFlags();
    if (flags == lastFlags_) return;
    lastFlags_ = flags;
    if (!listening()) return;
    TapRecord record;
    record.type = EventType::flagsChanged;
    record.flags = flags;
    record.timestampNanoseconds = nanoseconds;
    holding_->noticed(0, record);
}

} // namespace rovelin
