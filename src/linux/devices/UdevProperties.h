#pragma once

// What udev recorded of an input node, read with libudev. Where udev has not
// recorded the device (no udevd: the VM, containers; or not yet), nothing:
// the capability rules decide alone.

#include "DeviceRoles.h"

#include <optional>
#include <string>

namespace rovelin {

// The udev properties of `name` (eventN) under `sysClassInput`, only for the
// real /sys/class/input and a device udev has finished with.
std::optional<UdevProperties> readUdevProperties(const std::string& sysClassInput, const std::string& name);

// The class of node `name`: by udev's tags where it has them, else by the capabilities.
DeviceClass classifyNode(const std::string& sysClassInput, const std::string& name,
                         const DeviceCapabilities& capabilities);

} // namespace rovelin
