#pragma once

// The in-VM checks of glides through the service (VmServiceGlide.cpp): a
// stalled client, and a click during a glide.

#include "VmSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace rovelin::vm {

std::vector<std::pair<std::string, void (*)(Check&)>> serviceGlideChecks();

} // namespace rovelin::vm
