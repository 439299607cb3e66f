#pragma once

#include "VmSupport.h"

namespace rovelin::vm {

// Real glides through the backend and libinput's own reading of the clone:
// what the engine made and what applications received, frame by frame.
void glideStartsThroughLibinput(Check& check);

} // namespace rovelin::vm
