#pragma once

// The one place a tap event from the service becomes one of our events: the
// wire counts the horizontal wheel as evdev does (positive to the right),
// our events count it positive to the left. Pure.

#include "InputProtocol.h"

#include <rovelin/ScrollEvent.h>

namespace rovelin {

// `message` as the engine sees it, at `location` (the pointer's position).
ScrollEvent scrollEventFor(const wire::TapEvent& message, Point location);

} // namespace rovelin
