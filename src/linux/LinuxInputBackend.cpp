/*
 * Takes over mice with a wheel: each one is grabbed and twinned with a uinput clone, and its
 * reports are written on to that clone, less the wheel when the tap's client drops it. One epoll
 * descriptor gathers hot-plug, mouse and keyboard input, which dispatch() reads without blocking.
 * Attaching the tap starts hot-plug and scans for devices; they are opened once it is enabled too,
 * and disabling releases the mice but keeps their clones. post() writes frames to the mouse whose
 * wheel was last dropped. Client callbacks may disable or invalidate the tap mid-read, so readers
 * check again after them.
 */
#include "LinuxInputBackend.h"

#include "ExitRelease.h"
#include "LibinputDetection.h"
#include "UinputDevice.h"

#include <libevdev/libevdev.h>

#ifdef ROVELIN_WITH_LIBUDEV
#include <libudev.h>
#endif

#include <linux/input.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace rovelin {

namespace {
// The kind fills the top byte of an epoll key and a device id the 56 bits below, so one 64-bit
// value tells dispatch() what to read.
enum class WatchKind : std::uint64_t { hotplug = 1, pointer = 2, keyboard = 3 };
constexpr int kindShift = 56;
// The id must stay below 2^56 or it would run into the kind. A pointer with id 5 gives
// 0x0200000000000005, which dispatch() splits again by a shift and a mask.
std::uint64_t watchKey(WatchKind kind, std::uint64_t id) { return (static_cast<std::uint64_t>(kind) << kindShift) | id; }

// The clock that evdev descriptors are switched to when opened, so times taken here and times of
// device reports can be compared.
std::uint64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// The seconds are widened before they are multiplied, so a 32-bit field cannot overflow: 2 s and
// 500 µs give 2,000,500,000.
std::uint64_t nanosecondsOf(const input_event& event) {
    return static_cast<std::uint64_t>(event.input_event_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(event.input_event_usec) * 1000u;
}

// Empty only when the file cannot be opened. A read error later on ends the text early, so the
// result may be partial or an empty string.
std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each block, so the text can pass 64 KiB by up to one buffer before reading
        // stops.
        if (text.size() > 64 * 1024) break;
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// AT_EACCESS asks for the effective user and group, the ones open() goes by; without it the real
// ids would be tested.
bool accessible(const std::string& path, int mode) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

// Event nodes of a directory, in numeric order.
std::vector<std::string> eventNodes(const std::string& directory) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, the same as one without event nodes.
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (isEventNodeName(entry->d_name)) names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // The shorter name holds the smaller number: event9 comes before event10, which plain
        // string order would turn round.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

// A link target such as ../../input42 gives input42; a path without a slash comes back whole.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Restricts a keyboard's descriptor to its modifier keys: the kernel filters
// every other type, and every other key, before anything reaches us. Masks go
// in whole longs: the kernel refuses other sizes.
bool restrictToModifiers(int fd) {
    // Array sizes are rounded up to whole longs: with 64-bit longs the 32 event types take one and
    // the 768 key codes take twelve.
    constexpr std::size_t longBits = 8 * sizeof(unsigned long);
    auto set = [](auto& bits, std::size_t bit) { bits[bit / longBits] |= 1ul << (bit % longBits); };

    // The mask of EV_SYN is the mask of types; EV_SYN itself is never filtered.
    std::array<unsigned long, (EV_CNT + longBits - 1) / longBits> types{};
    set(types, EV_KEY);
    input_mask typeMask{};
    typeMask.type = EV_SYN;
    typeMask.codes_size = static_cast<__u32>(sizeof types);
    typeMask.codes_ptr = reinterpret_cast<std::uintptr_t>(types.data());

    std::array<unsigned long, (KEY_CNT + longBits - 1) / longBits> keys{};
    for (std::uint16_t code : modifierKeyCodes) set(keys, code);
    input_mask keyMask{};
    keyMask.type = EV_KEY;
    keyMask.codes_size = static_cast<__u32>(sizeof keys);
    keyMask.codes_ptr = reinterpret_cast<std::uintptr_t>(keys.data());

    // Both masks must hold, or the caller closes the descriptor. They belong to this open
    // descriptor alone, so other readers of the keyboard still get all its keys.
    return ::ioctl(fd, EVIOCSMASK, &typeMask) == 0 && ::ioctl(fd, EVIOCSMASK, &keyMask) == 0;
}

// The modifier keys a keyboard holds now; the rest of the state is dropped at once.
HeldKeys heldModifiers(int fd) {
    std::array<unsigned char, (KEY_CNT + 7) / 8> state{};
    HeldKeys held;
    // A failed query counts as no modifier held.
    if (::ioctl(fd, EVIOCGKEY(state.size()), state.data()) < 0) return held;
    // One bit per key code, lowest bit first: code 29 is bit 5 of byte 3.
    for (std::uint16_t code : modifierKeyCodes) held.set(code, (state[code / 8] >> (code % 8)) & 1u);
    return held;
}
} // namespace

// ---------------------------------------------------------------------------

struct LinuxInputBackend::Pointer {
    // Key of pointers_, low part of the epoll key and value of glideDevice_. Ids come from
    // nextId_, shared with the keyboards, and are not handed out twice, so a stale id finds
    // nothing rather than another device.
    std::uint64_t id = 0;
    std::string node;
    std::string name;
    // Device number seen when the node was noticed. It tells a reused node name from the same
    // mouse, and takeOver() checks the opened descriptor against it.
    dev_t device = 0;

    int fd = -1; // reading side; -1 while released
    // Set and cleared together with fd, and freed before fd is closed.
    libevdev* evdev = nullptr;
    bool grabbed = false;
    bool waiting = false;    // a key was down: grab once all are up
    bool unreadable = false; // the last open was refused
    // Stays set for the life of this entry: the mouse gets another try only as a new entry, after
    // it is unplugged or its device number changes.
    bool failed = false;     // no clone could be made: left alone
    bool retired = false;    // unplugged; freed when dispatch unwinds
    unsigned resyncs = 0;
    WheelResolution wheels;
    EvdevReport pending;     // events since the last SYN_REPORT
    bool dropping = false;   // after SYN_DROPPED, until the next SYN_REPORT
    HeldKeys held;           // keys and buttons the device holds, as read

