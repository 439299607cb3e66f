#pragma once

// `rovelin --check`'s question to the input service: its status, over a
// connection of its own that takes no one's place, so the answer is true
// while the app runs. Waits up to a bound; never for a connection slot.

#include "InputProtocol.h"

#include <optional>
#include <string>

namespace rovelin {

struct ServiceAnswer {
    enum class Kind { answered, unreachable, refused, lost };
    Kind kind = Kind::lost;
    std::optional<wire::RefusalReason> refusal;
    std::string problem;               // in words a user can act on; empty when answered
    std::optional<wire::Status> status; // nothing when not answered
};

ServiceAnswer queryServiceStatus(const std::string& path, int milliseconds);

} // namespace rovelin
