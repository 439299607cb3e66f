#pragma once

// When the service tells systemd's watchdog that its loop still turns. Pure:
// the loop hands in its clock and whether it holds devices; what comes back
// is sent with sd_notify.
//
// A service stuck while it holds the mice leaves the pointer dead, so while
// anything is held the loop proves it turns at least every half timeout
// (WATCHDOG=1), and systemd kills it past the timeout: the kernel lets go of
// every grab as it dies, and the unit restarts. While nothing is held a hang
// costs no pointer, and pinging would wake an idle service twice a second:
// the watchdog is switched off at runtime (WATCHDOG_USEC=0) and the service
// sleeps. It is switched on again before anything that may take devices
// over is handled (a client's message, a change of the seats), so even a hang
// on the way to a grab is caught; a short grace keeps a chatty paused client
// from switching it on and off each turn. A connection yet to say hello takes
// nothing and arms nothing: another user's swarm of them never makes the
// service talk to systemd.

#include <cstdint>
#include <optional>

namespace rovelin {

struct WatchdogNotice {
    std::optional<std::uint64_t> timeoutMicroseconds; // WATCHDOG_USEC=; 0 switches it off
    bool ping = false;                                 // WATCHDOG=1
    bool empty() const { return !timeoutMicroseconds && !ping; }
};

class Watchdog {
public:
    // `timeoutNanoseconds`: the unit's WatchdogSec; 0: no watchdog, nothing is ever said.
    // Armed from `now` on, as systemd arms it when the service starts.
    Watchdog(std::uint64_t timeoutNanoseconds, std::uint64_t now);

    bool active() const { return timeout_ > 0; }
    // A turn is about to handle what may take devices over.
    WatchdogNotice mayHold(std::uint64_t now);
    // A turn is over; `holding`: devices are grabbed now.
    WatchdogNotice turned(std::uint64_t now, bool holding);
    // When the loop must turn again for the watchdog; nothing: it may sleep.
    std::optional<std::uint64_t> nextWake() const;

    // Pings at least this often while armed (a turn that comes anyway, from
    // three quarters of it on).
    std::uint64_t pingInterval() const { return timeout_ / 2; }
    // Armed this long after the last hold, then switched off.
    std::uint64_t grace() const { return timeout_ / 2; }

private:
    WatchdogNotice arm(std::uint64_t now);

    std::uint64_t timeout_ = 0;
    bool armed_ = false;
    bool holding_ = false;
    std::uint64_t lastPing_ = 0;
    std::uint64_t lastHold_ = 0; // when devices were last held or might have been taken
};

} // namespace rovelin
