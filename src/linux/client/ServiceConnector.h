#pragma once

// The app's connection to the input service, kept up without ever waiting
// on the socket: the connect never blocks, the handshake is finished by
// readable() or given up by wake() at its deadline, and after a failure (not
// running, full backlog, no answer, busy, not the active session, lost) the
// next attempt comes on ReconnectPolicy's schedule, or at once when a seat
// changes hands. Qt-free: the app maps fd() to a socket notifier and
// nextWake() to a timer; tests drive it in virtual time.

#include "InputServiceClient.h"
#include "ReconnectPolicy.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rovelin {

class ServiceConnector {
public:
    using Clock = std::function<std::uint64_t()>; // monotonic nanoseconds

    // Makes the first attempt at once.
    ServiceConnector(std::string path, InputClientOptions options, Clock clock);

    InputServiceClient& client() { return *client_; }
    const InputServiceClient& client() const { return *client_; }
    // To watch for reading; -1 when there is none.
    int fd() const { return client_->fd(); }
    // When wake() has something to do; nothing: only readable() or seatsChanged().
    std::optional<std::uint64_t> nextWake() const;

    void readable();
    void wake();
    // A seat's active session changed: a refusal may not hold any more.
    void seatsChanged();

    const ReconnectPolicy& policy() const { return policy_; }

private:
    void attempt();
    void settle();

    std::string path_;
    Clock clock_;
    std::unique_ptr<InputServiceClient> client_;
    ReconnectPolicy policy_;
    std::uint64_t handshakeMilliseconds_ = 1000;
    std::uint64_t handshakeDeadline_ = 0;
    bool attempting_ = false; // an attempt's outcome is not yet noted
    bool connected_ = false;
};

} // namespace rovelin
