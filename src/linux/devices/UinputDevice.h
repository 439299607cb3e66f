#pragma once

// A uinput device made with the kernel's own requests, so that it carries a
// phys (libevdev's uinput helper sets none, and the phys is how our clones
// are told apart from real mice).

#include "EvdevReport.h"

#include <linux/input.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rovelin {

struct UinputSpec {
    std::string name;
    std::string phys;
    std::uint16_t bustype = BUS_VIRTUAL;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0;
    // Every (type, code) the device reports; EV_ABS codes take their range from `absolute`.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> codes;
    std::vector<std::pair<std::uint16_t, input_absinfo>> absolute;
    std::vector<std::uint16_t> properties;
};

class UinputDevice {
public:
    // Nothing when the device cannot be made; `error` then says why.
    static std::optional<UinputDevice> create(const std::string& uinputNode, const UinputSpec& spec,
                                              std::string* error = nullptr);
    UinputDevice(UinputDevice&& other) noexcept;
    UinputDevice& operator=(UinputDevice&& other) noexcept;
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;
    ~UinputDevice();

    int fd() const { return fd_; }
    // "input12": the device under /sys/class/input.
    const std::string& sysname() const { return sysname_; }
    // "/dev/input/event12", or empty when it could not be found.
    const std::string& node() const { return node_; }

    // One report: the events and a SYN_REPORT, in one write. False on failure.
    bool write(const EvdevReport& report) const;
    // Removes the device (the kernel releases whatever it held); harmless twice.
    void destroy();

private:
    UinputDevice() = default;
    int fd_ = -1;
    std::string sysname_;
    std::string node_;
};

} // namespace rovelin
