// The backend: its loop, taking over and letting go, and what it reports.

#include "LinuxInputBackendParts.h"

#include "ExitRelease.h"
#include "UdevProperties.h"

namespace rovelin {

using namespace backend;

LinuxInputBackend::LinuxInputBackend(LinuxInputOptions options)
    : options_(std::move(options)), frontLoading_(options_.frontLoading) {}

// Runs on a loop that someone else owns. With tag 0 epoll_ becomes -1, which makes attach() return
// false and dispatchReady() ignore its keys.
LinuxInputBackend::LinuxInputBackend(LinuxInputOptions options, SharedEpoll shared)
    : options_(std::move(options)),
      frontLoading_(options_.frontLoading),
      // Tag 0 is the loop's own: nothing of ours may be taken for its keys.
      epoll_(shared.tag == 0 ? -1 : shared.fd),
      tagBits_(static_cast<std::uint64_t>(shared.tag) << SharedEpoll::tagShift) {}

LinuxInputBackend::~LinuxInputBackend() {
    // Letting go comes first, while the members it uses are alive; what that retires is then
    // freed.
    detach();
    retired_.clear();
}

bool LinuxInputBackend::watch(int fd, std::uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    // The tag in the high bits lets the owner of a shared loop tell our keys from its own, and
    // dispatchReady() checks it again.
    event.data.u64 = tagBits_ | key;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void LinuxInputBackend::noteProblem(const std::string& node, const char* what, int error) {
    constexpr std::size_t kept = 16;
    // Keeps the latest 16 problems by dropping the oldest, so a device that fails again and again
    // cannot grow the list without bound.
    if (problems_.size() == kept) problems_.erase(problems_.begin());
    problems_.push_back(node + ": " + what + (error ? std::string(" (") + std::strerror(error) + ")" : ""));
}

void LinuxInputBackend::unwatch(int fd) { ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

// Counts nested dispatches and empties retired_ when the outermost one ends. An object retired
// from within its own handler thus stays alive until that handler has returned. Copying is ruled
// out because a second destructor would upset the count.
struct LinuxInputBackend::Dispatching {
    explicit Dispatching(LinuxInputBackend& owner) : backend(owner) { ++backend.dispatching_; }
    ~Dispatching() {
        if (--backend.dispatching_ == 0) backend.retired_.clear();
    }
    Dispatching(const Dispatching&) = delete;
    Dispatching& operator=(const Dispatching&) = delete;
    LinuxInputBackend& backend;
};

void LinuxInputBackend::dispatchReady(std::uint64_t key) {
    // Ignores keys carrying another tag, and all keys when there is no usable loop.
    if (epoll_ < 0 || SharedEpoll::tagOf(key) != SharedEpoll::tagOf(tagBits_)) return;
    const Dispatching dispatching(*this);
    handleReady(key);
}

void LinuxInputBackend::handleReady(std::uint64_t key) {
    // Every descriptor is non-blocking: a key that outlived its batch reads nothing.
    const std::uint64_t id = key & idMask;
    switch (kindOf(key)) {
    case WatchKind::hotplug:
        readHotplug();
        break;
    case WatchKind::pointer:
        if (auto it = pointers_.find(id); it != pointers_.end() && it->second->reading()) it->second->read();
        break;
    case WatchKind::keyboard:
        if (auto it = keyboards_.find(id); it != keyboards_.end()) readKeyboard(*it->second);
        break;
    case WatchKind::watched:
        if (auto it = watched_.find(id); it != watched_.end()) readWatched(*it->second);
        break;
    }
}

// --- Permissions and the setup report ---------------------------------------

bool LinuxInputBackend::canPostEvents() {
    // Opening uinput creates no device, so this tests the permission without side effects.
    const int fd = ::open(options_.uinputNode.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool LinuxInputBackend::isTrusted() { return describeSetup().trusted(); }

// Probes the system afresh, so it also works before attach(). Nodes are checked for access without
// being grabbed, and hotplug is reported as the method in use or, when none runs, the one the
// options would choose.
DeviceAccessReport LinuxInputBackend::describeSetup() const {
    DeviceAccessReport setup;
    setup.uinputNode = options_.uinputNode;
    struct stat status {};
    if (::stat(options_.uinputNode.c_str(), &status) == 0) {
        const int fd = ::open(options_.uinputNode.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A node left by static-node tooling without the module answers ENODEV.
        setup.uinputPresent = fd >= 0 || (errno != ENODEV && errno != ENXIO);
        setup.uinputWritable = fd >= 0;
        if (fd >= 0) ::close(fd);
    }
    bool keyboardReadable = false;
    for (const std::string& name : eventNodes(options_.inputDirectory)) {
        const std::optional<DeviceCapabilities> capabilities = readCapabilities(name);
        if (!capabilities) continue;
        const DeviceClass device = classifyNode(options_.sysClassInput, name, *capabilities);
        // Our own clones also appear as event nodes; reporting them would list a mouse twice.
        if (device.role == DeviceRole::clone) continue;
        const DeviceRole role = device.role;
        InputDeviceReport report;
        report.node = nodePath(name);
        // An empty seat option means no filtering. With a seat set, a node that vanished since the
        // listing is skipped along with those of other seats.
        if (!options_.seat.empty()) {
            struct stat node {};
            if (::stat(report.node.c_str(), &node) != 0 ||
                deviceSeat(options_.udevDataDirectory, node.st_rdev) != options_.seat) {
                continue;
            }
        }
        report.name = capabilities->name;
        report.role = role;
        report.kind = device.kind;
        report.readable = accessible(report.node, R_OK);
        // One readable keyboard is enough for the modifiers to come from keyboards.
        keyboardReadable = keyboardReadable || (role == DeviceRole::keyboard && report.readable);
        setup.devices.push_back(std::move(report));
    }
    // The session's modifiers win even when keyboards could be read.
    if (options_.modifiersFromSession) setup.modifiers = ModifierSource::external;
    else if (options_.readKeyboards && keyboardReadable) setup.modifiers = ModifierSource::keyboards;
    else setup.modifiers = ModifierSource::none;

    HotplugMethod method = hotplug_;
    if (method == HotplugMethod::none) {
        switch (options_.hotplug) {
        case LinuxInputOptions::Hotplug::off: break;
        case LinuxInputOptions::Hotplug::inotify: method = HotplugMethod::inotify; break;
        case LinuxInputOptions::Hotplug::udev:
        case LinuxInputOptions::Hotplug::automatic:
#ifdef ROVELIN_WITH_LIBUDEV
            // An explicit udev setting is taken at its word; automatic asks for a running udev,
            // recognised by its control socket. A build without libudev reports inotify for both.
            if (options_.hotplug == LinuxInputOptions::Hotplug::udev || ::access("/run/udev/control", F_OK) == 0) {
                method = HotplugMethod::udev;
                break;
            }
#endif
            method = HotplugMethod::inotify;
            break;
        }
    }
    switch (method) {
    case HotplugMethod::udev: setup.hotplug = "udev monitor"; break;
    case HotplugMethod::inotify: setup.hotplug = "watching " + options_.inputDirectory; break;
    case HotplugMethod::none: setup.hotplug = "not watched"; break;
    }
    return setup;
}

std::vector<TakenDevice> LinuxInputBackend::takenDevices() const {
    std::vector<TakenDevice> devices;
    // Goes over all mice known, so their status is listed whether or not input is enabled.
    for (const auto& [id, pointer] : pointers_) devices.push_back(pointer->status());
    return devices;
}

std::vector<std::string> LinuxInputBackend::modifierKeyboards() const {
    std::vector<std::string> nodes;
    for (const auto& [id, keyboard] : keyboards_) nodes.push_back(keyboard->node());
    return nodes;
}

// --- Taking over and letting go ---------------------------------------------

bool LinuxInputBackend::attach() {
    if (epoll_ < 0) return false;
    if (attached_) return true;
    attached_ = true;
    // Watching starts before the scan, so a device plugged in between the two is not missed.
    startHotplug();
    scanDevices();
    // Applies a setEnabled(true) that came before attaching.
    if (enabled_) enableInput();
    return true;
}

void LinuxInputBackend::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Before attach() the wish is just remembered; attach() acts on it.
    if (!attached_) return;
    if (enabled) enableInput();
    else disableInput();
}

void LinuxInputBackend::detach() {
    forgetEverything();
    attached_ = false;
    // Also forgets the wish, so attaching again takes no mouse until setEnabled(true) is called.
    enabled_ = false;
}

bool LinuxInputBackend::listening() const { return holding_ && attached_ && enabled_; }

void LinuxInputBackend::enableInput() {
    // Scans again, as devices may have changed since attach().
    scanDevices();
    // A mouse that vanishes while it is taken over is unplugged, which erases it.
    std::vector<std::uint64_t> ids;
    // The ids are copied because such an erasure would break a loop over the map itself; each is
    // looked up again before use.
    for (const auto& [id, pointer] : pointers_) ids.push_back(id);
    for (std::uint64_t id : ids) {
        if (auto it = pointers_.find(id); it != pointers_.end()) it->second->takeOver();
    }
    lastFlags_ = currentFlags();
}

void LinuxInputBackend::disableInput() {
    // A glide is ended first, while the mice are still held.
    glideEnded();
    // Stops the reading but does not remove the clones; forgetEverything() does that.
    for (auto& [id, pointer] : pointers_) pointer->releaseReading();
    std::vector<std::uint64_t> keyboards;
    for (const auto& [id, keyboard] : keyboards_) keyboards.push_back(id);
    for (std::uint64_t id : keyboards) closeKeyboard(id);
    // With the keyboards closed no key release would arrive, so a modifier held now would
    // otherwise seem stuck.
    modifiers_.clear();
    std::vector<std::uint64_t> watched;
    for (const auto& [id, pointer] : watched_) watched.push_back(id);
    for (std::uint64_t id : watched) closeWatched(id);
}

void LinuxInputBackend::forgetEverything() {
    disableInput();
    std::vector<std::uint64_t> ids;
    for (const auto& [id, pointer] : pointers_) ids.push_back(id);
    for (std::uint64_t id : ids) {
        // The clone is removed before unplug() drops the mouse, while the object can still be
        // reached by its id.
        if (auto it = pointers_.find(id); it != pointers_.end()) it->second->removeClone(TakenMouse::CloneEnd::afterItsReaders);
        unplug(id);
    }
    // Hotplug stops last, after the devices are gone; attach() starts it again.
    stopHotplug();
}

} // namespace rovelin
