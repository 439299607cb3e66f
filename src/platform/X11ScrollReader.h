#pragma once

// Reads the X server's slave pointers as XInput 2 describes them: the
// vertical scroll valuator and its increment, and the driver's properties
// that say whether a hi-res wheel is read (xf86-input-libinput's "libinput
// High Resolution Wheel Scroll Enabled"; evdev's own "Evdev …" ones). A
// connection of its own, opened and closed for the one read. Decided by
// x11WheelPath().

#include "WheelPath.h"

#include <optional>
#include <string>

namespace rovelin {

// Nothing when the display cannot be opened or has no XInput 2.2. An empty
// name means $DISPLAY.
std::optional<X11ScrollFacts> readX11ScrollValuators(const std::string& displayName);

} // namespace rovelin
