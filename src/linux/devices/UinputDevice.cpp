/*
 * Builds a virtual input device through uinput and writes reports to it. create() declares types,
 * codes, properties and axes first, then names the device and brings it into being, since the
 * kernel takes no more declarations after that. The object owns the descriptor, and the device
 * lives as long as it does; -1 marks an object that has none, which destroy() and write() both
 * check.
 */
#include "UinputDevice.h"

#include "DeviceRoles.h"

#include <linux/uinput.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace rovelin {

namespace {
// 0 marks a type whose codes cannot be declared here, EV_SYN among them; create() skips those.
unsigned long codeRequest(std::uint16_t type) {
    switch (type) {
    case EV_KEY: return UI_SET_KEYBIT;
    case EV_REL: return UI_SET_RELBIT;
    case EV_ABS: return UI_SET_ABSBIT;
    case EV_MSC: return UI_SET_MSCBIT;
    case EV_SW: return UI_SET_SWBIT;
    case EV_LED: return UI_SET_LEDBIT;
    case EV_SND: return UI_SET_SNDBIT;
    default: return 0;
    }
}

// The event node of /sys/class/input/<sysname>, found by its eventN entry.
std::string eventNodeOf(const std::string& sysname) {
    const std::string directory = "/sys/class/input/" + sysname;
    std::string node;
    if (DIR* dir = ::opendir(directory.c_str())) {
        // Runs through the whole directory; without an eventN entry the result stays empty.
        while (const dirent* entry = ::readdir(dir)) {
            if (isEventNodeName(entry->d_name)) node = std::string("/dev/input/") + entry->d_name;
        }
        ::closedir(dir);
    }
    return node;
}
} // namespace

std::optional<UinputDevice> UinputDevice::create(const std::string& uinputNode, const UinputSpec& spec,
                                                 std::string* error) {
    // The message is built while errno is still that of the failed call; the unfinished device
    // closes its descriptor only afterwards, as create() returns.
    auto fail = [&](const char* what) -> std::optional<UinputDevice> {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        return std::nullopt;
    };
    UinputDevice device;
    device.fd_ = ::open(uinputNode.c_str(), O_RDWR | O_CLOEXEC);
    if (device.fd_ < 0) return fail("open uinput");

    std::array<bool, EV_CNT> types{};
    for (const auto& [type, code] : spec.codes) {
        // The range check also guards the index into `types` below.
        if (type >= EV_CNT || codeRequest(type) == 0) continue;
        // A type is announced once, at its first code: ten keys need one UI_SET_EVBIT and ten
        // UI_SET_KEYBIT.
        if (!types[type]) {
            if (::ioctl(device.fd_, UI_SET_EVBIT, type) != 0) return fail("UI_SET_EVBIT");
            types[type] = true;
        }
        if (::ioctl(device.fd_, codeRequest(type), code) != 0) return fail("UI_SET_*BIT");
    }
    for (std::uint16_t property : spec.properties) {
        if (::ioctl(device.fd_, UI_SET_PROPBIT, property) != 0) return fail("UI_SET_PROPBIT");
    }
    for (const auto& [code, info] : spec.absolute) {
        uinput_abs_setup setup{};
        setup.code = code;
        setup.absinfo = info;
        if (::ioctl(device.fd_, UI_ABS_SETUP, &setup) != 0) return fail("UI_ABS_SETUP");
    }
    if (!spec.phys.empty() && ::ioctl(device.fd_, UI_SET_PHYS, spec.phys.c_str()) != 0) return fail("UI_SET_PHYS");

    uinput_setup setup{};
    setup.id.bustype = spec.bustype;
    setup.id.vendor = spec.vendor;
    setup.id.product = spec.product;
    setup.id.version = spec.version;
    // Longer names are cut; the zeroed struct keeps its last byte as terminator.
    std::strncpy(setup.name, spec.name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
    if (::ioctl(device.fd_, UI_DEV_SETUP, &setup) != 0) return fail("UI_DEV_SETUP");
    if (::ioctl(device.fd_, UI_DEV_CREATE) != 0) return fail("UI_DEV_CREATE");

    char sysname[64] = {};
    // Success returns a length, not 0. Failure is not fatal: the device works, but its sysname and
    // node stay empty.
    if (::ioctl(device.fd_, UI_GET_SYSNAME(sizeof sysname - 1), sysname) >= 0) {
        device.sysname_ = sysname;
        device.node_ = eventNodeOf(device.sysname_);
    }
    return device;
}

UinputDevice::UinputDevice(UinputDevice&& other) noexcept
    : fd_(other.fd_), sysname_(std::move(other.sysname_)), node_(std::move(other.node_)) {
    // Otherwise the moved-from object's destructor would destroy the device just handed over.
    other.fd_ = -1;
}

UinputDevice& UinputDevice::operator=(UinputDevice&& other) noexcept {
    if (this != &other) {
        // The device held so far goes first, or its descriptor would be lost. The self-check keeps
        // an object from destroying the one it is about to take.
        destroy();
        fd_ = other.fd_;
        sysname_ = std::move(other.sysname_);
        node_ = std::move(other.node_);
        other.fd_ = -1;
    }
    return *this;
}

UinputDevice::~UinputDevice() { destroy(); }

void UinputDevice::destroy() {
    // Makes a second call harmless, such as the destructor's after an explicit destroy().
    if (fd_ < 0) return;
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
    fd_ = -1;
}

bool UinputDevice::write(const EvdevReport& report) const {
    if (fd_ < 0) return false;
    std::array<input_event, 32> stack{};
    std::vector<input_event> heap;
    input_event* buffer = stack.data();
    // One slot more for the closing SYN_REPORT: 31 inputs still fit on the stack, 32 go to the
    // heap.
    if (report.size() + 1 > stack.size()) {
        heap.resize(report.size() + 1);
        buffer = heap.data();
    }
    std::size_t n = 0;
    for (const EvdevInput& input : report) {
        buffer[n] = input_event{};
        buffer[n].type = input.type;
        buffer[n].code = input.code;
        buffer[n].value = input.value;
        ++n;
    }
    // Readers treat the events as one report only once this marker arrives, so it goes out in the
    // same write.
    buffer[n] = input_event{};
    buffer[n].type = EV_SYN;
    buffer[n].code = SYN_REPORT;
    ++n;
    const std::size_t bytes = n * sizeof(input_event);
    ssize_t written;
    do {
        written = ::write(fd_, buffer, bytes);
    } while (written < 0 && errno == EINTR);
    // A partial write counts as failure too; TakenMouse then leaves its record of the clone's held
    // keys unchanged.
    return written == static_cast<ssize_t>(bytes);
}

} // namespace rovelin
