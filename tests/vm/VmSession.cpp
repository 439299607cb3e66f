/*
 * Runs the input service and its client by turns on the calling thread, so that one call moves
 * both forward. The constructor connects them, pumps until the client leaves the connecting state,
 * then tries to create, attach and enable a tap. pump and pumpUntil repeat turn, which runs the
 * service once and then exchanges waiting messages. The device queries search the service's list
 * by node path.
 */
#include "VmSession.h"

#include "VmSupport.h"

#include "InProcessInputService.h"

#include <poll.h>

#include <algorithm>

namespace rovelin::vm {

LinuxInputOptions ServiceSession::defaultOptions() {
    LinuxInputOptions options;
    options.hotplug = LinuxInputOptions::Hotplug::inotify;
    return options;
}

ServiceSession::ServiceSession(TapClient* engine, LinuxInputOptions input, InputClientOptions client)
    : service_(std::make_unique<InputService>(std::move(input), gate_)) {
    service_->setLog([this](const std::string& line) { log_.push_back(line); });
    client_ = InProcessInputService::connect(*service_, std::move(client));
    // As the app's own service: trusted only with uinput and a usable mouse.
    client_->setInProcess(true);
    pumpUntil([&] { return client_->state() != InputServiceClient::State::connecting; }, 2000);
    // A connection that failed or timed out throws nothing: the session simply has no tap, and
    // tap() returns nullptr.
    if (!engine || !connected()) return;
    tap_ = client_->createTap(wire::allowedTapMask, engine);
    if (tap_ && tap_->attach()) tap_->setEnabled(true);
}

ServiceSession::~ServiceSession() {
    if (tap_) tap_->invalidate();
    tap_.reset();
    client_.reset();
    // Its backend releases every grab and clone.
    service_.reset();
}

bool ServiceSession::connected() const { return client_->state() == InputServiceClient::State::connected; }

void ServiceSession::turn(int milliseconds) {
    service_->runOnce(milliseconds);
    // The client's messages, and the service's answers to them, at once.
    for (int round = 0; round < 4 && client_->fd() >= 0; ++round) {
        pollfd p{client_->fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        client_->dispatch();
        service_->runOnce(0);
    }
}

void ServiceSession::pump(int milliseconds) {
    // A negative time counts as 0, and the do loop still gives one turn.
    const std::uint64_t deadline = nowNanoseconds() + static_cast<std::uint64_t>(std::max(milliseconds, 0)) * 1'000'000u;
    do {
        turn(1);
    } while (nowNanoseconds() < deadline);
}

bool ServiceSession::pumpUntil(const std::function<bool()>& done, int milliseconds) {
    const std::uint64_t deadline = nowNanoseconds() + static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
    while (!done()) {
        if (nowNanoseconds() >= deadline) return false;
        turn(1);
    }
    return true;
}

std::optional<TakenDevice> ServiceSession::taken(const std::string& node) const {
    for (const TakenDevice& d : service_->takenDevices()) {
        if (d.node == node) return d;
    }
    return std::nullopt;
}

bool ServiceSession::grabbed(const std::string& node) const {
    const auto d = taken(node);
    // A grabbed device without a clone node counts as not grabbed.
    return d && d->grabbed && !d->cloneNode.empty();
}

std::string ServiceSession::cloneOf(const std::string& node) const {
    const auto d = taken(node);
    return d ? d->cloneNode : std::string();
}

} // namespace rovelin::vm
