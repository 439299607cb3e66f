// The backend's factory: which kind each event node is, and the object
// made for it (a taken mouse, a modifier keyboard, a watched pointer).

#include "LinuxInputBackendParts.h"

#include "UdevProperties.h"

#include <cstdlib>

namespace rovelin {

using namespace backend;

std::string LinuxInputBackend::nodePath(const std::string& name) const { return options_.inputDirectory + "/" + name; }

std::optional<DeviceCapabilities> LinuxInputBackend::readCapabilities(const std::string& name) const {
    const std::string base = options_.sysClassInput + "/" + name + "/device/";
    DeviceCapabilities capabilities;
    std::optional<std::string> rel = readSmallFile(base + "capabilities/rel");
    std::optional<std::string> key = readSmallFile(base + "capabilities/key");
    std::optional<std::string> ev = readSmallFile(base + "capabilities/ev");
    if (!rel || !key || !ev) return std::nullopt;
    if (!readSysfsBitmap(*rel, capabilities.relative) || !readSysfsBitmap(*key, capabilities.keys) ||
        !readSysfsBitmap(*ev, capabilities.types)) {
        return std::nullopt;
    }
    if (std::optional<std::string> abs = readSmallFile(base + "capabilities/abs")) {
        readSysfsBitmap(*abs, capabilities.absolute);
    }
    if (std::optional<std::string> properties = readSmallFile(base + "properties")) {
        readSysfsBitmap(*properties, capabilities.properties);
    }
    if (std::optional<std::string> bus = readSmallFile(base + "id/bustype")) {
        capabilities.bustype = static_cast<std::uint16_t>(std::strtoul(bus->c_str(), nullptr, 16));
    }
    capabilities.name = readSmallFile(base + "name").value_or("");
    capabilities.phys = readSmallFile(base + "phys").value_or("");
    return capabilities;
}

void LinuxInputBackend::scanDevices() {
    for (const std::string& name : eventNodes(options_.inputDirectory)) noticeNode(name);
}

void LinuxInputBackend::noticeNode(const std::string& name) {
    if (!isEventNodeName(name)) return;
    const std::string path = nodePath(name);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return;

    // Node names are reused: the same name with another device number is a new device.
    for (auto& [id, pointer] : pointers_) {
        if (pointer->node() != path) continue;
        if (pointer->device() == status.st_rdev) {
            // Its permissions may have changed: try again where it was refused.
            if (enabled_ && !pointer->reading() && !pointer->failed()) pointer->takeOver();
            return;
        }
        unplug(id);
        break;
    }
    for (auto& [id, keyboard] : keyboards_) {
        if (keyboard->node() != path) continue;
        if (keyboard->device() == status.st_rdev) return;
        closeKeyboard(id);
        break;
    }
    for (auto& [id, watched] : watched_) {
        if (watched->node() != path) continue;
        if (watched->device() == status.st_rdev) return;
        closeWatched(id);
        break;
    }

    // Our own clones, even should their phys not have stuck.
    char link[256] = {};
    const std::string device = options_.sysClassInput + "/" + name + "/device";
    if (::readlink(device.c_str(), link, sizeof link - 1) > 0) {
        const std::string sysname = baseName(link);
        for (const auto& [id, pointer] : pointers_) {
            if (pointer->clonedAs(sysname)) return;
        }
    }

    const std::optional<DeviceCapabilities> capabilities = readCapabilities(name);
    if (!capabilities) return;
    // Another seat's devices are its user's, never ours to take.
    if (!options_.seat.empty() && deviceSeat(options_.udevDataDirectory, status.st_rdev) != options_.seat) return;
    switch (classifyNode(options_.sysClassInput, name, *capabilities).role) {
    case DeviceRole::wheelPointer: {
        MouseHost& host = *this;
        auto pointer = std::make_unique<TakenMouse>(host, CloneSetup{options_.uinputNode, options_.retiredClones},
                                                    nextId_++, path, capabilities->name, status.st_rdev, frontLoading_);
        TakenMouse& added = *pointer;
        pointers_.emplace(added.id(), std::move(pointer));
        if (enabled_ && attached_) added.takeOver();
        break;
    }
    case DeviceRole::keyboard:
        if (enabled_ && attached_ && options_.readKeyboards) openKeyboard(path, status.st_rdev);
        break;
    case DeviceRole::watched:
        if (enabled_ && attached_) openWatched(path, status.st_rdev);
        break;
    case DeviceRole::other:
    case DeviceRole::ignored:
    case DeviceRole::clone:
        break;
    }
}

void LinuxInputBackend::forgetNode(const std::string& name) {
    const std::string path = nodePath(name);
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;
    std::vector<std::uint64_t> gone;
    for (const auto& [id, pointer] : pointers_) {
        if (pointer->node() == path && (!exists || status.st_rdev != pointer->device())) gone.push_back(id);
    }
    for (std::uint64_t id : gone) unplug(id);
    gone.clear();
    for (const auto& [id, keyboard] : keyboards_) {
        if (keyboard->node() == path && (!exists || status.st_rdev != keyboard->device())) gone.push_back(id);
    }
    for (std::uint64_t id : gone) closeKeyboard(id);
    if (!gone.empty()) flagsMaybeChanged(monotonicNanoseconds());
    gone.clear();
    for (const auto& [id, watched] : watched_) {
        if (watched->node() == path && (!exists || status.st_rdev != watched->device())) gone.push_back(id);
    }
    for (std::uint64_t id : gone) closeWatched(id);
}

} // namespace rovelin
