#pragma once

// What this session's desktop passes on of a hi-res wheel: read from the
// Wayland compositor where WAYLAND_DISPLAY names one (X clients under
// Xwayland get what it passes on), else from the X server.

#include "WheelPath.h"

#include <string>

namespace rovelin {

// The display names as the environment gives them; both empty: not known.
WheelPathVerdict readSessionWheelPath(const std::string& waylandDisplay, const std::string& x11Display);

} // namespace rovelin
