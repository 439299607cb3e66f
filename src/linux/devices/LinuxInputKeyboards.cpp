// The backend's keyboards: read for their modifier keys alone.

#include "LinuxInputBackendParts.h"

namespace rovelin {

using namespace backend;

// --- Keyboards ---------------------------------------------------------------------

void LinuxInputBackend::openKeyboard(const std::string& path, dev_t device) {
    // Counted before the attempt, so a refused keyboard also makes the status worth a look.
    ++changes_;
    const int fd = openForReading(path);
    if (fd < 0) {
        noteProblem(path, "keyboard not readable", errno);
        return;
    }
    // Without the mask we would read every key: then we read none.
    if (!ModifierKeyboard::restrictToModifiers(fd)) {
        noteProblem(path, "keyboard cannot be restricted to its modifier keys", errno);
        ::close(fd);
        return;
    }
    // Mice, keyboards and watched pointers draw their ids from the same counter, so an id names
    // one device across the three maps.
    auto keyboard = std::make_unique<ModifierKeyboard>(nextId_++, path, device, fd);
    if (!watch(fd, watchKey(WatchKind::keyboard, keyboard->id()))) {
        noteProblem(path, "keyboard cannot be watched", errno);
        return;
    }
    // Keys already down when the node is opened send no press event, so the tracker starts from
    // the held state.
    modifiers_.resync(static_cast<int>(keyboard->id()), keyboard->heldModifiers());
    const std::uint64_t id = keyboard->id();
    keyboards_.emplace(id, std::move(keyboard));
}

void LinuxInputBackend::closeKeyboard(std::uint64_t id) {
    ++changes_;
    auto it = keyboards_.find(id);
    if (it == keyboards_.end()) return;
    // Out of the epoll first, while the keyboard object and its descriptor still exist.
    unwatch(it->second->fd());
    keyboards_.erase(it);
    // Drops what this keyboard held, or a Shift down at unplugging would stay set. Callers follow
    // with flagsMaybeChanged() where the client should hear of it.
    modifiers_.remove(static_cast<int>(id));
}

void LinuxInputBackend::readKeyboard(ModifierKeyboard& keyboard) {
    // Copied because the callback can destroy the keyboard, after which the reference must not be
    // used.
    const std::uint64_t id = keyboard.id();
    const ReadEnd end = keyboard.read(modifiers_, [&](std::uint64_t nanoseconds) {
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
    // Remembered even when nobody listens, so a client that comes later is not told of an old
    // change.
    lastFlags_ = flags;
    if (!listening()) return;
    TapRecord record;
    record.type = EventType::flagsChanged;
    record.flags = flags;
    record.timestampNanoseconds = nanoseconds;
    // Ids start at 1, so 0 stands for no particular device.
    holding_->noticed(0, record);
}

} // namespace rovelin