    // Survives releaseReading(), so disabling and enabling the tap again reuses it; only unplug()
    // destroys it.
    std::optional<UinputDevice> clone;
    std::string cloneNode;
    // What readers of the clone believe is down, updated only by writes that succeeded. It can
    // differ from `held`, and the difference is what has to be released on the clone.
    HeldKeys cloneHeld;
    WheelPoster poster;
};

// Lives only while its descriptor is open: closing a keyboard erases it, whereas a released mouse
// keeps its entry. There is no retired list for keyboards, so a reference is dead after
// closeKeyboard().
struct LinuxInputBackend::Keyboard {
    std::uint64_t id = 0;
    std::string node;
    dev_t device = 0;
    int fd = -1;
    bool dropping = false; // after SYN_DROPPED, until the next SYN_REPORT
};

// The handle the caller owns. Backend and tap point at each other, and whichever goes first clears
// the other's pointer, so calls on a leftover tap do nothing.
class LinuxInputBackend::Tap final : public EventTap {
public:
    explicit Tap(LinuxInputBackend* backend) : backend_(backend) {}
    ~Tap() override { invalidate(); }

    bool attach() override { return backend_ && backend_->attachTap(this); }
    void setEnabled(bool enabled) override {
        if (backend_) backend_->setTapEnabled(this, enabled);
    }
    bool isEnabled() const override { return backend_ && backend_->tapEnabled(this); }
    void invalidate() override {
        if (!backend_) return;
        LinuxInputBackend* backend = backend_;
        // Cleared before the backend is called, so a second invalidate(), such as the one in the
        // destructor, returns at once.
        backend_ = nullptr;
        backend->invalidateTap(this);
    }
    // For the backend's destructor, which does the releasing itself: the tap may outlive it and
    // must not call back.
    void detach() { backend_ = nullptr; }

private:
    LinuxInputBackend* backend_;
};

// ---------------------------------------------------------------------------

LinuxInputBackend::LinuxInputBackend(LinuxInputOptions options) : options_(std::move(options)) {
    // A choice made by the caller wins; the session is asked only without one.
    frontLoading_ = options_.frontLoading ? FrontLoadingDecision{*options_.frontLoading, "front-loading set by the caller"}
                                          : sessionFrontLoading();
    // On failure epoll_ is negative: createTap() then returns null and dispatch() does nothing.
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
}

LinuxInputBackend::~LinuxInputBackend() {
    if (tap_) {
        tap_->detach();
        invalidateTap(tap_);
    }
    // After a tap was invalidated this finds nothing left to release. The epoll descriptor has to
    // stay open until here, because unwatching uses it.
    forgetEverything();
    retired_.clear();
    if (epoll_ >= 0) ::close(epoll_);
}

// Level-triggered, since EPOLLET is not set. The key comes back unchanged from epoll_wait(). On
// false the descriptor is not watched and the caller has to give it up.
bool LinuxInputBackend::watch(int fd, std::uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void LinuxInputBackend::noteProblem(const std::string& node, const char* what, int error) {
    // Only the latest 16 problems are kept: the seventeenth pushes out the oldest.
    constexpr std::size_t kept = 16;
    if (problems_.size() == kept) problems_.erase(problems_.begin());
    // Reads like "/dev/input/event3: mouse not readable (Permission denied)"; an error of 0 leaves
    // out the part in brackets.
    problems_.push_back(node + ": " + what + (error ? std::string(" (") + std::strerror(error) + ")" : ""));
}

// Comes before the descriptor is closed: afterwards its number is invalid or may belong to another
// file.
void LinuxInputBackend::unwatch(int fd) { ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

void LinuxInputBackend::dispatch() {
    if (epoll_ < 0) return;
    // A depth rather than a flag: a callback may call dispatch() again, and only the outermost
    // call may free retired mice.
    ++dispatching_;
    std::array<epoll_event, 16> ready{};
    // Level-triggered: whatever is left over shows up on the next call.
    const int count = ::epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), 0);
    for (int i = 0; i < count; ++i) {
        const std::uint64_t key = ready[static_cast<std::size_t>(i)].data.u64;
        const auto kind = static_cast<WatchKind>(key >> kindShift);
        // The low 56 bits, the id that watchKey() put there.
        const std::uint64_t id = key & ((std::uint64_t{1} << kindShift) - 1);
        switch (kind) {
        case WatchKind::hotplug:
            readHotplug();
            break;
        case WatchKind::pointer:
            // Looked up afresh, because an earlier entry of this same batch may have unplugged or
            // released the mouse.
            if (auto it = pointers_.find(id); it != pointers_.end() && it->second->fd >= 0) readPointer(*it->second);
            break;
        case WatchKind::keyboard:
            // An entry in the map always has an open descriptor, so finding it is enough.
            if (auto it = keyboards_.find(id); it != keyboards_.end()) readKeyboard(*it->second);
            break;
        }
    }
    // Nobody up the stack holds a retired mouse any more once the depth is back at 0.
    if (--dispatching_ == 0) retired_.clear();
}

// --- Permissions and the setup report ---------------------------------------

bool LinuxInputBackend::canPostEvents() {
    // Opening the node creates no device; it only shows whether this process may.
    const int fd = ::open(options_.uinputNode.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Looks at the system anew on each call, so a change of permissions shows without a restart.
bool LinuxInputBackend::isTrusted() { return describeSetup().trusted(); }

// Works with or without a tap. Devices are judged from sysfs and the permissions of their nodes,
// without opening them; only the uinput node is opened, briefly.
InputSetup LinuxInputBackend::describeSetup() const {
    InputSetup setup;
    setup.uinputNode = options_.uinputNode;
    struct stat status {};
    if (::stat(options_.uinputNode.c_str(), &status) == 0) {
        const int fd = ::open(options_.uinputNode.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A node left by static-node tooling without the module answers ENODEV.
        setup.uinputPresent = fd >= 0 || (errno != ENODEV && errno != ENXIO);
        // A refusal such as EACCES counts as present but not writable; a node that cannot be found
        // leaves both at their defaults.
        setup.uinputWritable = fd >= 0;
        if (fd >= 0) ::close(fd);
    }
    bool keyboardReadable = false;
    for (const std::string& name : eventNodes(options_.inputDirectory)) {
        const std::optional<DeviceCapabilities> capabilities = readCapabilities(name);
        if (!capabilities) continue;
        const DeviceRole role = classifyDevice(*capabilities);
        if (role != DeviceRole::wheelPointer && role != DeviceRole::keyboard) continue;
        InputDeviceReport report;
        report.node = nodePath(name);
        report.name = capabilities->name;
        report.role = role;
        report.readable = accessible(report.node, R_OK);
        keyboardReadable = keyboardReadable || (role == DeviceRole::keyboard && report.readable);
        setup.devices.push_back(std::move(report));
    }
    // Flags handed in from outside win over keyboards, as in currentFlags(). Keyboards count only
    // if reading them is allowed and at least one is readable.
    if (externalFlags_) setup.modifiers = ModifierSource::external;
    else if (options_.readKeyboards && keyboardReadable) setup.modifiers = ModifierSource::keyboards;
    else setup.modifiers = ModifierSource::none;

    // Before a tap is attached nothing is watched yet, so the method is worked out from the
    // options by the same test that startHotplug() uses.
    HotplugMethod method = hotplug_;
    if (method == HotplugMethod::none) {
        switch (options_.hotplug) {
        case LinuxInputOptions::Hotplug::off: break;
        case LinuxInputOptions::Hotplug::inotify: method = HotplugMethod::inotify; break;
        case LinuxInputOptions::Hotplug::udev:
        case LinuxInputOptions::Hotplug::automatic:
#ifdef ROVELIN_WITH_LIBUDEV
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

// Lists each known mouse with a wheel, also those not grabbed: the flags tell whether it is taken,
// waits for its buttons or was refused.
std::vector<TakenDevice> LinuxInputBackend::takenDevices() const {
    std::vector<TakenDevice> devices;
    for (const auto& [id, pointer] : pointers_) {
        TakenDevice device;
        device.node = pointer->node;
        device.name = pointer->name;
        device.cloneNode = pointer->cloneNode;
        device.grabbed = pointer->grabbed;
        device.waitingForRelease = pointer->waiting;
        device.readable = !pointer->unreadable;
        device.resyncs = pointer->resyncs;
        devices.push_back(std::move(device));
    }
    return devices;
}

// Only keyboards open at this moment, so the list is empty while the tap is disabled or the flags
// come from outside.
std::vector<std::string> LinuxInputBackend::modifierKeyboards() const {
    std::vector<std::string> nodes;
    for (const auto& [id, keyboard] : keyboards_) nodes.push_back(keyboard->node);
    return nodes;
}

std::optional<Point> LinuxInputBackend::pointerLocation() {
    if (options_.pointerLocation) return options_.pointerLocation();
    return std::nullopt;
}

Point LinuxInputBackend::eventLocation() { return pointerLocation().value_or(Point{}); }

// --- The tap -----------------------------------------------------------------

std::unique_ptr<EventTap> LinuxInputBackend::createTap(std::uint64_t eventMask, TapClient* client) {
    // One tap at a time: a second gets null until the first is invalidated or destroyed.
    if (tap_ || epoll_ < 0) return nullptr;
    auto tap = std::make_unique<Tap>(this);
    // A plain pointer, as the caller owns the tap; ~Tap() leads to invalidateTap(), which clears
    // it.
    tap_ = tap.get();
    client_ = client;
    mask_ = eventMask;
    attached_ = false;
    enabled_ = false;
    return tap;
}

bool LinuxInputBackend::attachTap(const Tap* tap) {
    if (tap != tap_) return false;
    if (attached_) return true;
    // Set before the scan, because noticeNode() opens devices only for an attached tap.
    attached_ = true;
    // Watching starts before the scan, so a device that appears in between is not missed. One seen
    // by both is recognised by node and device number.
    startHotplug();
    scanDevices();
    // Enabling before attaching only sets the flag; the devices are taken here.
    if (enabled_) enableInput();
    return true;
}

// A call from a tap that is no longer the current one, or one that changes nothing, is ignored.
// Before attaching, the wish is just remembered.
void LinuxInputBackend::setTapEnabled(const Tap* tap, bool enabled) {
    if (tap != tap_ || enabled == enabled_) return;
    enabled_ = enabled;
    if (!attached_) return;
    if (enabled) enableInput();
    else disableInput();
}

bool LinuxInputBackend::tapEnabled(const Tap* tap) const { return tap == tap_ && attached_ && enabled_; }

void LinuxInputBackend::invalidateTap(const Tap* tap) {
    if (tap != tap_) return;
    // Devices go first, while the tap is still set; nothing in this path calls the client.
    forgetEverything();
    tap_ = nullptr;
    client_ = nullptr;
    attached_ = false;
    enabled_ = false;
}

// Asked before each call of the client, since the call before may have disabled or removed the
// tap. The mask holds one bit per event type.
bool LinuxInputBackend::deliverable(EventType type) const {
    return tap_ && client_ && attached_ && enabled_ && (mask_ & eventMaskBit(type)) != 0;
}

void LinuxInputBackend::enableInput() {
    // Finds what hot-plug did not tell and opens the keyboards, which are forgotten whenever the
    // tap is disabled.
    scanDevices();
    // A mouse that vanishes while it is taken over is unplugged, which erases it.
    std::vector<std::uint64_t> ids;
    // Ids are copied because takeOver() can erase from the map: a mouse that fails while its queue
    // is drained is unplugged.
    for (const auto& [id, pointer] : pointers_) ids.push_back(id);
    for (std::uint64_t id : ids) {
        if (auto it = pointers_.find(id); it != pointers_.end()) takeOver(*it->second);
    }
    // The starting point for flagsMaybeChanged(): a modifier already held when the tap is enabled
    // is not reported as a change.
    lastFlags_ = currentFlags();
}

// Mice keep their entries and clones, ready for the next enableInput(); keyboards are closed and
// erased.
void LinuxInputBackend::disableInput() {
    cancelPosting();
    for (auto& [id, pointer] : pointers_) releaseReading(*pointer);
    std::vector<std::uint64_t> keyboards;
    // Collected first, as closeKeyboard() erases from the map being walked.
    for (const auto& [id, keyboard] : keyboards_) keyboards.push_back(id);
    for (std::uint64_t id : keyboards) closeKeyboard(id);
    modifiers_.clear();
}

// Goes further than disableInput(): unplug() also destroys the clones, and hot-plug stops. Calling
// it again does no harm.
void LinuxInputBackend::forgetEverything() {
    disableInput();
    std::vector<std::uint64_t> ids;
    for (const auto& [id, pointer] : pointers_) ids.push_back(id);
    for (std::uint64_t id : ids) unplug(id);
    stopHotplug();
    glideDevice_ = 0;
}

// --- Devices -------------------------------------------------------------------

std::string LinuxInputBackend::nodePath(const std::string& name) const { return options_.inputDirectory + "/" + name; }

// Read from sysfs, so it works for nodes this process may not open. The rel, key and ev bitmaps
// must be there and parse, otherwise the device is skipped; the rest may be missing.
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
    capabilities.name = readSmallFile(base + "name").value_or("");
    capabilities.phys = readSmallFile(base + "phys").value_or("");
    return capabilities;
}

// Only adds or replaces. Nodes that are gone are handled by forgetNode(), or by the read error of
// the open device.
void LinuxInputBackend::scanDevices() {
    for (const std::string& name : eventNodes(options_.inputDirectory)) noticeNode(name);
}

// Handles a new node, a known one whose permissions may have changed, and a reused name. Calling
// it twice for one device adds nothing, so scans and hot-plug messages may overlap.
void LinuxInputBackend::noticeNode(const std::string& name) {
    if (!isEventNodeName(name)) return;
    const std::string path = nodePath(name);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return;

    // Node names are reused: the same name with another device number is a new device.
    for (auto& [id, pointer] : pointers_) {
        if (pointer->node != path) continue;
        if (pointer->device == status.st_rdev) {
            // Its permissions may have changed: try again where it was refused.
            if (enabled_ && pointer->fd < 0 && !pointer->failed) takeOver(*pointer);
            return;
        }
        // This erases the entry the loop stands on, so the loop must end right after it. The code
        // below then treats the node as new.
        unplug(id);
        break;
    }
    for (auto& [id, keyboard] : keyboards_) {
        if (keyboard->node != path) continue;
        if (keyboard->device == status.st_rdev) return;
        // As with the mice, the loop must not go on after the erase.
        closeKeyboard(id);
        break;
    }

    // Our own clones, even should their phys not have stuck.
    char link[256] = {};
    const std::string device = options_.sysClassInput + "/" + name + "/device";
    // readlink() adds no terminator: the array starts zeroed and its last byte is held back, so
    // the text always ends.
    if (::readlink(device.c_str(), link, sizeof link - 1) > 0) {
        const std::string sysname = baseName(link);
        for (const auto& [id, pointer] : pointers_) {
            // Without this a clone with a wheel would look like another mouse and be given a clone
            // of its own.
            if (pointer->clone && pointer->clone->sysname() == sysname) return;
        }
    }

    const std::optional<DeviceCapabilities> capabilities = readCapabilities(name);
    if (!capabilities) return;
    switch (classifyDevice(*capabilities)) {
    case DeviceRole::wheelPointer: {
        auto pointer = std::make_unique<Pointer>();
        pointer->id = nextId_++;
        pointer->node = path;
        pointer->name = capabilities->name;
        pointer->device = status.st_rdev;
        pointer->poster.setFrontLoading(frontLoading_.on);
        // Taken before the move. The object stays where it is on the heap, so the reference
        // remains good once the map owns it.
        Pointer& added = *pointer;
        pointers_.emplace(added.id, std::move(pointer));
        if (enabled_ && attached_) takeOver(added);
        break;
    }
    case DeviceRole::keyboard:
        // Keyboards are opened only when their modifiers are needed; flags set from outside make
        // that unnecessary.
        if (enabled_ && attached_ && options_.readKeyboards && !externalFlags_) openKeyboard(path, status.st_rdev);
        break;
    case DeviceRole::clone:
    case DeviceRole::other:
        break;
    }
}

// A late removal message may find the name in use again. An entry goes only if the node is missing
// or has another device number; if it matches, the device is kept.
void LinuxInputBackend::forgetNode(const std::string& name) {
    const std::string path = nodePath(name);
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;
    std::vector<std::uint64_t> gone;
    for (const auto& [id, pointer] : pointers_) {
        if (pointer->node == path && (!exists || status.st_rdev != pointer->device)) gone.push_back(id);
    }
    for (std::uint64_t id : gone) unplug(id);
    gone.clear();
    for (const auto& [id, keyboard] : keyboards_) {
        if (keyboard->node == path && (!exists || status.st_rdev != keyboard->device)) gone.push_back(id);
    }
    for (std::uint64_t id : gone) closeKeyboard(id);
    // The list now holds keyboards. Modifiers held on one that vanished no longer count, which may
    // change the flags; no event carries a time for that, so the clock is read.
    if (!gone.empty()) flagsMaybeChanged(monotonicNanoseconds());
}

// Opens the mouse, checks it, makes or reuses its clone, watches it and then tries to grab it.
// Where a step fails, the descriptor is closed again and the mouse keeps working as before.
void LinuxInputBackend::takeOver(Pointer& pointer) {
    if (pointer.fd >= 0 || pointer.failed || pointer.retired) return;
    const int fd = ::open(pointer.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only missing permission counts as unreadable; other errors, such as a node just removed,
        // do not.
        pointer.unreadable = errno == EACCES || errno == EPERM;
        noteProblem(pointer.node, "mouse not readable", errno);
        return;
    }
    struct stat status {};
    // The node may have been replaced since it was looked at: its name could now open a different
    // device.
    if (::fstat(fd, &status) != 0 || status.st_rdev != pointer.device) {
        ::close(fd);
        return;
    }
    libevdev* evdev = nullptr;
    if (libevdev_new_from_fd(fd, &evdev) != 0) {
        ::close(fd);
        return;
    }
    // Report times on the same clock as everything else we stamp.
    libevdev_set_clock_id(evdev, CLOCK_MONOTONIC);
    pointer.unreadable = false;
    pointer.fd = fd;
    pointer.evdev = evdev;
    pointer.wheels.verticalHiRes = libevdev_has_event_code(evdev, EV_REL, REL_WHEEL_HI_RES);
    pointer.wheels.horizontalHiRes = libevdev_has_event_code(evdev, EV_REL, REL_HWHEEL_HI_RES);
    // The clone comes before the grab, so there is somewhere to forward to from the first grabbed
    // report on. One left from an earlier takeover is used again.
    if (!pointer.clone && !createClone(pointer)) {
        noteProblem(pointer.node, "no clone could be made; left as it is", errno);
        // Without a clone the mouse stays as it is: never grab what we cannot forward.
        pointer.failed = true;
        libevdev_free(evdev);
        ::close(fd);
        pointer.fd = -1;
        pointer.evdev = nullptr;
        return;
    }
    if (!watch(fd, watchKey(WatchKind::pointer, pointer.id))) {
        releaseReading(pointer);
        return;
    }
    // Comes last, since the mouse may be released or even unplugged in there.
    tryGrab(pointer);
}

// Copies what libevdev knows of the source: names, ids, properties, event codes and axis ranges.
// False leaves the mouse without a clone.
bool LinuxInputBackend::createClone(Pointer& pointer) {
    libevdev* source = pointer.evdev;
    UinputSpec spec;
    spec.name = libevdev_get_name(source) ? libevdev_get_name(source) : "";
    // Marks the device as a clone and names its source, as in prefix:/dev/input/event3.
    spec.phys = std::string(clonePhysPrefix) + ":" + pointer.node;
    // Programs that pick their settings by bus, vendor and product find the same values on the
    // clone.
    spec.bustype = static_cast<std::uint16_t>(libevdev_get_id_bustype(source));
    spec.vendor = static_cast<std::uint16_t>(libevdev_get_id_vendor(source));
    spec.product = static_cast<std::uint16_t>(libevdev_get_id_product(source));
    spec.version = static_cast<std::uint16_t>(libevdev_get_id_version(source));
    for (unsigned property = 0; property <= INPUT_PROP_MAX; ++property) {
        if (libevdev_has_property(source, property)) spec.properties.push_back(static_cast<std::uint16_t>(property));
    }
    // Input only: no repeat (the source's repeats are forwarded), no LEDs,
    // sound or force feedback, which would flow back into the clone.
    for (unsigned type : {EV_KEY, EV_REL, EV_ABS, EV_MSC, EV_SW}) {
        if (!libevdev_has_event_type(source, type)) continue;
        const int max = libevdev_event_type_get_max(type);
        for (int code = 0; code <= max; ++code) {
            const auto c = static_cast<unsigned>(code);
            if (!libevdev_has_event_code(source, type, c)) continue;
            spec.codes.emplace_back(static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(c));
            if (type == EV_ABS) {
                // An absolute axis also needs its range and resolution, not just its code.
                if (const input_absinfo* info = libevdev_get_abs_info(source, c)) {
                    spec.absolute.emplace_back(static_cast<std::uint16_t>(c), *info);
                }
            }
        }
    }
    // Frames go out on both wheels, hi-res and in notches.
    for (unsigned code : {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}) {
        const std::pair<std::uint16_t, std::uint16_t> entry{EV_REL, static_cast<std::uint16_t>(code)};
        // Added only where the source lacks them, so no code is listed twice.
        if (std::find(spec.codes.begin(), spec.codes.end(), entry) == spec.codes.end()) spec.codes.push_back(entry);
    }

    std::optional<UinputDevice> clone = UinputDevice::create(options_.uinputNode, spec);
    if (!clone) return false;
    // Paired with unregisterCloneDevice() in destroyClone(), which runs before the descriptor is
    // given up.
    registerCloneDevice(clone->fd());
    pointer.cloneNode = clone->node();
    pointer.clone = std::move(clone);
    // A new device holds no key, whatever an earlier clone held.
    pointer.cloneHeld.reset();
    return true;
}

HeldKeys LinuxInputBackend::deviceKeys(const Pointer& pointer) const {
    // The kernel's own record: right even after events were lost.
    HeldKeys keys;
    std::array<unsigned char, (KEY_CNT + 7) / 8> state{};
    // A released mouse or a failed query gives an empty set, which callers read as nothing held.
    if (pointer.fd < 0 || ::ioctl(pointer.fd, EVIOCGKEY(state.size()), state.data()) < 0) return keys;
    for (std::size_t code = 0; code < KEY_CNT; ++code) {
        if ((state[code / 8] >> (code % 8)) & 1u) keys.set(code);
    }
    return keys;
}

// Ends in one of three states: grabbed, waiting for the buttons to come up, or released. It may
// also unplug the mouse, so callers must not rely on the reference outside dispatch().
void LinuxInputBackend::tryGrab(Pointer& pointer) {
    if (pointer.fd < 0 || pointer.grabbed) return;
    // A button held now would stick for whoever saw it go down: wait until all are up.
    pointer.held = deviceKeys(pointer);
    if (pointer.held.any()) {
        // The mouse stays watched but not grabbed, and others still get its events; readPointer()
        // and resync() try again once nothing is held.
        pointer.waiting = true;
        return;
    }
    if (libevdev_grab(pointer.evdev, LIBEVDEV_GRAB) != 0) {
        // Someone else holds it: leave it to them.
        noteProblem(pointer.node, "grabbed by another program", EBUSY);
        // Not final: the next notice of its node or the next enabling of the tap tries again.
        releaseReading(pointer);
        return;
    }
    registerGrabbedDevice(pointer.fd);
    pointer.grabbed = true;
    // What was queued before the grab reached everyone already.
    if (!drain(pointer)) return;
    // Asked again, because the first look was taken before the grab and a button may have gone
    // down since.
    pointer.held = deviceKeys(pointer);
    if (pointer.held.any()) {
        // A press slipped in before the grab took hold: let it go and wait again.
        unregisterGrabbedDevice(pointer.fd);
        libevdev_grab(pointer.evdev, LIBEVDEV_UNGRAB);
        pointer.grabbed = false;
        pointer.waiting = true;
        return;
    }
    pointer.waiting = false;
}

// Throws away all that is queued. False means the read failed and the mouse was unplugged, so the
// caller must not touch it again.
bool LinuxInputBackend::drain(Pointer& pointer) {
    std::array<input_event, 64> events{};
    for (;;) {
        const ssize_t n = ::read(pointer.fd, events.data(), sizeof events);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            unplug(pointer.id);
            return false;
        }
    }
    // Without the start of a report its rest is useless, so a half-read one goes too.
    pointer.pending.clear();
    pointer.dropping = false;
    return true;
}

// Undoes takeOver() except for the clone and the entry. Does nothing when already released, so it
// may be called in any state.
void LinuxInputBackend::releaseReading(Pointer& pointer) {
    if (pointer.fd < 0) return;
    if (pointer.grabbed) {
        // Taken off the list while the descriptor is still open and grabbed.
        unregisterGrabbedDevice(pointer.fd);
        libevdev_grab(pointer.evdev, LIBEVDEV_UNGRAB);
        pointer.grabbed = false;
        // Whatever the clone holds would stay down: the device's own release now goes elsewhere.
        writeToClone(pointer, reconcileKeys(pointer.cloneHeld, HeldKeys{}));
    }
    // Order matters: unwatching needs the open descriptor, and libevdev is freed before the
    // descriptor it was made from is closed.
    unwatch(pointer.fd);
    libevdev_free(pointer.evdev);
    ::close(pointer.fd);
    pointer.evdev = nullptr;
    pointer.fd = -1;
    pointer.waiting = false;
    pointer.dropping = false;
    pointer.pending.clear();
}

void LinuxInputBackend::destroyClone(Pointer& pointer) {
    if (!pointer.clone) return;
    // Keys still down are released first, so readers see them go up before the device disappears.
    writeToClone(pointer, reconcileKeys(pointer.cloneHeld, HeldKeys{}));
    unregisterCloneDevice(pointer.clone->fd());
    pointer.clone.reset();
    pointer.cloneNode.clear();
}

// The id is taken by value, since callers pass one that lives in the entry erased here. During a
// dispatch the entry moves to retired_, otherwise it is freed at once.
void LinuxInputBackend::unplug(std::uint64_t id) {
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;
    Pointer& pointer = *it->second;
    releaseReading(pointer);
    destroyClone(pointer);
    // Callers up the stack hold only a reference; this flag tells them to stop using the mouse.
    pointer.retired = true;
    // Frames still to come then find no mouse in post() and are dropped.
    if (glideDevice_ == id) glideDevice_ = 0;
    // A callback up the stack may still hold it.
    if (dispatching_ > 0) retired_.push_back(std::move(it->second));
    pointers_.erase(it);
}

void LinuxInputBackend::readPointer(Pointer& pointer) {
    // Straight from the node, a block at a time: one read per wake-up, since
    // a short read says nothing more is queued. libevdev describes the device;
    // the keys it holds are tracked here and asked of the kernel after a loss.
    std::array<input_event, 64> events{};
    const int fd = pointer.fd;
    // At most 64 blocks of 64 events, 4096 in all, so one busy mouse cannot keep the others
    // waiting; epoll reports what is left again.
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::read(fd, events.data(), sizeof events);
        if (n < 0) {
            if (errno == EINTR) continue;
            // ENODEV: unplugged. Any other read error leaves the device as unusable.
            if (errno != EAGAIN) unplug(pointer.id);
            return;
        }
        // The kernel hands out whole events: with 24 bytes each, a read of 72 bytes is three.
        const std::size_t count = static_cast<std::size_t>(n) / sizeof(input_event);
        for (std::size_t i = 0; i < count; ++i) {
            const input_event& event = events[i];
            if (event.type == EV_SYN && event.code == SYN_DROPPED) {
                // The report in progress and the rest of the next one are lost.
                pointer.pending.clear();
                // Until the next SYN_REPORT events are skipped, then resync() asks the kernel for
                // the true state.
                pointer.dropping = true;
                continue;
            }
            if (event.type != EV_SYN || event.code != SYN_REPORT) {
                // Gathered until SYN_REPORT, as only a whole report can be translated and
                // forwarded.
                if (!pointer.dropping) pointer.pending.push_back({event.type, event.code, event.value});
                continue;
            }
            if (pointer.dropping) {
                pointer.dropping = false;
                resync(pointer);
            } else if (pointer.grabbed) {
                noteKeys(pointer.held, pointer.pending);
                handleReport(pointer, nanosecondsOf(event));
            } else {
                // Not grabbed yet, so others got this report directly: only the held keys are
                // followed, to know when a grab is possible.
                noteKeys(pointer.held, pointer.pending);
                pointer.pending.clear();
                // What is left in the block reached everyone already: tryGrab drains it.
                if (pointer.waiting && pointer.held.none()) {
                    tryGrab(pointer);
                    return;
                }
            }
            // A callback may have released (or even retaken) this mouse.
            if (pointer.fd != fd || pointer.retired) return;
        }
        // A block that is not full has emptied the queue, which saves a read that would only
        // answer EAGAIN.
        if (count < events.size()) return;
    }
}

void LinuxInputBackend::resync(Pointer& pointer) {
    ++pointer.resyncs;
    pointer.pending.clear();
    pointer.held = deviceKeys(pointer);
    // If a release was lost, the clone still holds a button that the device does not: the
    // difference between the two sets is written as its release.
    if (pointer.grabbed) {
        // Releases lost in the overflow would leave buttons down on the clone.
        writeToClone(pointer, reconcileKeys(pointer.cloneHeld, pointer.held));
    } else if (pointer.waiting && pointer.held.none()) {
        tryGrab(pointer);
    }
}

// Shows wheel steps and presses to the client, then writes the report to the clone. It runs only
// inside dispatch(), so a mouse unplugged by a callback stays in memory and its retired flag can
// be read.
void LinuxInputBackend::handleReport(Pointer& pointer, std::uint64_t nanoseconds) {
    const bool tapped = std::any_of(pointer.pending.begin(), pointer.pending.end(), [](const EvdevInput& input) {
        // Value 1 is a press. Releases (0) and repeats (2) alone do not call the client.
        return isWheelCode(input) || (input.type == EV_KEY && input.value == 1);
    });
    if (!tapped) {
        // Motion, releases and the like: straight on, with no copy.
        writeToClone(pointer, pointer.pending);
        pointer.pending.clear();
        return;
    }
    // A callback may release this mouse, which clears what it was reading.
    const EvdevReport report = pointer.pending;
    pointer.pending.clear();
    bool wheelDropped = false;
    {
        ReportContext context;
        if (options_.readModifierFlags) {
            // Changes seen here first still reach the client as a flags change.
            const EventFlags flags = options_.readModifierFlags();
            // Flags from outside replace the keyboards: the first call closes them all. The client
            // may be called in here, hence the check that follows.
            if (!externalFlags_ || *externalFlags_ != flags) setModifierFlags(flags);
            if (pointer.retired) return;
        }
        context.flags = currentFlags();
        context.timestampNanoseconds = nanoseconds;
        // The location may have to be asked for, so this is skipped when no event could be
        // delivered.
        if (deliverable(EventType::scrollWheel) || deliverable(EventType::leftMouseDown) ||
            deliverable(EventType::rightMouseDown) || deliverable(EventType::otherMouseDown)) {
            context.location = eventLocation();
        }
        const std::uint64_t id = pointer.id;
        for (const TapDelivery& delivery : translateReport(report, context)) {
            // Asked for each delivery, since one report can hold several and the client may
            // disable the tap between them.
            if (!deliverable(delivery.type)) continue;
            const TapVerdict verdict = client_->handleTapEvent(delivery.type, delivery.event);
            // The callback may have disabled or removed the tap, or unplugged this mouse.
            if (pointer.retired) return;
            // One dropped step takes the wheel out of the whole report. From now on post() sends
            // frames to this mouse, and the flags are kept to tell later whether a change ends the
            // glide.
            if (delivery.type == EventType::scrollWheel && verdict == TapVerdict::drop) {
                wheelDropped = true;
                glideDevice_ = id;
                glideFlags_ = context.flags;
            }
            // A button press always goes on, whatever the verdict, so that a
            // press and its release are never parted.
            if (cancelsGlide(delivery.type, verdict, delivery.event.flags(), glideFlags_)) cancelPosting();
        }
    }
    if (!pointer.clone) return;
    const EvdevReport out = forwardedReport(report, wheelDropped, pointer.wheels);
    writeToClone(pointer, out);
    // Released by a callback: the device's own release now goes elsewhere, so
    // the press just written must not stay down on the clone.
    if (!pointer.grabbed) writeToClone(pointer, reconcileKeys(pointer.cloneHeld, HeldKeys{}));
    // Only wheel steps that really went out are shown to the poster; those a glide replaces are
    // not.
    if (!wheelDropped) pointer.poster.observe(out, nanoseconds);
}

// Does nothing without a clone or events. A failed write leaves cloneHeld as it was, so the next
// comparison still starts from what readers last saw.
void LinuxInputBackend::writeToClone(Pointer& pointer, const EvdevReport& events) {
    if (!pointer.clone || events.empty()) return;
    // One write for the whole report: readers see it at once.
    if (pointer.clone->write(events)) noteKeys(pointer.cloneHeld, events);
}

// Sends one frame of the glide through the clone of the mouse that started it. With no such mouse,
// or after it was unplugged, the frame is dropped silently.
void LinuxInputBackend::post(const ScrollEvent& event) {
    auto it = pointers_.find(glideDevice_);
    if (it == pointers_.end() || !it->second->clone) return;
    Pointer& pointer = *it->second;
    const auto vertical = static_cast<std::int32_t>(event.integerValue(EventField::scrollWheelPointDeltaAxis1));
    const auto horizontal = static_cast<std::int32_t>(event.integerValue(EventField::scrollWheelPointDeltaAxis2));
    // The frame's own time is not used: the poster gets the current time, on the same clock as the
    // reports it observes.
    writeToClone(pointer, pointer.poster.frame(vertical, horizontal, monotonicNanoseconds()));
}

void LinuxInputBackend::cancelPosting() {
    // Not just the mouse of glideDevice_: an earlier glide may have run on another one.
    for (auto& [id, pointer] : pointers_) pointer->poster.cancel();
}

// --- Keyboards ---------------------------------------------------------------------

void LinuxInputBackend::openKeyboard(const std::string& path, dev_t device) {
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
    // Nothing would ever read a keyboard that is not watched, so it is not kept.
    if (!watch(fd, watchKey(WatchKind::keyboard, keyboard->id))) {
        noteProblem(path, "keyboard cannot be watched", errno);
        ::close(fd);
        return;
    }
    // Starts with the keys down right now, so a Shift pressed before the keyboard was opened
    // counts. Changes are followed from here on.
    modifiers_.resync(static_cast<int>(keyboard->id), heldModifiers(fd));
    keyboards_.emplace(keyboard->id, std::move(keyboard));
}

// Does not tell the client. Callers for whom the flags may now differ call flagsMaybeChanged()
// afterwards.
void LinuxInputBackend::closeKeyboard(std::uint64_t id) {
    auto it = keyboards_.find(id);
    if (it == keyboards_.end()) return;
    unwatch(it->second->fd);
    ::close(it->second->fd);
    keyboards_.erase(it);
    modifiers_.remove(static_cast<int>(id));
}

void LinuxInputBackend::readKeyboard(Keyboard& keyboard) {
    std::array<input_event, 64> events{};
    // Copied, because the keyboard may be freed by closeKeyboard() or by a callback; after those
    // only the id may be used.
    const std::uint64_t id = keyboard.id;
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::read(keyboard.fd, events.data(), sizeof events);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                closeKeyboard(id);
                flagsMaybeChanged(monotonicNanoseconds());
            }
            return;
        }
        if (n == 0) return;
        const std::size_t count = static_cast<std::size_t>(n) / sizeof(input_event);
        for (std::size_t i = 0; i < count; ++i) {
            const input_event& event = events[i];
            if (event.type == EV_SYN && event.code == SYN_DROPPED) {
                keyboard.dropping = true;
                continue;
            }
            // While events are missing nothing is applied; the SYN_REPORT that ends the gap brings
            // in the kernel's own record instead.
            if (keyboard.dropping) {
                if (event.type == EV_SYN && event.code == SYN_REPORT) {
                    keyboard.dropping = false;
                    modifiers_.resync(static_cast<int>(id), heldModifiers(keyboard.fd));
                    flagsMaybeChanged(nanosecondsOf(event));
                    if (!keyboards_.contains(id)) return;
                }
                continue;
            }
            if (event.type == EV_KEY) {
                // Applied at once but reported at SYN_REPORT, so keys that change in one report
                // make a single flags change.
                modifiers_.apply(static_cast<int>(id), event.code, event.value);
            } else if (event.type == EV_SYN && event.code == SYN_REPORT) {
                flagsMaybeChanged(nanosecondsOf(event));
                // The callback may have disabled the tap, which closes every keyboard.
                if (!keyboards_.contains(id)) return;
            }
        }
    }
}

// Outside flags win as soon as they have been set, even if they say that no modifier is held.
EventFlags LinuxInputBackend::currentFlags() const { return externalFlags_ ? *externalFlags_ : modifiers_.flags(); }

EventFlags LinuxInputBackend::modifierFlags() const { return currentFlags(); }

// Keyboards are closed for as long as outside flags are set, as noticeNode() opens none then.
// Setting the same flags again does not call the client.
void LinuxInputBackend::setModifierFlags(EventFlags flags) {
    externalFlags_ = flags;
    // From now on no keyboard needs reading.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, keyboard] : keyboards_) ids.push_back(id);
    for (std::uint64_t id : ids) closeKeyboard(id);
    flagsMaybeChanged(monotonicNanoseconds());
}

void LinuxInputBackend::flagsMaybeChanged(std::uint64_t nanoseconds) {
    const EventFlags flags = currentFlags();
    if (flags == lastFlags_) return;
    // Stored before the client is called, so a nested call with the same flags ends above. It is
    // stored even if nothing can be delivered, so an old change is not reported later.
    lastFlags_ = flags;
    if (!deliverable(EventType::flagsChanged)) return;
    ScrollEvent event(EventType::flagsChanged, eventLocation(), flags);
    event.setTimestamp(nanoseconds);
    const TapVerdict verdict = client_->handleTapEvent(EventType::flagsChanged, event);
    // A change of modifiers can end a running glide; it is judged against the flags the glide
    // started with.
    if (cancelsGlide(EventType::flagsChanged, verdict, flags, glideFlags_)) cancelPosting();
}

// --- Hot-plug -------------------------------------------------------------------------

void LinuxInputBackend::startHotplug() {
    if (hotplug_ != HotplugMethod::none || options_.hotplug == LinuxInputOptions::Hotplug::off) return;
#ifdef ROVELIN_WITH_LIBUDEV
    // An explicit wish for udev is tried in any case; automatic needs a running udevd, which its
    // control socket shows.
    const bool wantUdev = options_.hotplug == LinuxInputOptions::Hotplug::udev ||
                          (options_.hotplug == LinuxInputOptions::Hotplug::automatic &&
                           ::access("/run/udev/control", F_OK) == 0);
    if (wantUdev) {
        udev_ = udev_new();
        // The "udev" source speaks after udevd has applied its rules, so a node's permissions are
        // set by the time it is noticed.
        monitor_ = udev_ ? udev_monitor_new_from_netlink(udev_, "udev") : nullptr;
        if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) >= 0 &&
            udev_monitor_enable_receiving(monitor_) >= 0) {
            // Owned by the monitor, so stopHotplug() must not close it itself.
            hotplugFd_ = udev_monitor_get_fd(monitor_);
            if (hotplugFd_ >= 0 && watch(hotplugFd_, watchKey(WatchKind::hotplug, 0))) {
                hotplug_ = HotplugMethod::udev;
                return;
            }
        }
        // Everything half set up is undone, and inotify below gets its turn.
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
        monitor_ = nullptr;
        udev_ = nullptr;
        hotplugFd_ = -1;
    }
