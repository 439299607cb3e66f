#pragma once

// Reads what decideFrontLoading() needs: the setting from the environment and
// the libinput library installed. Nothing here decides.

#include "LibinputStartRule.h"

#include <string>
#include <vector>

namespace rovelin {

inline constexpr const char* frontLoadingVariable = "ROVELIN_FRONT_LOADING";

// Where distributions install libinput's library (libinput.so.10), the
// multiarch directories under `root`/usr/lib and `root`/lib included; `root`
// is for tests.
std::vector<std::string> libinputLibraryPaths(const std::string& root = "");

// The first of `paths` that exists, and the version it names.
InstalledLibinput findInstalledLibinput(const std::vector<std::string>& paths);

// ROVELIN_FRONT_LOADING and the installed libinput, decided.
FrontLoadingDecision sessionFrontLoading();

} // namespace rovelin
