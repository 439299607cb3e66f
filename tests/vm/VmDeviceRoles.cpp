// Devices of the table of real devices (tests/linux/fixtures), made with
// uinput as their drivers describe them, under the in-process service. The
// VM has no udevd: the roles come from the capability rules.

#include "VmDeviceRoles.h"
#include "VmServiceCheck.h"

#include "InProcessInputService.h"
#include "DeviceAccessReport.h"

#include "fixtures/RealDevices.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace rovelin::vm {
namespace {

// The name is a plain pointer: a temporary string argument would have GCC 14
// take the returned row for one that dies with it (-Wdangling-reference).
const fixtures::RealDevice& row(const char* name) {
    // Linear search by exact name. The result refers into the table itself, so a caller can hold
    // it for a whole check without copying the row.
    for (const fixtures::RealDevice& d : fixtures::realDevices()) {
        if (d.name == name) return d;
    }
    // A misspelt or removed name ends the check here with the name in the message, so callers
    // never have to test for a missing row.
    throw std::runtime_error(std::string("no such device in the table: ") + name);
}

// Turns a table row into a live uinput device: key and other code ranges first, then axes with
// their limits, then properties. Failure throws with the device name and the reason, so a returned
// device is usable.
UinputDevice makeDevice(const fixtures::RealDevice& d) {
    UinputSpec spec;
    spec.name = d.name;
    spec.phys = "rovelin-test/roles";
    spec.bustype = d.bustype;
    spec.vendor = d.vendor;
    spec.product = d.product;
    for (const fixtures::Codes& codes : d.codes) {
        // The max lets a row give a single code by leaving last below first: first 272 with last 0
        // still runs once, for 272, while first 1 with last 3 yields 1, 2 and 3.
        for (unsigned code = codes.first; code <= std::max(codes.first, codes.last); ++code) {
            spec.codes.emplace_back(codes.type, static_cast<std::uint16_t>(code));
        }
    }
    for (const fixtures::Axis& axis : d.axes) {
        spec.codes.emplace_back(EV_ABS, axis.code);
        // Zero-initialised, so fields the table does not carry, such as fuzz and flat, stay 0 and
        // the kernel does not smooth the motion written later.
        input_absinfo info{};
        info.minimum = axis.minimum;
        info.maximum = axis.maximum;
        info.resolution = axis.resolution;
        spec.absolute.emplace_back(axis.code, info);
    }
    spec.properties = d.properties;
    std::string error;
    std::optional<UinputDevice> device = UinputDevice::create("/dev/uinput", spec, &error);
    if (!device) throw std::runtime_error("cannot make " + d.name + ": " + error);
    return std::move(*device);
}

// Asks the kernel for an axis range through a descriptor of its own. Empty means that the node
// could not be opened or the ioctl failed.
std::optional<input_absinfo> absInfo(const std::string& node, std::uint16_t code) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    input_absinfo info{};
    const bool ok = ::ioctl(fd, EVIOCGABS(code), &info) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    return info;
}

// The engine as far as these checks need it: takes every notch, records
// everything with its flags.
struct Engine final : TapClient {
    struct Seen {
        EventType type;
        bool continuous;
        EventFlags flags;
    };
    std::vector<Seen> seen;
    TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) override {
        const bool continuous = event.integerValue(EventField::scrollWheelIsContinuous) != 0;
        seen.push_back({type, continuous, event.flags()});
        // Only notches are dropped, as a smoothing engine would do; continuous scrolls, keys and
        // clicks pass on.
        return type == EventType::scrollWheel && !continuous ? TapVerdict::drop : TapVerdict::pass;
    }
    // Type and continuity must match exactly, but flags need only be included: asking for control
    // also accepts control plus shift, and the default 0 accepts any flags.
    bool saw(EventType type, bool continuous = false, EventFlags flags = 0) const {
        return std::any_of(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.type == type && s.continuous == continuous && (s.flags & flags) == flags;
        });
    }
};

