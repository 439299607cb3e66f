// The backend's wheel mice, as a whole: found by their id, retried, unplugged.

#include "LinuxInputBackendParts.h"

namespace rovelin {

using namespace backend;

// Looks mice up by id for the calls that name one, and walks them all for settings and retries. An
// id that is no longer in the map is harmless: posting returns false and unplugging only counts a
// change. Unplugging ends reading, removes the clone and retires the mouse before its entry goes;
// during a dispatch the object moves to retired_ and lives until that unwinds.
void LinuxInputBackend::unplug(std::uint64_t id) {
    ++changes_;
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;
    TakenMouse& mouse = *it->second;
    mouse.releaseReading();
    mouse.removeClone(TakenMouse::CloneEnd::atOnce);
    mouse.retire();
    // A callback up the stack may still hold it.
    if (dispatching_ > 0) retired_.push_back(std::move(it->second));
    pointers_.erase(it);
}

bool LinuxInputBackend::passWheel(std::uint64_t device, const EvdevReport& wheel) {
    auto it = pointers_.find(device);
    return it != pointers_.end() && it->second->passWheel(wheel);
}

bool LinuxInputBackend::postFrame(std::uint64_t device, std::int32_t verticalPixels, std::int32_t horizontalPixels) {
    auto it = pointers_.find(device);
    return it != pointers_.end() && it->second->postFrame(verticalPixels, horizontalPixels);
}

void LinuxInputBackend::setFrontLoading(bool on) {
    // Kept as well as passed on, because noticeNode() gives it to mice that appear later.
    frontLoading_ = on;
    for (auto& [id, mouse] : pointers_) mouse->setFrontLoading(on);
}

bool LinuxInputBackend::hasBusyMice() const {
    return std::any_of(pointers_.begin(), pointers_.end(), [](const auto& p) { return p.second->busy(); });
}

void LinuxInputBackend::retryBusyMice() {
    if (!enabled_ || !attached_) return;
    // Ids are gathered first and looked up again below, since a take-over can unplug a mouse and
    // so change the map during a walk.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, mouse] : pointers_) {
        if (mouse->busy() && !mouse->reading()) ids.push_back(id);
    }
    for (std::uint64_t id : ids) {
        if (auto it = pointers_.find(id); it != pointers_.end()) it->second->takeOver();
    }
}

void LinuxInputBackend::glideEnded() {
    for (auto& [id, mouse] : pointers_) mouse->glideEnded();
}

bool LinuxInputBackend::watchMouse(int fd, std::uint64_t id) { return watch(fd, watchKey(WatchKind::pointer, id)); }

} // namespace rovelin
