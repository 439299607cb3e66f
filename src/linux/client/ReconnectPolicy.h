#pragma once

// When the app tries the input service again. After a failure the wait
// doubles from firstRetryNanoseconds up to maxRetryNanoseconds; a welcome
// resets it; the seat's active session changing means "now". Pure: the caller
// passes the monotonic time and acts on nextAttempt().

#include <cstdint>
#include <optional>

namespace rovelin {

enum class ConnectOutcome {
    welcomed,
    unreachable,  // nothing listens: try later
    queueFull,    // it listens, but its backlog is full: others crowd it
    notAnswering, // connected, but no welcome within the handshake time
    refusedBusy,
    refusedNotActive,
    refusedVersion,
    lost,         // the connection broke, or the service spoke nonsense
};

class ReconnectPolicy {
public:
    // A restarted service listens again after about 0.1 s.
    static constexpr std::uint64_t firstRetryNanoseconds = 250'000'000;
    static constexpr std::uint64_t maxRetryNanoseconds = 60'000'000'000;
    // Other users' connections can keep a service's backlog full while it
    // takes a connection every few milliseconds: the seat's owner tries
    // again soon, for up to a second, before backing off as from any failure.
    static constexpr std::uint64_t queueFullRetryNanoseconds = 40'000'000;
    static constexpr unsigned queueFullQuickRetries = 25;

    // The wait after `failures` failures in a row (1 for the first).
    static std::uint64_t backoff(unsigned failures);

    void outcome(ConnectOutcome outcome, std::uint64_t now);
    // logind says the seat's active session changed: a refusal may not hold.
    void seatChanged(std::uint64_t now);
    // When to try next; nothing while connected.
    std::optional<std::uint64_t> nextAttempt() const { return next_; }
    bool due(std::uint64_t now) const { return next_ && now >= *next_; }
    // An attempt started: no other until its outcome.
    void attempting() { next_.reset(); }
    unsigned failures() const { return failures_; }

private:
    unsigned failures_ = 0;
    unsigned queueFullInARow_ = 0;
    std::optional<std::uint64_t> next_;
};

} // namespace rovelin
