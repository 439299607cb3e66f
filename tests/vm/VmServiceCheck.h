#pragma once

// The in-VM checks of the input service (VmServiceCheck.cpp).

#include "VmSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace rovelin::vm {

std::vector<std::pair<std::string, void (*)(Check&)>> serviceChecks();

} // namespace rovelin::vm