// Member order matters. Destruction runs backwards, so the tap goes before the engine it points
// to, and the service before the gate it was given.
struct Service {
    OpenSessionGate gate;
    std::unique_ptr<InProcessInputService> inProcess;
    Engine engine;
    std::unique_ptr<EventTap> tap;

    Service() {
        LinuxInputOptions options;
        // With no udevd to announce devices, new nodes have to be noticed through inotify.
        options.hotplug = LinuxInputOptions::Hotplug::inotify;
        inProcess = std::make_unique<InProcessInputService>(options, gate, InputClientOptions{});
        client().waitForHandshake(1000);
        tap = client().createTap(wire::allowedTapMask, &engine);
        // Without a working tap the engine records nothing, and the checks that wait for its
        // events fail by timeout.
        if (tap && tap->attach()) tap->setEnabled(true);
    }
    ~Service() {
        if (tap) tap->invalidate();
    }
    InputServiceClient& client() { return inProcess->client(); }
    // Runs the client's event loop until the condition holds. The condition is tested before the
    // deadline, so one already true succeeds even with no time left. A lost connection (negative
    // descriptor) returns false at once.
    bool pumpUntil(const std::function<bool()>& done, int milliseconds) {
        // The cast comes before the multiplication: 3000 ms becomes 3,000,000,000 ns, which would
        // overflow a 32-bit int.
        const std::uint64_t deadline = nowNanoseconds() + static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
        while (!done()) {
            if (nowNanoseconds() >= deadline || client().fd() < 0) return false;
            pollfd p{client().fd(), POLLIN, 0};
            // Waits at most 10 ms per round, because conditions may depend on a clone or an
            // observed node, whose events do not wake this descriptor.
            if (::poll(&p, 1, 10) > 0) client().dispatch();
        }
        return true;
    }
};

// Uses a second backend, with hotplug off, only to describe the setup; the lines become notes and
// decide no result.
void noteCheckLines(Check& check) {
    LinuxInputOptions options;
    options.hotplug = LinuxInputOptions::Hotplug::off;
    LinuxInputBackend backend(options);
    for (const std::string& line : describeDeviceAccess(backend.describeSetup())) check.note(line);
}

void absoluteTabletIsTaken(Check& check) {
    const fixtures::RealDevice& qemu = row("QEMU QEMU USB Tablet");
    // Made before the service, so it is there at startup and, with locals destroyed in reverse,
    // outlives the service.
    UinputDevice tablet = makeDevice(qemu);
    Service s;
    check.expect(s.pumpUntil([&] { return !cloneOfNode(tablet.node()).empty() && otherGrabFails(tablet.node()); },
                             3000),
                 "the absolute tablet with a wheel is grabbed and cloned");
    noteCheckLines(check);
    const std::string clone = cloneOfNode(tablet.node());
    if (clone.empty()) return;
    for (const fixtures::Axis& axis : qemu.axes) {
        const std::optional<input_absinfo> info = absInfo(clone, axis.code);
        check.expect(info && info->minimum == axis.minimum && info->maximum == axis.maximum &&
                         info->resolution == axis.resolution,
                     "the clone carries axis " + std::to_string(axis.code) + " with its range");
    }
    const DeviceFacts facts = DeviceFacts::of(clone);
    check.expect(facts.name == qemu.name && facts.vendor == qemu.vendor && facts.product == qemu.product,
                 "the clone has the tablet's name and ids");

    // Opened before the first write, since an evdev reader gets only events that arrive after it
    // opens the node.
    CloneReader reader(clone);
    // Every axis value differs from the one before it on that axis (X 1000, 1010, 32767; Y 2000,
    // 2500, 0). The kernel swallows an unchanged absolute value, which would leave a report short.
    const std::vector<EvdevReport> reports = {
        {{EV_ABS, ABS_X, 1000}, {EV_ABS, ABS_Y, 2000}},
        {{EV_ABS, ABS_X, 1010}},
        {{EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 1}},
        {{EV_ABS, ABS_Y, 2500}},
        {{EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 0}},
        {{EV_ABS, ABS_X, 32767}, {EV_ABS, ABS_Y, 0}},
    };
    for (const EvdevReport& report : reports) tablet.write(report);
    // The result is ignored because the comparison below covers both a timeout and surplus
    // reports.
    s.pumpUntil([&] { return reader.poll().size() >= reports.size(); }, 2000);
    check.expect(reader.reports() == reports,
                 "absolute motion and clicks come out of the clone unchanged: " + describe(reader.reports()));
    // Sent after the comparison, so that it cannot add a report to the expected list.
    tablet.write({{EV_REL, REL_WHEEL, -1}});
    check.expect(s.pumpUntil([&] { return s.engine.saw(EventType::scrollWheel); }, 2000),
                 "its notch reaches the engine as a wheel event to smooth");
}

