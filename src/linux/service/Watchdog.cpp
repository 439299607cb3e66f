#include "Watchdog.h"

#include <algorithm>

namespace rovelin {

Watchdog::Watchdog(std::uint64_t timeoutNanoseconds, std::uint64_t now)
    : timeout_(timeoutNanoseconds), armed_(timeoutNanoseconds > 0), lastPing_(now), lastHold_(now) {}

WatchdogNotice Watchdog::arm(std::uint64_t now) {
    armed_ = true;
    lastPing_ = now;
    // The new timeout counts from this message; the ping says the same.
    return {timeout_ / 1'000, true};
}

WatchdogNotice Watchdog::mayHold(std::uint64_t now) {
    if (!active()) return {};
    lastHold_ = now;
    return armed_ ? WatchdogNotice{} : arm(now);
}

WatchdogNotice Watchdog::turned(std::uint64_t now, bool holding) {
    if (!active()) return {};
    // Held until this turn counts as held now.
    if (holding || holding_) lastHold_ = now;
    holding_ = holding;
    if (!armed_) return holding ? arm(now) : WatchdogNotice{};
    if (!holding && now - lastHold_ >= grace()) {
        armed_ = false;
        return {0, false};
    }
    // A turn that comes anyway pings a little early, so that a moving mouse
    // carries every ping and the timer never fires while it moves.
    if (now - lastPing_ < pingInterval() / 4 * 3) return {};
    lastPing_ = now;
    return {std::nullopt, true};
}

std::optional<std::uint64_t> Watchdog::nextWake() const {
    if (!active() || !armed_) return std::nullopt;
    const std::uint64_t ping = lastPing_ + pingInterval();
    if (holding_) return ping;
    return std::min(ping, lastHold_ + grace());
}

} // namespace rovelin
