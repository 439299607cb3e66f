/*
 * Keeps one client connected by feeding what becomes of each attempt to the retry policy. The
 * constructor, wake() and seatsChanged() start attempts; readable() and wake() move a pending one
 * along. All of these paths end in settle(), which notes a result once the client has left the
 * connecting state.
 */
#include "ServiceConnector.h"

#include <limits>

namespace rovelin {

namespace {

ConnectOutcome outcomeOf(const InputServiceClient& client) {
    switch (client.state()) {
    case InputServiceClient::State::connected: return ConnectOutcome::welcomed;
    case InputServiceClient::State::unreachable:
        return client.queueFull() ? ConnectOutcome::queueFull : ConnectOutcome::unreachable;
    case InputServiceClient::State::refused:
        // A refusal without a reason counts as malformed, and so as a lost connection with the
        // ordinary backoff.
        switch (client.refusal().value_or(wire::RefusalReason::malformed)) {
        case wire::RefusalReason::busy: return ConnectOutcome::refusedBusy;
        case wire::RefusalReason::notActiveSession: return ConnectOutcome::refusedNotActive;
        case wire::RefusalReason::otherVersion: return ConnectOutcome::refusedVersion;
        case wire::RefusalReason::malformed: break;
        }
        return ConnectOutcome::lost;
    case InputServiceClient::State::connecting:
    case InputServiceClient::State::lost: break;
    }
    return ConnectOutcome::lost;
}

} // namespace

ServiceConnector::ServiceConnector(std::string path, InputClientOptions options, Clock clock)
    : path_(std::move(path)), clock_(std::move(clock)) {
    // Copied out before options is moved into connect().
    handshakeMilliseconds_ = static_cast<std::uint64_t>(options.handshakeMilliseconds);
    client_ = InputServiceClient::connect(path_, std::move(options));
    attempting_ = true;
    handshakeDeadline_ = clock_() + handshakeMilliseconds_ * 1'000'000u;
    settle();
}

std::optional<std::uint64_t> ServiceConnector::nextWake() const {
    // While connecting, the policy has no next attempt, so the handshake deadline is what must
    // wake the caller.
    if (client_->state() == InputServiceClient::State::connecting) return handshakeDeadline_;
    return policy_.nextAttempt();
}

void ServiceConnector::readable() {
    client_->dispatch();
    settle();
}

void ServiceConnector::wake() {
    const std::uint64_t now = clock_();
    if (client_->state() == InputServiceClient::State::connecting) {
        // This class's own deadline has decided, so the client gets the largest possible time
        // instead of `now`.
        if (now >= handshakeDeadline_) client_->checkHandshake(std::numeric_limits<std::uint64_t>::max());
        settle();
        return;
    }
    if (policy_.due(now)) attempt();
}

void ServiceConnector::seatsChanged() {
    const InputServiceClient::State state = client_->state();
    if (state == InputServiceClient::State::connected || state == InputServiceClient::State::connecting) return;
    // Zeroes the failure counts, so if the attempt below fails, waiting starts again from the
    // shortest step.
    policy_.seatChanged(clock_());
    attempt();
}

void ServiceConnector::attempt() {
    policy_.attempting();
    attempting_ = true;
    handshakeDeadline_ = clock_() + handshakeMilliseconds_ * 1'000'000u;
    client_->reconnect(path_);
    settle();
}

void ServiceConnector::settle() {
    const InputServiceClient::State state = client_->state();
    if (state == InputServiceClient::State::connecting) return;
    // Counts a result once: either an attempt just ended or a working connection dropped. A later
    // call in the same failed state matches neither, so it cannot raise the failure count or push
    // the next attempt back.
    if (attempting_ || (connected_ && state != InputServiceClient::State::connected)) {
        policy_.outcome(outcomeOf(*client_), clock_());
    }
    attempting_ = false;
    connected_ = state == InputServiceClient::State::connected;
}

} // namespace rovelin
