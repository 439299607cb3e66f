/*
 * Gives the in-VM checks their devices, their witnesses and their verdict. Fake devices are
 * created through uinput; nodes are read back with plain evdev reads, ioctls or libevdev, and
 * libinput's debug tool runs as a child on a pseudo-terminal whose text is collected and parsed.
 * The waits take their deadlines from nowNanoseconds, a monotonic clock. runChecks calls the
 * checks whose names match a filter, turns exceptions into failures and prints a final result
 * line.
 */
#include "VmSupport.h"

#include "DeviceRoles.h"

#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace rovelin::vm {

std::uint64_t nowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

FakeDevice FakeDevice::mouse(const std::string& name, bool hiRes, std::uint16_t vendor, std::uint16_t product,
                             const std::string& phys) {
    UinputSpec spec;
    spec.name = name;
    spec.phys = phys;
    spec.bustype = BUS_USB;
    spec.vendor = vendor;
    spec.product = product;
    for (int code : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL}) spec.codes.emplace_back(EV_REL, static_cast<std::uint16_t>(code));
    // The kernel drops events whose code was not declared at creation, so without these a hi-res
    // step written to the device never reaches a reader.
    if (hiRes) {
        spec.codes.emplace_back(EV_REL, REL_WHEEL_HI_RES);
        spec.codes.emplace_back(EV_REL, REL_HWHEEL_HI_RES);
    }
    for (int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA}) {
        spec.codes.emplace_back(EV_KEY, static_cast<std::uint16_t>(code));
    }
    spec.codes.emplace_back(EV_MSC, MSC_SCAN);
    std::string error;
    std::optional<UinputDevice> device = UinputDevice::create("/dev/uinput", spec, &error);
    if (!device) throw std::runtime_error("cannot make " + name + ": " + error);
    return FakeDevice(std::move(*device));
}

FakeDevice FakeDevice::keyboard(const std::string& name) {
    UinputSpec spec;
    spec.name = name;
    spec.phys = "rovelin-test/keyboard";
    spec.bustype = BUS_USB;
    spec.vendor = 0x1d6b;
    spec.product = 0x0201;
    for (std::uint16_t code = KEY_ESC; code <= KEY_COMPOSE; ++code) spec.codes.emplace_back(EV_KEY, code);
    spec.codes.emplace_back(EV_MSC, MSC_SCAN);
    std::string error;
    std::optional<UinputDevice> device = UinputDevice::create("/dev/uinput", spec, &error);
    if (!device) throw std::runtime_error("cannot make " + name + ": " + error);
    return FakeDevice(std::move(*device));
}

void FakeDevice::write(const EvdevReport& report) {
    if (!device_.write(report)) throw std::runtime_error("cannot write to " + node());
}

CloneReader::CloneReader(const std::string& node) {
    fd_ = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

CloneReader::~CloneReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Drains the non-blocking descriptor and cuts the events into reports at SYN_REPORT. A report
// whose end has not arrived stays in partial_ for a later call. The returned reference is to the
// accumulating vector, so it changes with the next poll() or clear(). A node that could not be
// opened yields no reports.
const std::vector<EvdevReport>& CloneReader::poll() {
    if (fd_ < 0) return reports_;
    std::array<input_event, 256> events{};
    for (;;) {
        const ssize_t n = ::read(fd_, events.data(), sizeof events);
        if (n <= 0) break;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof(input_event); ++i) {
            const input_event& e = events[i];
            if (e.type == EV_SYN && e.code == SYN_REPORT) {
                // A SYN_REPORT with nothing before it adds no report. The clear() that follows
                // matters after the move, which leaves partial_ in an unspecified state.
                if (!partial_.empty()) reports_.push_back(std::move(partial_));
                partial_.clear();
            } else if (e.type != EV_SYN) {
                partial_.push_back({e.type, e.code, e.value});
            }
        }
    }
    return reports_;
}

