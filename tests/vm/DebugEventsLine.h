#pragma once

// Reading the lines of libinput's debug-events tool, apart from the VM that
// produces them, so that the host tests can check the reading.

#include <optional>
#include <string>

namespace rovelin::vm {

// The time printed on an event line, in ms since libinput's first wake-up,
// or nothing when the line is not of event `name`:
//   "event1  POINTER_SCROLL_WHEEL  +1.234s\tvert 7.50/60.0* ..."   (libinput 1.22)
//   "event1  POINTER_SCROLL_WHEEL 2  +0.086s\tvert -1.50/-12.0* ..." (1.28: a repeat count first)
// libinput prints (event ms - wake-up ms) in 32 bits: an event stamped just
// before that wake-up comes out near 2^32 ms and is read as negative.
std::optional<double> debugEventMilliseconds(const std::string& line, const std::string& name);

} // namespace rovelin::vm
