#pragma once

#include "VmSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace rovelin::vm {

// Measurements, not checks: how libinput reads a virtual two-finger touchpad
// that scrolls along a glide's frames. Run only when asked for by name
// (`--filter "touch scroll probe"`); the figures go in docs/notes/touchpad-path.md.
std::vector<std::pair<std::string, void (*)(Check&)>> touchpadProbes();

} // namespace rovelin::vm
