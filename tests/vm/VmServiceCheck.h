#pragma once

// The in-VM checks of the input service (VmServiceCheck.cpp).

#include "VmSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace rovelin::vm {

std::vector<std::pair<std::string, void (*)(Check&)>> serviceChecks();

// The clone the service (or the backend) made of the device at `node`, or empty.
std::string cloneOfNode(const std::string& node);

} // namespace rovelin::vm