// A node that cannot be opened, or that libevdev refuses, gives the default facts: empty strings,
// zero ids and false flags.
DeviceFacts DeviceFacts::of(const std::string& node) {
    DeviceFacts facts;
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    libevdev* d = nullptr;
    if (fd >= 0 && libevdev_new_from_fd(fd, &d) == 0) {
        facts.name = libevdev_get_name(d) ? libevdev_get_name(d) : "";
        // libevdev returns null for a device without a phys, and a std::string must not be built
        // from null.
        facts.phys = libevdev_get_phys(d) ? libevdev_get_phys(d) : "";
        facts.vendor = libevdev_get_id_vendor(d);
        facts.product = libevdev_get_id_product(d);
        facts.hasHiResWheels = libevdev_has_event_code(d, EV_REL, REL_WHEEL_HI_RES) &&
                               libevdev_has_event_code(d, EV_REL, REL_HWHEEL_HI_RES);
        facts.hasHorizontalWheel = libevdev_has_event_code(d, EV_REL, REL_HWHEEL);
        libevdev_free(d);
    }
    if (fd >= 0) ::close(fd);
    return facts;
}

// Asks the kernel for the present key state instead of following events, so keys pressed before
// the call are seen too. An unreadable node looks the same as one with no key held.
HeldKeys keysDown(const std::string& node) {
    HeldKeys held;
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return held;
    std::array<unsigned char, (KEY_CNT + 7) / 8> state{};
    if (::ioctl(fd, EVIOCGKEY(state.size()), state.data()) >= 0) {
        // One bit a key, lowest bit first: BTN_LEFT is 0x110, or 272, so it is bit 0 of byte 34.
        for (std::size_t code = 0; code < KEY_CNT; ++code) held.set(code, (state[code / 8] >> (code % 8)) & 1u);
    }
    ::close(fd);
    return held;
}

// Tries the grab itself and, if it succeeds, gives it back at once. A node that cannot be opened
// also counts as a failed grab.
bool otherGrabFails(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    const bool failed = ::ioctl(fd, EVIOCGRAB, 1) != 0;
    if (!failed) ::ioctl(fd, EVIOCGRAB, 0);
    ::close(fd);
    return failed;
}

bool isOurClone(const std::string& node) {
    if (node.empty() || ::access(node.c_str(), F_OK) != 0) return false;
    // rfind from position 0 can match only at the start, so this is a prefix test. The colon keeps
    // a longer word with the same beginning from matching.
    return DeviceFacts::of(node).phys.rfind(std::string(clonePhysPrefix) + ":", 0) == 0;
}

// A report of one wheel step, EV_REL 2 and REL_WHEEL 8, prints as "[{2 8 1}] ".
std::string describe(const std::vector<EvdevReport>& reports) {
    std::string text;
    for (const EvdevReport& report : reports) {
        text += "[";
        for (const EvdevInput& e : report) {
            text += "{" + std::to_string(e.type) + " " + std::to_string(e.code) + " " + std::to_string(e.value) + "}";
        }
        text += "] ";
    }
    return text.empty() ? "(nothing)" : text;
}

// Reads one byte at a time so that nothing after the newline is taken from the descriptor. On a
// timeout or end of file it returns what has come so far, with no sign that the line is
// incomplete.
std::string readLine(int fd, int milliseconds) {
    std::string line;
    const std::uint64_t deadline = nowNanoseconds() + static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
    while (nowNanoseconds() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char ch;
        if (::read(fd, &ch, 1) != 1) break;
        if (ch == '\n') break;
        line += ch;
    }
    return line;
}

// The condition is tested before the deadline, so one that already holds gives true even with 0
// ms.
bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    const std::uint64_t deadline = nowNanoseconds() + static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
    while (!done()) {
        if (nowNanoseconds() >= deadline) return false;
        ::usleep(10'000);
    }
    return true;
}

std::string udevRecordOf(const std::string& node) {
    struct stat status {};
    if (::stat(node.c_str(), &status) != 0) return {};
    ::mkdir("/run/udev", 0755);
    ::mkdir("/run/udev/data", 0755);
    return "/run/udev/data/c" + std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
}

void markAsUdevMouse(const std::string& node) {
    const std::string path = udevRecordOf(node);
    if (path.empty()) return;
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs("E:ID_INPUT=1\nE:ID_INPUT_MOUSE=1\n", file);
        std::fclose(file);
    }
}

LibinputWatcher::LibinputWatcher(const std::string& node) : LibinputWatcher(std::vector<std::string>{"--device", node}) {}

