#pragma once

// Reads what a Wayland compositor offers for the wheel: the wl_seat version
// in its registry (one round trip on a connection of our own), the family of
// its other globals, and which program it is (the socket's peer and the
// package that installed that program). Decided by waylandWheelPath().

#include "WheelPath.h"

#include <optional>
#include <string>

namespace rovelin {

struct WaylandSeatReadOptions {
    // Where dpkg keeps its state; empty: the compositor's version is not looked up.
    std::string dpkgDir = "/var/lib/dpkg";
    // Where processes are described.
    std::string procDir = "/proc";
};

// Nothing when the display cannot be reached. An empty name means
// $WAYLAND_DISPLAY.
std::optional<WaylandSeatFacts> readWaylandSeat(const std::string& displayName,
                                                const WaylandSeatReadOptions& options = {});

} // namespace rovelin
