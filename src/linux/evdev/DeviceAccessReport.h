#pragma once

// What `rovelin --check` tells about input: plain data gathered by the
// backend, and the lines it prints.

#include "DeviceRoles.h"

#include <cstddef>
#include <string>
#include <vector>

namespace rovelin {

// Whether the mice can be taken over: uinput can be written, and one wheel
// mouse of those found can be read, or none is there yet. One unreadable
// node (another seat's mouse) must not pause every mouse.
bool inputCanBeTakenOver(bool uinputWritable, std::size_t wheelMice, std::size_t readableWheelMice);

enum class ModifierSource {
    keyboards, // read-only keyboards, masked to the modifier keys
    external,  // supplied from elsewhere (the X server's keyboard state)
    none,      // events carry no modifiers
};

struct InputDeviceReport {
    std::string node; // /dev/input/eventN
    std::string name;
    DeviceRole role = DeviceRole::other;
    bool readable = false;
    DeviceKind kind = DeviceKind::unknown;
};

struct DeviceAccessReport {
    std::string uinputNode;
    bool uinputPresent = false;
    bool uinputWritable = false;
    // Every input device but our clones, with what is done with it.
    std::vector<InputDeviceReport> devices;
    ModifierSource modifiers = ModifierSource::none;
    std::string hotplug; // how new devices are noticed

    // May input be taken over: uinput writable and a wheel pointer readable (or none yet).
    bool trusted() const;
    bool canPost() const { return uinputPresent && uinputWritable; }
};

// The lines `--check` prints for input, without a trailing newline each.
std::vector<std::string> describeDeviceAccess(const DeviceAccessReport& setup);

// "devices:" and a line per device with what is done with it. `withAccess`:
// say which the caller cannot read (not where a service reads them instead).
std::vector<std::string> describeDevices(const DeviceAccessReport& setup, bool withAccess = true);

} // namespace rovelin