LibinputWatcher::LibinputWatcher(const std::vector<std::string>& arguments) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    const char* slaveName = ::ptsname(master);
    if (!slaveName) return;
    // ptsname returns static storage that a later call may overwrite, hence the copy.
    const std::string slavePath = slaveName;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int slave = ::open(slavePath.c_str(), O_RDWR);
        // _exit, not exit: the forked child must not run the parent's exit handlers or flush its
        // copy of the parent's stdio buffers.
        if (slave < 0) ::_exit(127);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        const char* program = "/usr/libexec/libinput/libinput-debug-events";
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    child_ = child;
    terminal_ = master;
    ::fcntl(terminal_, F_SETFL, ::fcntl(terminal_, F_GETFL) | O_NONBLOCK);
}

LibinputWatcher::~LibinputWatcher() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    if (terminal_ >= 0) ::close(terminal_);
}

void LibinputWatcher::read() {
    if (terminal_ < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
        // With nothing to read the non-blocking terminal gives EAGAIN, and once the child's side
        // is closed it gives EIO; both end the loop.
        if (n <= 0) break;
        output_.append(buffer, static_cast<std::size_t>(n));
    }
}

// Also collects new output, so calling it repeatedly is how text gets from the terminal into
// output().
bool LibinputWatcher::ready() {
    read();
    return output_.find("DEVICE_ADDED") != std::string::npos;
}

std::vector<double> LibinputWatcher::finish() {
    read();
    if (child_ > 0) {
        ::kill(child_, SIGINT);
        // The terminal is read while waiting, since a child blocked on a full terminal buffer
        // could not get to its exit.
        waitUntil([&] {
            read();
            return ::waitpid(child_, nullptr, WNOHANG) == child_;
        }, 2000);
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, WNOHANG);
        // Keeps the destructor from signalling a process id that this object no longer owns.
        child_ = -1;
    }
    read();
    std::vector<double> values;
    std::size_t at = 0;
    while ((at = output_.find("POINTER_SCROLL_WHEEL", at)) != std::string::npos) {
        const std::size_t end = output_.find('\n', at);
        const std::string line = output_.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? output_.size() : end;
        // "... vert 7.50/60.0* horiz 0.00/0.0 (wheel)": degrees, then v120.
        const std::size_t vert = line.find("vert ");
        if (vert == std::string::npos) continue;
        const std::size_t slash = line.find('/', vert);
        if (slash == std::string::npos) continue;
        // In "vert 7.50/60.0*" the number after the slash is 60, and strtod stops at the star. A
        // zero belongs to an event with no vertical part and is left out.
        const double v120 = std::strtod(line.c_str() + slash + 1, nullptr);
        if (v120 != 0) values.push_back(v120);
    }
    return values;
}

void Check::expect(bool ok, const std::string& what) {
    lines.push_back(std::string(ok ? "  ok: " : "  FAILED: ") + what);
    failed = failed || !ok;
}

// The filter matches any part of a name: "resting_fingers" becomes "resting fingers" and picks the
// checks that contain it. An empty filter runs them all.
int runChecks(const std::vector<std::pair<std::string, void (*)(Check&)>>& checks, const std::string& filter) {
    int run = 0, failed = 0;
    // The kernel command line carries the filter with '_' for ' '.
    std::string wanted = filter;
    std::replace(wanted.begin(), wanted.end(), '_', ' ');
    for (const auto& [name, body] : checks) {
        if (!wanted.empty() && name.find(wanted) == std::string::npos) continue;
        ++run;
        Check check;
        const std::uint64_t start = nowNanoseconds();
        try {
            body(check);
        } catch (const std::exception& error) {
            check.expect(false, std::string("threw: ") + error.what());
        }
        std::printf("%s %s (%.1f s)\n", check.failed ? "FAIL" : "PASS", name.c_str(),
                    static_cast<double>(nowNanoseconds() - start) / 1e9);
        for (const std::string& line : check.lines) std::printf("%s\n", line.c_str());
        failed += check.failed;
    }
    std::printf("%d passed, %d failed\n", run - failed, failed);
    // A filter that matches nothing leaves run at 0, which counts as FAIL, so a mistyped name does
    // not look like success.
    std::printf("ROVELIN-VM-RESULT: %s %d/%d\n", failed == 0 && run > 0 ? "PASS" : "FAIL", run - failed, run);
    return failed == 0 && run > 0 ? 0 : 1;
}

} // namespace rovelin::vm
