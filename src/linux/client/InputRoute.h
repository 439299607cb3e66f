#pragma once

// How this Rovelin reaches the input devices, in words for `--check`, the
// permission alert and the settings window: through the input service, or in
// its own process where none is installed; and the one step that fixes what
// is missing. Pure: the app gathers the facts.

#include "InputProtocol.h"

#include <optional>
#include <string>
#include <vector>

namespace rovelin {

enum class InputRoute {
    service,           // rovelin-inputd answered
    serviceNotRunning, // installed, nothing listens
    serviceRefused,    // it answered no
    serviceLost,       // it answered in a way we cannot follow, or went away
    serviceConnecting, // asked, no answer yet
    inProcess,         // no service installed: the same service on a thread of ours
    inProcessConnecting, // that one, before its welcome and first status
    inProcessFailed,   // that one refused us (a session not active) or stopped answering
};

struct InputRouteFacts {
    InputRoute mode = InputRoute::inProcess;
    std::string socketPath;
    std::optional<wire::RefusalReason> refusal;
    std::string problem; // the client's own words
    wire::Status status; // meaningful only in `service` and `inProcess` modes
};

struct InputRouteReport {
    std::vector<std::string> lines;
    // What to do, with the command; empty when nothing about the mode blocks.
    std::string blocker;
};

InputRouteReport describeInputRoute(const InputRouteFacts& facts);

// For the permission alert and the settings window, when smoothing cannot
// start: how input is reached and the one step that fixes it. Empty when
// nothing is missing.
std::string inputAccessAdvice(const InputRouteFacts& facts);

// The unit file of the input service, where a package or `make install` puts it.
inline constexpr const char* inputServiceUnit = "rovelin-inputd.service";
inline constexpr const char* inputServiceSocket = "/run/rovelin/inputd.sock";

} // namespace rovelin
