// A served seat: its devices, the held wheels, the timers and the status.

#include "ServedSeat.h"

#include "TapEventRules.h"

namespace rovelin {

void ServedSeat::refreshSetup() {
    // Held devices are counted from the backend; the rest as found.
    if (!backend_->attached()) setup_ = context_.survey.setup(seat_, now());
}

// Brings the backend in line with the flags, so callers change a flag first and call this after.
// Calling it again with nothing changed is harmless: each branch checks what the backend already
// has.
void ServedSeat::reconsider() {
    const bool served = !dropped_ && welcomed_ && !stalled_ && active_;
    if (!served) {
        disengage();
        return;
    }
    if (!tapEnabled_) {
        // Paused: grabs go, clones stay for a quick return.
        if (backend_->enabled()) {
            passAllHeld();
            backend_->setEnabled(false);
        }
        return;
    }
    engage();
}

void ServedSeat::engage() {
    if (!backend_->attach()) {
        log("cannot watch the input devices");
        return;
    }
    // Already taken over: a repeated enable must not count and log the mice again.
    if (backend_->enabled()) return;
    backend_->setEnabled(true);
    uinputWritable_ = backend_->canPostEvents();
    if (!uinputWritable_) {
        log("uinput", setup_.uinputNode + " is missing or not writable (load the uinput module): no mouse is taken over");
        statusSent_ = false;
    }
    std::size_t taken = 0;
    for (const TakenDevice& device : backend_->takenDevices()) taken += device.grabbed ? 1 : 0;
    log("devices", "took over " + std::to_string(taken) + " mice");
}

void ServedSeat::disengage() {
    // Held wheels go out through the backend, so they pass before detach() lets go of the devices.
    passAllHeld();
    if (!backend_->attached()) return;
    backend_->detach();
    // Only after detach(): refreshSetup() does nothing while attached, and without the
    // invalidation it could be given a report cached before the release.
    context_.survey.invalidate();
    refreshSetup();
    log("devices", "released every device");
}

// --- What the backend holds and tells ----------------------------------------------

void ServedSeat::wheelHeld(std::uint64_t device, const TapRecord& record, const EvdevReport& wheel) {
    const bool wanted = welcomed_ && !suspended_ && (mask_ & eventMaskBit(EventType::scrollWheel)) != 0;
    if (!wanted) {
        backend_->passWheel(device, wheel);
        return;
    }
    // Wheels, notices and TapDisabled share this one count. It starts at 1 and rises even when a
    // send fails; verdict() drops a client that names a higher number.
    const std::uint64_t sequence = ++lastSequence_;
    const wire::TapEvent message = tapEventFor(record, device, sequence, true);
    // From here on the client may post glide frames for this mouse; glideFrame() drops it for any
    // other device.
    devices_.insert(device);
    Held held;
    const std::uint64_t now = this->now();
    held.deadline = now + verdictDeadlineNanoseconds;
    held.device = device;
    held.wheel = wheel;
    held.verticalUnits = message.verticalUnits;
    held.horizontalUnits = message.horizontalUnits;
    if (!send(message)) {
        // The client does not even read: as good as a missed deadline.
        backend_->passWheel(device, wheel);
        suspend(sequence, held, now);
        return;
    }
    // Sequences rise and every deadline is the same 100 ms after its event, so the first entry of
    // the map is also the first to expire.
    held_.emplace(sequence, std::move(held));
}

void ServedSeat::noticed(std::uint64_t device, const TapRecord& record) {
    if (!welcomed_ || suspended_ || (mask_ & eventMaskBit(record.type)) == 0) return;
    const wire::TapEvent message = tapEventFor(record, device, ++lastSequence_, false);
    // Glide frames the client made before it read this one are dropped.
    if (endsGlides(message)) lastEnding_ = message.sequence;
    // A notice the client cannot take is lost; it never holds anything up.
    send(message);
}

void ServedSeat::passAllHeld() {
    for (const auto& [sequence, held] : held_) backend_->passWheel(held.device, held.wheel);
    held_.clear();
}

void ServedSeat::expireHeld(std::uint64_t now) {
    if (held_.empty() || held_.begin()->second.deadline > now) return;
    // A copy, not a reference: suspend() clears held_ through passAllHeld() and still needs this
    // entry's device and units afterwards.
    const auto [sequence, held] = *held_.begin();
    log("no verdict within " + std::to_string(verdictDeadlineNanoseconds / 1'000'000) +
        " ms: the tap is disabled until the client enables it");
    suspend(sequence, held, now);
}

// Lets every held wheel pass, not just the late one, and tells the client once. If 7 expires when
// 9 was the last number sent, the notice carries heldSequence 7 and its own sequence 10, and
// lastEnding_ becomes 10. Nothing more is delivered until a TapControl enables the tap again.
void ServedSeat::suspend(std::uint64_t sequence, const Held& held, std::uint64_t now) {
    passAllHeld();
    if (dropped_) return;
    suspended_ = true;
    suspendedAt_ = now;
    wire::TapDisabled notice;
    notice.heldSequence = sequence;
    notice.sequence = ++lastSequence_;
    lastEnding_ = notice.sequence;
    notice.device = held.device;
    notice.verticalUnits = held.verticalUnits;
    notice.horizontalUnits = held.horizontalUnits;
    send(notice);
    // The tap now counts as off, so the status goes out again at the next tick.
    statusSent_ = false;
}

// --- Timers and the status -----------------------------------------------------------

bool ServedSeat::timersPending() const {
    // Once stalled_ is set the silence timer has done its work and must not keep the loop waking.
    return !held_.empty() || (suspended_ && !stalled_) || (backend_->attached() && backend_->hasBusyMice());
}

bool ServedSeat::needsClock() {
    // Motion and buttons alone change nothing here: no clock, no status.
    statusPending_ = statusPending_ || backend_->changes() != seenChanges_;
    return timersPending() || (!dropped_ && (statusPending_ || !statusSent_));
}

std::optional<std::uint64_t> ServedSeat::nextDeadline() const {
    std::optional<std::uint64_t> next;
    auto consider = [&next](std::uint64_t at) {
        if (!next || at < *next) next = at;
    };
    // The first held entry is the earliest, so the others need no look.
    if (!held_.empty()) consider(held_.begin()->second.deadline);
    if (suspended_ && !stalled_) consider(suspendedAt_ + stalledReleaseNanoseconds);
    if (backend_->attached() && backend_->hasBusyMice()) consider(nextBusyRetry_);
    if (statusDue()) consider(nextStatusCheck_);
    return next;
}

void ServedSeat::tick(std::uint64_t now) {
    expireHeld(now);
    // readClient() moves suspendedAt_ forward with each message, so this measures silence, not
    // time since the timeout. A client suspended at 10 s that speaks at 11.5 s is released at 13.5
    // s, not 12 s.
    if (suspended_ && !stalled_ && now - suspendedAt_ >= stalledReleaseNanoseconds) {
        // Set before reconsider(), which releases the devices because of it.
        stalled_ = true;
        log("the client stopped answering: releasing every device");
        reconsider();
    }
    if (backend_->attached() && now >= nextBusyRetry_ && backend_->hasBusyMice()) {
        backend_->retryBusyMice();
        // nextBusyRetry_ starts at 0, so the first tick that finds busy mice retries at once;
        // later ones wait a second.
        nextBusyRetry_ = now + busyRetryNanoseconds;
    }
    // After something happened, at most a few times a second.
    if (!statusSent_ || (statusPending_ && now >= nextStatusCheck_)) {
        // After a check at 10.00 s, a change at 10.10 s waits until 10.25 s. A cleared statusSent_
        // skips that wait.
        nextStatusCheck_ = now + statusCheckNanoseconds;
        statusPending_ = false;
        seenChanges_ = backend_->changes();
        sendStatusIfChanged();
    }
}

wire::Status ServedSeat::currentStatus() {
    wire::Status status;
    if (backend_->attached()) {
        for (const TakenDevice& device : backend_->takenDevices()) {
            ++status.wheelMice;
            // A grab without a clone does not count as taken here, though the take-over line in
            // the log counts grabs alone.
            status.takenMice += device.grabbed && !device.cloneNode.empty() ? 1 : 0;
            status.busyMice += device.busy ? 1 : 0;
            status.unreadableMice += device.readable ? 0 : 1;
        }
        status.keyboards = static_cast<std::uint32_t>(backend_->modifierKeyboards().size());
        status.watchedPointers = static_cast<std::uint32_t>(backend_->watchedPointers());
    } else {
        status = surveyedStatus(setup_);
    }
    // setup_ is not refreshed while attached, so the answer found at take-over is used instead.
    status.uinputWritable = backend_->attached() ? uinputWritable_ : setup_.uinputWritable;
    status.sessionActive = active_ && !dropped_;
    // Without uinput nothing is taken over: the tap is not on in any sense a user knows.
    status.tapEnabled = backend_->enabled() && !dropped_ && !suspended_ && status.uinputWritable;
    return status;
}

wire::Status ServedSeat::status() {
    refreshSetup();
    return currentStatus();
}

void ServedSeat::sendStatusIfChanged() {
    if (!welcomed_) return;
    const wire::Status status = currentStatus();
    // With statusSent_ cleared, even an equal status is sent again.
    if (statusSent_ && status == sentStatus_) return;
    // A failed send leaves sentStatus_ and statusSent_ as they were, so the client is never taken
    // to know what it was not sent.
    if (send(status)) {
        sentStatus_ = status;
        statusSent_ = true;
    }
}

wire::Status surveyedStatus(const DeviceAccessReport& setup) {
    wire::Status status;
    for (const InputDeviceReport& device : setup.devices) {
        if (device.role != DeviceRole::wheelPointer) continue;
        ++status.wheelMice;
        status.unreadableMice += device.readable ? 0 : 1;
    }
    status.uinputWritable = setup.uinputWritable;
    return status;
}

} // namespace rovelin
