#pragma once

// The in-VM checks of who gets in when other users crowd the input
// service's socket (VmAdmissionCheck.cpp).

#include "VmSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace rovelin::vm {

std::vector<std::pair<std::string, void (*)(Check&)>> admissionChecks();

} // namespace rovelin::vm
