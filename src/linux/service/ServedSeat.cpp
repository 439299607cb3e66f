// A served seat: its client's messages.

#include "ServedSeat.h"

#include "ServiceSocket.h"
#include "TapEventRules.h"
#include "WireSocket.h"

#include <unistd.h>

#include <cstring>

namespace rovelin {

namespace {

LinuxInputOptions forSeat(LinuxInputOptions options, const std::string& seat) {
    options.seat = seat;
    return options;
}

} // namespace

ServedSeat::ServedSeat(LinuxInputOptions options, SharedEpoll devices, int fd, uid_t uid, std::string seat, bool active,
                       SeatContext context)
    // `seat` is copied, not moved: the arguments are evaluated in no set order.
    : ServedSeat(std::make_unique<LinuxInputBackend>(forSeat(std::move(options), seat), devices), devices.tag, fd, uid,
                 seat, active, std::move(context)) {}

ServedSeat::ServedSeat(std::unique_ptr<SeatDevices> devices, std::uint8_t tag, int fd, uid_t uid, std::string seat,
                       bool active, SeatContext context)
    : backend_(std::move(devices)),
      tag_(tag),
      context_(std::move(context)),
      fd_(fd),
      uid_(uid),
      seat_(std::move(seat)),
      active_(active) {
    // Every event is held or told to this seat's client. Its devices are found at its
    // hello, before anything about them is told.
    backend_->setHoldingClient(this);
}

ServedSeat::~ServedSeat() {
    disengage();
    if (fd_ >= 0) ::close(fd_);
}

void ServedSeat::log(const std::string& topic, const std::string& line) {
    if (!context_.log) return;
    // Each seat's lines are its own: seat1's never hold back seat0's.
    if (seat_.empty()) context_.log(topic, line);
    else context_.log(topic.empty() ? topic : seat_ + " " + topic, seat_ + ": " + line);
}

void ServedSeat::drop(const std::string& why) {
    if (dropped_) return;
    // A closed connection is how a client says goodbye (quit, or killed: the
    // mice are let go either way), not a fault.
    log(why.empty() ? std::string("client left") : "client dropped: " + why);
    dropped_ = true;
    welcomed_ = false;
    reconsider();
}

void ServedSeat::setActive(bool active) {
    if (dropped_) return;
    active_ = active;
    log("session", "session of uid " + std::to_string(uid_) + (active_ ? " is active" : " is not active"));
    statusSent_ = false; // told at once
    reconsider();
}

void ServedSeat::moveTo(const std::string& seat) {
    if (seat == seat_) return;
    disengage();
    seat_ = seat;
    backend_->setSeat(seat);
    refreshSetup();
}

void ServedSeat::readClient() {
    if (dropped_) return;
    statusPending_ = true;
    // A few at a time, so that the devices come first; past the second's
    // budget, with more waiting, it floods.
    const int allowance = budget_.allowance(now());
    if (allowance == 0) {
        drop("it sends more than " + std::to_string(ReadBudget::messagesPerSecond) + " messages a second");
        return;
    }
    for (int i = 0; i < allowance && !dropped_; ++i) {
        const wire::Received<wire::ClientMessage> received = wire::receiveClientMessage(fd_);
        switch (received.outcome) {
        case wire::ReadOutcome::nothing: return;
        case wire::ReadOutcome::failed: drop(std::string("read failed: ") + std::strerror(received.error)); return;
        case wire::ReadOutcome::closed: drop({}); return;
        case wire::ReadOutcome::faulty:
            sendRefusal(fd_, wire::RefusalReason::malformed,
                        std::string("malformed message: ") + wire::faultName(received.fault));
            drop(std::string("malformed message (") + wire::faultName(received.fault) + ")");
            return;
        case wire::ReadOutcome::message: break;
        }
        budget_.spend(1);
        // It speaks: it is not stalled.
        if (suspended_) suspendedAt_ = now();
        if (!handleMessage(*received.message)) return;
    }
}

void ServedSeat::handle(const wire::ClientMessage& message) {
    if (!dropped_) handleMessage(message);
}

bool ServedSeat::handleMessage(const wire::ClientMessage& message) {
    if (const auto* hi = std::get_if<wire::Hello>(&message)) return hello(*hi);
    if (!welcomed_) {
        drop("a message before hello");
        return false;
    }
    if (const auto* control = std::get_if<wire::TapControl>(&message)) {
        tapEnabled_ = control->enabled;
        mask_ = control->mask;
        if (control->enabled) {
            suspended_ = false;
            stalled_ = false;
        }
        // Held events of kinds no longer asked for pass at once.
        if (!control->enabled || (control->mask & eventMaskBit(EventType::scrollWheel)) == 0) passAllHeld();
        reconsider();
        return true;
    }
    if (const auto* answer = std::get_if<wire::Verdict>(&message)) return verdict(*answer);
    if (const auto* frame = std::get_if<wire::GlideFrame>(&message)) return glideFrame(*frame);
    if (std::holds_alternative<wire::GlideEnded>(message)) {
        backend_->glideEnded();
        return true;
    }
    if (std::holds_alternative<wire::StatusRequest>(message)) {
        refreshSetup();
        statusSent_ = false;
        sendStatusIfChanged();
        return true;
    }
    drop("an unexpected message");
    return false;
}

bool ServedSeat::hello(const wire::Hello& hello) {
    if (welcomed_) {
        drop("a second hello");
        return false;
    }
    if (hello.version != wire::protocolVersion) {
        sendRefusal(fd_, wire::RefusalReason::otherVersion, otherVersionText(hello.version));
        drop("client of protocol version " + std::to_string(hello.version));
        return false;
    }
    welcomed_ = true;
    backend_->setFrontLoading(hello.frontLoading);
    context_.survey.invalidate();
    refreshSetup();
    statusSent_ = false;
    if (!send(wire::Welcome{})) {
        drop("cannot answer the client");
        return false;
    }
    sendStatusIfChanged();
    return true;
}

bool ServedSeat::verdict(const wire::Verdict& verdict) {
    if (verdict.sequence > lastSequence_) {
        drop("a verdict on an event never sent");
        return false;
    }
    // Late verdicts (the event passed at its deadline), and numbers of
    // notices, change nothing.
    if (auto it = held_.find(verdict.sequence); it != held_.end()) {
        const Held held = std::move(it->second);
        held_.erase(it);
        if (!verdict.drop) backend_->passWheel(held.device, held.wheel);
    }
    return true;
}

bool ServedSeat::glideFrame(const wire::GlideFrame& frame) {
    if (!devices_.contains(frame.device)) {
        drop("a glide frame for a mouse it was never told of");
        return false;
    }
    switch (frameFate(frame.lastRead, lastEnding_, lastSequence_)) {
    case FrameFate::invalid:
        drop("a glide frame after a notice never sent");
        return false;
    case FrameFate::stale:
        // Made before the client read a click or the like: that glide is over.
        return true;
    case FrameFate::post:
        break;
    }
    if (!backend_->enabled() || suspended_) return true;
    // A mouse unplugged since has no clone: its frames go nowhere.
    backend_->postFrame(frame.device, frame.verticalPixels, frame.horizontalPixels);
    return true;
}

bool ServedSeat::send(const wire::ServiceMessage& message) { return !dropped_ && sendMessage(fd_, message); }

} // namespace rovelin
