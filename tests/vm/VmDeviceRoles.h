#pragma once

// The in-VM checks of device roles (VmDeviceRoles.cpp): devices of the
// table of real devices, made with uinput, through the in-process service.

#include "VmSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace rovelin::vm {

std::vector<std::pair<std::string, void (*)(Check&)>> deviceRoleChecks();

} // namespace rovelin::vm
