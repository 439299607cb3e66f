#pragma once

// The seat a device belongs to: udev's ID_SEAT, seat0 when it has none.
// Read from udev's database record of the node, as udev itself keeps it.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace rovelin {

inline constexpr const char* defaultSeat = "seat0";

// From the lines of a record ("E:ID_SEAT=seat1"); seat0 without one.
std::string seatFromUdevRecord(std::string_view record);
// The record of character device `device` under `udevDataDirectory`
// (/run/udev/data/c13:70); seat0 when there is none.
std::string deviceSeat(const std::string& udevDataDirectory, dev_t device);

} // namespace rovelin
