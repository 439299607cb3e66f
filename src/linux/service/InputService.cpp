#include "InputService.h"

#include "DeviceSeat.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace rovelin {

namespace {

enum Key : std::uint64_t { wakeKey = 1, listenKey = 2, clientKey = 3, gateKey = 5 };
// A connection yet to say hello: this plus its descriptor.
constexpr std::uint64_t pendingKeyBase = 1u << 20;

// How often the status the client sees is compared with the devices' state.
constexpr std::uint64_t statusCheckNanoseconds = 250'000'000;

// journald names the program on each line itself.
void writeLine(const std::string& line) {
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    if (journal) std::fprintf(stderr, "%s\n", line.c_str());
    else std::fprintf(stderr, "rovelin-inputd: %s\n", line.c_str());
}

std::uint64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace

InputService::InputService(LinuxInputOptions input, SessionGate& gate)
    : backend_([&] {
          // The service has no pointer position and no X server: the client
          // fills both in on its side.
          input.pointerLocation = nullptr;
          input.readModifierFlags = nullptr;
          // Front-loading is the client's to ask for, with its hello.
          if (!input.frontLoading) input.frontLoading = false;
          return input;
      }()),
      gate_(gate),
      clock_(monotonicNanoseconds),
      log_(writeLine) {
    // One epoll for all, the backend's: device input wakes this loop with
    // no second level of waiting in between.
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    backend_.watchOther(wake_, wakeKey);
    backend_.watchOther(gate_.fd(), gateKey);
    setup_ = backend_.describeSetup();
    if (!setup_.uinputWritable) {
        log("uinput", setup_.uinputPresent ? "cannot write to " + setup_.uinputNode + ": no mouse can be taken over"
                                           : setup_.uinputNode + " is missing (load the uinput module): no mouse can be taken over");
    }
}

InputService::~InputService() {
    for (const PendingConnection& pending : pending_.waiting()) ::close(pending.fd);
    if (client_) dropClient("service ends");
    disengage();
    if (listen_ >= 0) ::close(listen_);
    if (wake_ >= 0) ::close(wake_);
}

void InputService::log(const std::string& topic, const std::string& line) {
    if (!log_) return;
    if (const std::optional<std::string> admitted = limiter_.admit(topic, line, now())) log_(*admitted);
}

void InputService::refreshSetup(std::uint64_t now) {
    // Each rebuild opens every device node: never more than a few a second.
    if (!tap_ && statusCache_.rebuildDue(now)) setup_ = backend_.describeSetup();
}

bool InputService::listenOn(int fd) {
    if (listen_ >= 0 || fd < 0) return false;
    listen_ = fd;
    return backend_.watchOther(fd, listenKey);
}

bool InputService::adoptClient(int fd, uid_t owner) {
    if (client_ || fd < 0) return false;
    if (!backend_.watchOther(fd, clientKey)) return false;
    Client client;
    client.fd = fd;
    client.uid = owner;
    const std::optional<std::string> seat = gate_.activeSeat(owner);
    client.seat = seat.value_or(defaultSeat);
    client_ = client;
    active_ = seat.has_value();
    backend_.setSeat(client_->seat);
    statusCache_.invalidate();
    limiter_.forget();
    return true;
}

void InputService::stop() noexcept {
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

int InputService::run() {
    if (backend_.fd() < 0 || wake_ < 0) return 1;
    while (!stopping_) runOnce(-1);
    if (client_) dropClient("service stopping");
    disengage();
    return 0;
}

void InputService::runOnce(int milliseconds) {
    int timeout = nextTimeoutMilliseconds();
    if (milliseconds >= 0 && (timeout < 0 || milliseconds < timeout)) timeout = milliseconds;
    bool other = false;
    const int count = backend_.dispatch(timeout, [this, &other](std::uint64_t key) {
        other = true;
        switch (key) {
        case wakeKey: {
            std::uint64_t value = 0;
            (void)!::read(wake_, &value, sizeof value);
            stopping_ = true;
            break;
        }
        case listenKey:
            acceptClient();
            break;
        case clientKey:
            if (client_) readClient();
            break;
        case gateKey:
            gate_.flush();
            // Who may be refused or served has changed: each may be said again.
            limiter_.forget();
            statusCache_.invalidate();
            if (client_) {
                const std::optional<std::string> seat = gate_.activeSeat(client_->uid);
                // Not yet holding devices, it may follow its user to another seat.
                if (seat && *seat != client_->seat && !tap_) {
                    client_->seat = *seat;
                    backend_.setSeat(*seat);
                }
                active_ = seat && *seat == client_->seat;
                log("session", std::string("session of uid ") + std::to_string(client_->uid) +
                                   (active_ ? " is active on " + client_->seat : " is not active"));
            }
            statusSent_ = false; // told at once
            reconsider();
            break;
        default:
            if (key >= pendingKeyBase) readPending(static_cast<int>(key - pendingKeyBase));
            break;
        }
    });

    // Motion and buttons alone change nothing here: no clock, no status.
    statusPending_ = statusPending_ || other || backend_.changes() != seenChanges_;
    if (!timersPending() && !(statusPending_ || !statusSent_) && count > 0) return;

    const std::uint64_t now = this->now();
    expireHeld(now);
    expirePending(now);
    if (client_ && client_->suspended && !client_->stalled && now - client_->suspendedAt >= stalledReleaseNanoseconds) {
        client_->stalled = true;
        log("the client stopped answering: releasing every device");
        reconsider();
    }
    if (tap_ && now >= nextBusyRetry_ && backend_.hasBusyMice()) {
        backend_.retryBusyMice();
        nextBusyRetry_ = now + busyRetryNanoseconds;
    }
    // After something happened, at most a few times a second.
    if (!statusSent_ || (statusPending_ && now >= nextStatusCheck_)) {
        nextStatusCheck_ = now + statusCheckNanoseconds;
        statusPending_ = false;
        seenChanges_ = backend_.changes();
        sendStatusIfChanged();
    }
    if (log_) {
        if (const std::optional<std::string> line = limiter_.due(now)) log_(*line);
    }
}

bool InputService::timersPending() const {
    return !held_.empty() || (client_ && client_->suspended && !client_->stalled) || (tap_ && backend_.hasBusyMice()) ||
           !pending_.waiting().empty() || limiter_.nextDue().has_value();
}

int InputService::nextTimeoutMilliseconds() const {
    const bool statusDue = client_ && client_->welcomed && (statusPending_ || !statusSent_);
    if (!timersPending() && !statusDue) return -1;
    const std::uint64_t now = this->now();
    std::optional<std::uint64_t> next;
    auto consider = [&next](std::uint64_t at) {
        if (!next || at < *next) next = at;
    };
    if (!held_.empty()) consider(held_.begin()->second.deadline);
    if (client_ && client_->suspended && !client_->stalled) consider(client_->suspendedAt + stalledReleaseNanoseconds);
    if (tap_ && backend_.hasBusyMice()) consider(nextBusyRetry_);
    if (const std::optional<std::uint64_t> hello = pending_.nextDeadline()) consider(*hello);
    // A line held back by the log's rate, said when its second is over.
    if (const std::optional<std::uint64_t> due = limiter_.nextDue()) consider(*due);
    if (statusDue) consider(std::max(nextStatusCheck_, now));
    if (!next) return -1;
    if (*next <= now) return 0;
    // Rounded up: waking early would only wait again.
    return static_cast<int>((*next - now + 999'999) / 1'000'000);
}

// --- Clients ---------------------------------------------------------------------

void InputService::acceptClient() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        ::close(fd);
        return;
    }
    // Nothing is decided before it says who it is; it has a second to.
    if (!pending_.add(fd, peer.uid, peer.pid, now())) {
        log("waiting", "turned a connection of uid " + std::to_string(peer.uid) + " away: " +
                           std::to_string(PendingConnections::maxWaiting) + " others have not said hello yet");
        ::close(fd);
        return;
    }
    if (!backend_.watchOther(fd, pendingKeyBase + static_cast<std::uint64_t>(fd))) {
        pending_.take(fd);
        ::close(fd);
    }
}

void InputService::closePending(const PendingConnection& pending) {
    backend_.unwatchOther(pending.fd);
    closeRefused(pending.fd);
}

void InputService::expirePending(std::uint64_t now) {
    for (const PendingConnection& pending : pending_.expire(now)) {
        log("silent " + std::to_string(pending.uid),
            "dropped a connection of uid " + std::to_string(pending.uid) + " that said nothing within 1 s");
        backend_.unwatchOther(pending.fd);
        ::close(pending.fd);
    }
}

void InputService::readPending(int fd) {
    std::array<std::uint8_t, wire::messageBytes + 1> buffer{};
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    const std::optional<PendingConnection> pending = pending_.take(fd);
    if (!pending) return;
    if (n <= 0) {
        backend_.unwatchOther(fd);
        ::close(fd);
        return;
    }
    const std::size_t size = static_cast<std::size_t>(n);
    const wire::Parsed<wire::ClientMessage> parsed =
        wire::parseClientMessage(std::span<const std::uint8_t>(buffer.data(), std::min(size, buffer.size())));
    if (size > wire::messageBytes || !parsed.message) {
        refuse(fd, wire::RefusalReason::malformed,
               std::string("malformed message: ") + wire::faultName(size > wire::messageBytes ? wire::Fault::size : parsed.fault));
        closePending(*pending);
        return;
    }
    admitPending(*pending, *parsed.message);
}

void InputService::admitPending(const PendingConnection& pending, const wire::ClientMessage& message) {
    const std::string who = "uid " + std::to_string(pending.uid);
    const auto* hello = std::get_if<wire::Hello>(&message);
    AdmissionFacts facts;
    facts.statusQuery = std::holds_alternative<wire::StatusQuery>(message);
    if (!hello && !facts.statusQuery) {
        refuse(pending.fd, wire::RefusalReason::malformed, "a message before hello");
        closePending(pending);
        return;
    }
    if (hello && hello->version != wire::protocolVersion) {
        refuse(pending.fd, wire::RefusalReason::otherVersion,
               "the input service speaks version " + std::to_string(wire::protocolVersion) + ", not " +
                   std::to_string(hello->version));
        log("version " + who, "refused " + who + ": it speaks protocol version " + std::to_string(hello->version));
        closePending(pending);
        return;
    }
    facts.peerSeat = gate_.activeSeat(pending.uid);
    facts.clientPresent = client_.has_value();
    facts.clientActive = client_ && active_;
    switch (admit(facts)) {
    case Admission::notActive:
        log("refused " + who, "refused " + who + ": owns no active session of a seat");
        refuse(pending.fd, wire::RefusalReason::notActiveSession, "your session is not the active one of a seat");
        closePending(pending);
        return;
    case Admission::busy:
        log("refused " + who, "refused " + who + ": uid " + std::to_string(client_->uid) + " is served on " +
                                  (client_->seat.empty() ? std::string("this machine") : client_->seat));
        refuse(pending.fd, wire::RefusalReason::busy, "another Rovelin is using the service");
        closePending(pending);
        return;
    case Admission::statusOnly: {
        refreshSetup(now());
        wire::Status status = currentStatus();
        status.sessionActive = true; // the asker's own
        const wire::Bytes bytes = wire::encode(wire::ServiceMessage{status});
        (void)!::send(pending.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        closePending(pending);
        return;
    }
    case Admission::takeOver:
        dropClient("its session is no longer the active one; " + who + " takes over");
        [[fallthrough]];
    case Admission::welcome:
        break;
    }
    backend_.unwatchOther(pending.fd);
    log("client " + who + " pid " + std::to_string(pending.pid) + " connected");
    if (!adoptClient(pending.fd, pending.uid)) {
        ::close(pending.fd);
        return;
    }
    handle(message);
}

void InputService::readClient() {
    // A few at a time, so that the devices come first; past the second's
    // budget, with more waiting, it floods.
    const int allowance = client_->budget.allowance(now());
    if (allowance == 0) {
        dropClient("it sends more than " + std::to_string(ReadBudget::messagesPerSecond) + " messages a second");
        return;
    }
    for (int i = 0; i < allowance && client_; ++i) {
        std::array<std::uint8_t, wire::messageBytes + 1> buffer{};
        // MSG_TRUNC: the length of the whole message, however long it was.
        const ssize_t n = ::recv(client_->fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) dropClient(std::string("read failed: ") + std::strerror(errno));
            return;
        }
        if (n == 0) {
            dropClient("client went away");
            return;
        }
        client_->budget.spend(1);
        const std::size_t size = static_cast<std::size_t>(n);
        const wire::Parsed<wire::ClientMessage> parsed =
            wire::parseClientMessage(std::span<const std::uint8_t>(buffer.data(), std::min(size, buffer.size())));
        const wire::Fault fault = size > wire::messageBytes ? wire::Fault::size : parsed.fault;
        if (fault != wire::Fault::none) {
            refuse(client_->fd, wire::RefusalReason::malformed, std::string("malformed message: ") + wire::faultName(fault));
            dropClient(std::string("malformed message (") + wire::faultName(fault) + ")");
            return;
        }
        // It speaks: it is not stalled.
        if (client_->suspended) client_->suspendedAt = now();
        if (!handle(*parsed.message)) return;
    }
}

bool InputService::handle(const wire::ClientMessage& message) {
    Client& client = *client_;
    if (const auto* hello = std::get_if<wire::Hello>(&message)) {
        if (client.welcomed) {
            dropClient("a second hello");
            return false;
        }
        if (hello->version != wire::protocolVersion) {
            refuse(client.fd, wire::RefusalReason::otherVersion,
                   "the input service speaks version " + std::to_string(wire::protocolVersion) + ", not " +
                       std::to_string(hello->version));
            dropClient("client of protocol version " + std::to_string(hello->version));
            return false;
        }
        client.welcomed = true;
        backend_.setFrontLoading(hello->frontLoading);
        statusCache_.invalidate();
        refreshSetup(now());
        statusSent_ = false;
        if (!send(wire::Welcome{})) {
            dropClient("cannot answer the client");
            return false;
        }
        sendStatusIfChanged();
        return true;
    }
    if (!client.welcomed) {
        dropClient("a message before hello");
        return false;
    }
    if (const auto* control = std::get_if<wire::TapControl>(&message)) {
        client.tapEnabled = control->enabled;
        client.mask = control->mask;
        if (control->enabled) {
            client.suspended = false;
            client.stalled = false;
        }
        // Held events of kinds no longer asked for pass at once.
        if (!control->enabled || (control->mask & eventMaskBit(EventType::scrollWheel)) == 0) passAllHeld();
        reconsider();
        return true;
    }
    if (const auto* verdict = std::get_if<wire::Verdict>(&message)) {
        if (verdict->sequence > client.lastSequence) {
            dropClient("a verdict on an event never sent");
            return false;
        }
        // Late verdicts (the event passed at its deadline), and numbers of
        // notices, change nothing.
        if (auto it = held_.find(verdict->sequence); it != held_.end()) {
            const std::uint64_t ticket = it->second.ticket;
            held_.erase(it);
            backend_.resolveWheel(ticket, verdict->drop ? TapVerdict::drop : TapVerdict::pass);
        }
        return true;
    }
    if (const auto* frame = std::get_if<wire::GlideFrame>(&message)) return glideFrame(*frame);
    if (std::holds_alternative<wire::GlideEnded>(message)) {
        backend_.glideEnded();
        return true;
    }
    if (std::holds_alternative<wire::StatusRequest>(message)) {
        refreshSetup(now());
        statusSent_ = false;
        sendStatusIfChanged();
        return true;
    }
    dropClient("an unexpected message");
    return false;
}

bool InputService::glideFrame(const wire::GlideFrame& frame) {
    Client& client = *client_;
    if (!client.devices.contains(frame.device)) {
        dropClient("a glide frame for a mouse it was never told of");
        return false;
    }
    switch (frameFate(frame.lastRead, client.lastEnding, client.lastSequence)) {
    case FrameFate::invalid:
        dropClient("a glide frame after a notice never sent");
        return false;
    case FrameFate::stale:
        // Made before the client read a click or the like: that glide is over.
        return true;
    case FrameFate::post:
        break;
    }
    if (!tapOn_ || client.suspended) return true;
    // A mouse unplugged since has no clone: its frames go nowhere.
    backend_.postFrame(frame.device, frame.verticalPixels, frame.horizontalPixels);
    return true;
}

bool InputService::send(const wire::ServiceMessage& message) {
    if (!client_) return false;
    const wire::Bytes bytes = wire::encode(message);
    for (;;) {
        const ssize_t n = ::send(client_->fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(bytes.size());
    }
}

void InputService::refuse(int fd, wire::RefusalReason reason, const std::string& text) {
    wire::Refusal refusal;
    refusal.reason = reason;
    refusal.text = text.substr(0, wire::refusalTextBytes);
    const wire::Bytes bytes = wire::encode(wire::ServiceMessage{refusal});
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void InputService::closeRefused(int fd) {
    // Closing with its hello unread would reset the connection before the
    // refusal could be read.
    std::array<std::uint8_t, wire::messageBytes> buffer{};
    for (int i = 0; i < 16 && ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd);
}

void InputService::dropClient(const std::string& why) {
    if (!client_) return;
    log("client dropped: " + why);
    limiter_.forget();
    backend_.unwatchOther(client_->fd);
    ::close(client_->fd);
    client_.reset();
    statusSent_ = false;
    reconsider();
}

// --- Devices -----------------------------------------------------------------------

bool InputService::sessionActive() { return client_ && active_; }

void InputService::reconsider() {
    const bool served = client_ && client_->welcomed && !client_->stalled && sessionActive();
    if (!served) {
        disengage();
        return;
    }
    if (!client_->tapEnabled) {
        // Paused: grabs go, clones stay for a quick return.
        if (tap_ && tapOn_) {
            passAllHeld();
            tap_->setEnabled(false);
            tapOn_ = false;
        }
        return;
    }
    engage();
}

void InputService::engage() {
    if (!tap_) {
        // Every event is held or told (HoldingClient): the tap needs no client of its own.
        backend_.setHoldingClient(this);
        tap_ = backend_.createTap(wire::allowedTapMask, nullptr);
        if (!tap_ || !tap_->attach()) {
            tap_.reset();
            log("cannot watch the input devices");
            return;
        }
    }
    if (!tapOn_) {
        tap_->setEnabled(true);
        tapOn_ = true;
        uinputWritable_ = backend_.canPostEvents();
        if (!uinputWritable_) {
            log("uinput", setup_.uinputNode + " is missing or not writable (load the uinput module): no mouse is taken over");
            statusSent_ = false;
        }
        std::size_t taken = 0;
        for (const TakenDevice& device : backend_.takenDevices()) taken += device.grabbed ? 1 : 0;
        log("devices", "took over " + std::to_string(taken) + " mice" +
                           (client_->seat.empty() ? std::string() : " of " + client_->seat));
    }
}

void InputService::disengage() {
    passAllHeld();
    if (!tap_) return;
    // Every grab and every clone goes with the tap; input flows untouched.
    tap_.reset();
    tapOn_ = false;
    statusCache_.invalidate();
    refreshSetup(now());
    log("devices", "released every device");
}

// --- The tap ---------------------------------------------------------------------------

void InputService::wheelHeld(std::uint64_t ticket, std::uint64_t device, const TapRecord& record) {
    const bool wanted = client_ && client_->welcomed && !client_->suspended &&
                        (client_->mask & eventMaskBit(EventType::scrollWheel)) != 0;
    if (!wanted) {
        backend_.resolveWheel(ticket, TapVerdict::pass);
        return;
    }
    const std::uint64_t sequence = ++client_->lastSequence;
    const wire::TapEvent message = tapEventFor(record, device, sequence, true);
    client_->devices.insert(device);
    Held held;
    const std::uint64_t now = this->now();
    held.deadline = now + verdictDeadlineNanoseconds;
    held.ticket = ticket;
    held.device = device;
    held.verticalUnits = message.verticalUnits;
    held.horizontalUnits = message.horizontalUnits;
    if (!send(message)) {
        // The client does not even read: as good as a missed deadline.
        backend_.resolveWheel(ticket, TapVerdict::pass);
        suspend(sequence, held, now);
        return;
    }
    held_.emplace(sequence, held);
}

void InputService::noticed(std::uint64_t device, const TapRecord& record) {
    if (!client_ || !client_->welcomed || client_->suspended || (client_->mask & eventMaskBit(record.type)) == 0) return;
    const wire::TapEvent message = tapEventFor(record, device, ++client_->lastSequence, false);
    // Glide frames the client made before it read this one are dropped.
    if (endsGlides(message)) client_->lastEnding = message.sequence;
    // A notice the client cannot take is lost; it never holds anything up.
    send(message);
}

void InputService::passAllHeld() {
    for (const auto& [sequence, held] : held_) backend_.resolveWheel(held.ticket, TapVerdict::pass);
    held_.clear();
}

void InputService::expireHeld(std::uint64_t now) {
    if (held_.empty() || held_.begin()->second.deadline > now) return;
    const auto [sequence, held] = *held_.begin();
    log("no verdict within " + std::to_string(verdictDeadlineNanoseconds / 1'000'000) +
        " ms: the tap is disabled until the client enables it");
    suspend(sequence, held, now);
}

void InputService::suspend(std::uint64_t sequence, const Held& held, std::uint64_t now) {
    passAllHeld();
    if (!client_) return;
    client_->suspended = true;
    client_->suspendedAt = now;
    wire::TapDisabled notice;
    notice.heldSequence = sequence;
    notice.sequence = ++client_->lastSequence;
    client_->lastEnding = notice.sequence;
    notice.device = held.device;
    notice.verticalUnits = held.verticalUnits;
    notice.horizontalUnits = held.horizontalUnits;
    send(notice);
    statusSent_ = false;
}

wire::Status InputService::currentStatus() {
    wire::Status status;
    if (tap_) {
        for (const TakenDevice& device : backend_.takenDevices()) {
            ++status.wheelMice;
            status.takenMice += device.grabbed && !device.cloneNode.empty() ? 1 : 0;
            status.busyMice += device.busy ? 1 : 0;
            status.unreadableMice += device.readable ? 0 : 1;
        }
        status.keyboards = static_cast<std::uint32_t>(backend_.modifierKeyboards().size());
        status.watchedPointers = static_cast<std::uint32_t>(backend_.watchedPointers());
    } else {
        for (const InputDeviceReport& device : setup_.devices) {
            if (device.role != DeviceRole::wheelPointer) continue;
            ++status.wheelMice;
            status.unreadableMice += device.readable ? 0 : 1;
        }
    }
    status.uinputWritable = tap_ ? uinputWritable_ : setup_.uinputWritable;
    status.sessionActive = sessionActive();
    // Without uinput nothing is taken over: the tap is not on in any sense a user knows.
    status.tapEnabled = tapOn_ && client_ && !client_->suspended && status.uinputWritable;
    return status;
}

void InputService::sendStatusIfChanged() {
    if (!client_ || !client_->welcomed) return;
    const wire::Status status = currentStatus();
    if (statusSent_ && status == sentStatus_) return;
    if (send(status)) {
        sentStatus_ = status;
        statusSent_ = true;
    }
}

} // namespace rovelin
