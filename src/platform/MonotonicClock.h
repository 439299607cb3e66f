#pragma once

#include <rovelin/Platform.h>

namespace rovelin {

// System uptime from CLOCK_MONOTONIC, which stands still while the machine sleeps.
class MonotonicClock final : public Clock {
public:
    double uptimeSeconds() override;
};

} // namespace rovelin
