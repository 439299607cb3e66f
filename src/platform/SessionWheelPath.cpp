/*
 * Picks which display server to ask how wheel scrolling is passed on, Wayland ahead of X11, and
 * turns its answer into a verdict.
 */
#include "SessionWheelPath.h"

#include "WaylandSeatReader.h"
#include "X11ScrollReader.h"

namespace rovelin {

WheelPathVerdict readSessionWheelPath(const std::string& waylandDisplay, const std::string& x11Display) {
    if (!waylandDisplay.empty()) {
        if (const auto facts = readWaylandSeat(waylandDisplay)) return waylandWheelPath(*facts);
        // A named Wayland display that fails ends the search here; X11 is not tried.
        return {WheelPath::unknown, "the Wayland display " + waylandDisplay + " cannot be reached"};
    }
    if (!x11Display.empty()) {
        if (const auto facts = readX11ScrollValuators(x11Display)) return x11WheelPath(*facts);
        return {WheelPath::unknown, "the X server's XInput 2 cannot be read"};
    }
    return {WheelPath::unknown, "no desktop to read"};
}

} // namespace rovelin