void keyboardWithStrayAxesIsRead(Check& check) {
    UinputDevice keyboard = makeDevice(row("ASUSTeK Computer Inc. N-KEY Device"));
    // Stands in for the session's own reader. If the service grabbed the node, the events would
    // stop arriving here.
    DeviceObserver desktop(keyboard.node());
    Service s;
    s.pumpUntil([&] { return s.client().status().keyboards >= 1; }, 3000);
    keyboard.write({{EV_KEY, KEY_LEFTCTRL, 1}});
    check.expect(s.pumpUntil([&] { return s.engine.saw(EventType::flagsChanged, false, EventFlag::control); }, 3000),
                 "Ctrl on a keyboard whose node declares touch points reaches the engine");
    keyboard.write({{EV_KEY, KEY_LEFTCTRL, 0}});
    keyboard.write({{EV_KEY, KEY_A, 1}});
    keyboard.write({{EV_KEY, KEY_A, 0}});
    // Four reports are due: Ctrl down, Ctrl up, A down, A up.
    s.pumpUntil([&] { return desktop.poll().size() >= 4; }, 1000);
    check.expect(!otherGrabFails(keyboard.node()), "the keyboard is never grabbed");
    check.expectEqual(desktop.reports().size(), std::size_t{4}, "the session reads every key of it");
    check.expect(cloneOfNode(keyboard.node()).empty(), "and it has no clone");
}

void touchSurfaceMouseIsWatched(Check& check) {
    UinputDevice mouse = makeDevice(row("Apple Magic Mouse"));
    DeviceObserver desktop(mouse.node());
    Service s;
    s.pumpUntil([&] { return s.client().status().watchedPointers >= 1; }, 3000);
    check.expect(s.client().status().watchedPointers >= 1, "the service watches a pointer");
    mouse.write({{EV_KEY, BTN_LEFT, 1}});
    mouse.write({{EV_KEY, BTN_LEFT, 0}});
    check.expect(s.pumpUntil([&] { return s.engine.saw(EventType::leftMouseDown); }, 2000),
                 "a click of the touch-surface mouse reaches the engine (it ends a glide)");
    // Both wheel codes describe the same notch, 120 high-resolution units, and travel in one
    // report.
    mouse.write({{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}});
    check.expect(s.pumpUntil([&] { return s.engine.saw(EventType::scrollWheel, true); }, 2000),
                 "its scroll reaches the engine as a continuous scroll (it ends a glide)");
    check.expect(cloneOfNode(mouse.node()).empty() && !otherGrabFails(mouse.node()), "it is neither cloned nor grabbed");
    // Press, release and the scroll make three reports; the two wheel codes count once.
    s.pumpUntil([&] { return desktop.poll().size() >= 3; }, 1000);
    check.expectEqual(desktop.reports().size(), std::size_t{3}, "the session reads all of it");
}

} // namespace

std::vector<std::pair<std::string, void (*)(Check&)>> deviceRoleChecks() {
    return {
        {"roles: an absolute tablet with a wheel is taken, its motion unchanged", absoluteTabletIsTaken},
        {"roles: a keyboard with stray axes is read for its modifiers", keyboardWithStrayAxesIsRead},
        {"roles: a touch-surface mouse is watched", touchSurfaceMouseIsWatched},
    };
}

} // namespace rovelin::vm
