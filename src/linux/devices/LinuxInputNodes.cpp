// The backend's factory: which kind each event node is, and the object
// made for it (a taken mouse, a modifier keyboard, a watched pointer).

#include "LinuxInputBackendParts.h"

#include "UdevProperties.h"

#include <cstdlib>

namespace rovelin {

using namespace backend;

namespace {

// What a kind of device keeps at `path`: the one of that device number, or
// the one of another (the node name was reused), by id.
struct AtPath {
    std::optional<std::uint64_t> same, other;
};
template <typename Nodes>
AtPath atPath(const Nodes& nodes, const std::string& path, dev_t device) {
    AtPath found;
    for (const auto& [id, node] : nodes) {
        if (node->node() != path) continue;
        (node->device() == device ? found.same : found.other) = id;
    }
    return found;
}

// Those of a kind at `path` that are no longer there: all of them when the
// node is gone (`present` null), else those of another device number.
template <typename Nodes>
std::vector<std::uint64_t> goneFrom(const Nodes& nodes, const std::string& path, const struct stat* present) {
    std::vector<std::uint64_t> gone;
    for (const auto& [id, node] : nodes) {
        if (node->node() == path && (!present || present->st_rdev != node->device())) gone.push_back(id);
    }
    return gone;
}

} // namespace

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
    if (const AtPath mouse = atPath(pointers_, path, status.st_rdev); mouse.same) {
        // Its permissions may have changed: try again where it was refused.
        TakenMouse& known = *pointers_.at(*mouse.same);
        if (enabled_ && !known.reading() && !known.failed()) known.takeOver();
        return;
    } else if (mouse.other) {
        unplug(*mouse.other);
    }
    if (const AtPath keyboard = atPath(keyboards_, path, status.st_rdev); keyboard.same) return;
    else if (keyboard.other) closeKeyboard(*keyboard.other);
    if (const AtPath watched = atPath(watched_, path, status.st_rdev); watched.same) return;
    else if (watched.other) closeWatched(*watched.other);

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
    const struct stat* present = ::stat(path.c_str(), &status) == 0 ? &status : nullptr;
    for (std::uint64_t id : goneFrom(pointers_, path, present)) unplug(id);
    const std::vector<std::uint64_t> keyboards = goneFrom(keyboards_, path, present);
    for (std::uint64_t id : keyboards) closeKeyboard(id);
    if (!keyboards.empty()) flagsMaybeChanged(monotonicNanoseconds());
    for (std::uint64_t id : goneFrom(watched_, path, present)) closeWatched(id);
}

} // namespace rovelin
