#pragma once

// What a mouse's uinput clone declares: the mouse's name and ids, its
// properties and input codes with their ranges, both hi-res wheels, and a
// phys that marks it as ours.

#include "UinputDevice.h"

#include <string>

struct libevdev;

namespace rovelin {

// The clone of the mouse at `node` that libevdev describes as `source`.
UinputSpec cloneSpecOf(const libevdev* source, const std::string& node);

} // namespace rovelin