#endif
    // Without udevd (or its monitor), the nodes themselves tell: devtmpfs
    // creates and removes them, udevd changes their permissions.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without either method hotplug_ stays none, and devices are found only by scans.
    if (fd < 0) return;
    // IN_ATTRIB reports a change of permissions, which gives noticeNode() another go at a mouse it
    // could not open.
    if (::inotify_add_watch(fd, options_.inputDirectory.c_str(),
                            IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM) < 0 ||
        !watch(fd, watchKey(WatchKind::hotplug, 0))) {
        ::close(fd);
        return;
    }
    hotplugFd_ = fd;
    hotplug_ = HotplugMethod::inotify;
}

void LinuxInputBackend::stopHotplug() {
    // Before the monitor is released or the descriptor closed, both of which end its number.
    if (hotplugFd_ >= 0) unwatch(hotplugFd_);
#ifdef ROVELIN_WITH_LIBUDEV
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
    monitor_ = nullptr;
    udev_ = nullptr;
#endif
    // Only the inotify descriptor is ours to close.
    if (hotplug_ == HotplugMethod::inotify && hotplugFd_ >= 0) ::close(hotplugFd_);
    hotplugFd_ = -1;
    hotplug_ = HotplugMethod::none;
}

void LinuxInputBackend::readHotplug() {
#ifdef ROVELIN_WITH_LIBUDEV
    if (hotplug_ == HotplugMethod::udev) {
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            if (action && node) {
                const std::string path = node;
                const std::string name = baseName(path);
                // Only nodes directly in the input directory; the monitor also reports the other
                // nodes of the subsystem.
                if (path == nodePath(name) && isEventNodeName(name)) {
                    // Anything but a removal, such as add or change, goes to noticeNode(), which
                    // copes with devices it knows.
                    if (std::strcmp(action, "remove") == 0) forgetNode(name);
                    else noticeNode(name);
                }
            }
            udev_device_unref(device);
            if (hotplug_ != HotplugMethod::udev) return; // a callback removed the tap
        }
        return;
    }
#endif
    if (hotplug_ != HotplugMethod::inotify) return;
    // Aligned for the cast below. An event takes at most 272 bytes with its name, so at least 15
    // fit.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(hotplugFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Moved on before the event is handled, so `continue` cannot repeat it. The length
            // includes padding: event12 needs 8 bytes, is padded to 16, and takes 32 with the
            // header.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Messages were lost, so the directory is read instead; an open device that
                // vanished shows by its read error.
                scanDevices();
                continue;
            }
            // Events about the directory itself carry no name.
            if (event->len == 0) continue;
            const std::string name = event->name;
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) forgetNode(name);
            else noticeNode(name);
        }
        // A callback may have removed the tap, which closes this descriptor: reading on would use
        // a dead number.
        if (hotplug_ != HotplugMethod::inotify) return;
    }
}

} // namespace rovelin
