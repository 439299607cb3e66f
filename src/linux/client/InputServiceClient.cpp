/*
 * Connects to the input service over a Unix socket and stands between its messages and the
 * engine's tap client. A connection begins with startHandshake(), which sends the hello;
 * dispatch() then reads the answer and, once welcomed, passes every further message to handle().
 * Wheel and other tap events go through deliver() to the client, whose verdict travels back, and a
 * dropped event names the mouse that later post() frames are for. A broken connection ends in
 * lose(), from which only reconnect() starts again. The callbacks run inside dispatch() or
 * setModifierFlags() and may change the tap, so state is tested again after them.
 */
#include "InputServiceClient.h"

#include "DeviceAccessReport.h"
#include "LibinputDetection.h"
#include "MonotonicNanoseconds.h"
#include "TapEventConversion.h"
#include "WireSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace rovelin {

namespace {

// Clamps in 64 bits before narrowing, so a huge delta saturates instead of wrapping: with a limit
// of 100, 250 gives 100 and -250 gives -100.
std::int32_t clampTo(std::int64_t value, std::int32_t limit) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -limit, limit));
}

} // namespace

// The handle the engine owns; the client keeps only a raw pointer to it. Either side may go first:
// invalidate() tells the client to forget the tap, detach() tells the tap to forget the client.
// With owner_ null, every call does nothing or answers false.
class InputServiceClient::Tap final : public EventTap {
public:
    explicit Tap(InputServiceClient* owner) : owner_(owner) {}
    ~Tap() override { invalidate(); }
    bool attach() override { return owner_ && owner_->state_ == State::connected; }
    void setEnabled(bool enabled) override {
        if (owner_) owner_->setTapEnabled(this, enabled);
    }
    bool isEnabled() const override { return owner_ && owner_->tapEnabled(this); }
    void invalidate() override {
        if (!owner_) return;
        InputServiceClient* owner = owner_;
        // Cleared before the call, so the destructor's invalidate() after an explicit one returns
        // at once.
        owner_ = nullptr;
        owner->invalidateTap(this);
    }
    void detach() { owner_ = nullptr; }

private:
    InputServiceClient* owner_;
};

InputServiceClient::InputServiceClient(int fd, InputClientOptions options) : fd_(fd), options_(std::move(options)) {
    // Settled once per client and repeated in the hello of each reconnect. The environment and the
    // installed library are looked at only when the option is unset.
    frontLoading_ = options_.frontLoading ? *options_.frontLoading : sessionFrontLoading().on;
}

InputServiceClient::~InputServiceClient() {
    // The engine may still hold the tap, so it is detached first and cannot call into a destroyed
    // client later. invalidateTap() comes before the close because it may still have to send the
    // disabling message.
    if (tap_) {
        tap_->detach();
        invalidateTap(tap_);
    }
    if (fd_ >= 0) ::close(fd_);
}

// Never null: when the attempt fails the client is returned all the same, with state() and
// problem() telling why.
std::unique_ptr<InputServiceClient> InputServiceClient::connect(const std::string& path, InputClientOptions options) {
    std::unique_ptr<InputServiceClient> client(new InputServiceClient(-1, std::move(options)));
    client->reconnect(path);
    return client;
}

bool InputServiceClient::reconnect(const std::string& path) {
    if (state_ == State::connected || state_ == State::connecting) return true;
    if (fd_ >= 0) ::close(fd_);
    // Never blocks: a service that stopped accepting must not hold this thread.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    fd_ = fd;
    refusal_.reset();
    queueFull_ = false;
    // A tap of the old connection starts over disabled: the engine's health
    // check sees it and smoothing is enabled again by the user or the app.
    enabled_ = false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which the copy below includes: with Linux's
    // 108 bytes, the longest path that passes has 107 characters.
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        lose("cannot make a socket for " + path);
        // lose() has just set the state to lost, so the more exact state must be written after it.
        state_ = State::unreachable;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int result = -1;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Kept at once, since building the message and closing the socket may both change errno.
        const int error = errno;
        if (error == ENOENT || error == ECONNREFUSED) {
            lose("the input service is not running (nothing listens at " + path + ")");
        } else if (error == EAGAIN || error == EINPROGRESS) {
            // A non-blocking connect on a Unix socket reports a full backlog this way. It is told
            // apart from a missing service because trying again later can help.
            queueFull_ = true;
            lose("the input service takes no connection now (its queue at " + path + " is full)");
        } else {
            lose("cannot reach the input service at " + path + ": " + std::strerror(error));
        }
        state_ = State::unreachable;
        return false;
    }
    // A Unix socket's connect is complete when it returns 0, so the hello can follow directly.
    startHandshake();
    return true;
}

std::unique_ptr<InputServiceClient> InputServiceClient::adopt(int fd, InputClientOptions options) {
    std::unique_ptr<InputServiceClient> client(new InputServiceClient(fd, std::move(options)));
    // A negative descriptor still gives a client, in state lost, so callers need no null check.
    if (fd < 0) client->lose("no connection to the input service");
    else client->startHandshake();
    return client;
}

// Resets what belongs to a single connection: the deadline, the sequence number last read, and the
// notes on frames and verdicts. Numbers from an earlier connection would mean nothing to the
// service that answers now.
void InputServiceClient::startHandshake() {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    state_ = State::connecting;
    problem_.clear();
    statusHeard_ = false;
    // Widened before multiplying: 1000 ms becomes 1,000,000,000 ns, while a 32-bit product would
    // wrap from 4295 ms on.
    handshakeDeadline_ =
        monotonicNanoseconds() + static_cast<std::uint64_t>(options_.handshakeMilliseconds) * 1'000'000u;
    // A service that refuses at once may have closed already: its refusal is
    // still there to read, so a failed send says nothing yet.
    lastRead_ = 0;
    posted_ = false;
    verdictLost_ = false;
    const wire::Bytes hello = wire::encode(wire::ClientMessage{wire::Hello{wire::protocolVersion, frontLoading_}});
    (void)!::send(fd_, hello.data(), hello.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::optional<std::uint64_t> InputServiceClient::handshakeDeadline() const {
    if (state_ != State::connecting) return std::nullopt;
    return handshakeDeadline_;
}

void InputServiceClient::checkHandshake(std::uint64_t nowNanoseconds) {
    // The state is tested too, so a timer that fires after the welcome does no harm.
    if (state_ == State::connecting && nowNanoseconds >= handshakeDeadline_) lose("the input service does not answer");
}

// Goes on past the welcome until the first status is in. If only the status is late, the result is
// still true, so callers that need it must ask statusHeard().
bool InputServiceClient::waitForHandshake(int milliseconds) {
    const std::uint64_t deadline = monotonicNanoseconds() + static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
    while (fd_ >= 0 && (state_ == State::connecting || (state_ == State::connected && !statusHeard_))) {
        const std::uint64_t now = monotonicNanoseconds();
        if (now >= deadline) break;
        pollfd p{fd_, POLLIN, 0};
        // Rounded up by one: with 0.4 ms left the division gives 0, and poll would return at once
        // and spin until the deadline.
        if (::poll(&p, 1, static_cast<int>((deadline - now) / 1'000'000u) + 1) > 0) dispatch();
    }
    if (state_ == State::connecting && monotonicNanoseconds() >= deadline) lose("the input service does not answer");
    return state_ == State::connected;
}

// Each message is one packet, sent whole or not at all. True means the socket took it, not that
// the service read it. A vanished peer ends in lose(), so the state may have changed when this
// returns false.
bool InputServiceClient::send(const wire::ClientMessage& message) {
    if (fd_ < 0) return false;
    const wire::Bytes bytes = wire::encode(message);
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; otherwise SIGPIPE could end the
        // process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            lose("the input service went away");
            return false;
        }
        if (n == static_cast<ssize_t>(bytes.size())) return true;
        // The socket is full (the service is behind or stuck): never waited
        // for, but counted, for --check and the tests.
        ++unsentMessages_;
        return false;
    }
}

// Leaves the tap registered: tapEnabled() turns false through the state alone. Callers that mean
// unreachable or refused set that state afterwards.
void InputServiceClient::lose(const std::string& why) {
    if (fd_ >= 0) ::close(fd_);
    // Also what ends the loop in dispatch() when a handler loses the connection.
    fd_ = -1;
    state_ = State::lost;
    problem_ = why;
    glideDevice_ = 0;
}

void InputServiceClient::dispatch() {
    ++dispatching_;
    // The bound keeps a busy service from holding the thread; what is left stays in the socket for
    // the next call.
    for (int i = 0; i < 256 && fd_ >= 0; ++i) {
        const wire::Received<wire::ServiceMessage> received = wire::receiveServiceMessage(fd_);
        if (received.outcome == wire::ReadOutcome::nothing) break;
        if (received.outcome == wire::ReadOutcome::failed) {
            lose(std::string("reading from the input service: ") + std::strerror(received.error));
            break;
        }
        if (received.outcome == wire::ReadOutcome::closed) {
            lose("the input service went away");
            break;
        }
        if (received.outcome == wire::ReadOutcome::faulty) {
            // The argument is evaluated before lose() changes the state, so the handshake can
            // still be told from later trouble.
            lose(state_ == State::connecting
                     ? std::string("the input service answered in a way this Rovelin does not understand (") +
                           wire::faultName(received.fault) + ")"
                     : std::string("the input service sent a message this Rovelin does not understand"));
            break;
        }
        const wire::ServiceMessage& message = *received.message;
        if (state_ == State::connecting) {
            // Only a welcome or a refusal may come first.
            if (std::holds_alternative<wire::Welcome>(message)) {
                // The welcome is used up here; a second one reaches handle() and counts as out of
                // turn.
                state_ = State::connected;
                continue;
            }
            if (!std::holds_alternative<wire::Refusal>(message)) {
                lose("the input service spoke out of turn");
                break;
            }
        }
        handle(message);
    }
    --dispatching_;
}

void InputServiceClient::handle(const wire::ServiceMessage& message) {
    if (const auto* event = std::get_if<wire::TapEvent>(&message)) {
        // Set before delivery, so frames the client posts from its callback carry this event's
        // number.
        lastRead_ = event->sequence;
        deliver(*event);
    } else if (const auto* status = std::get_if<wire::Status>(&message)) {
        status_ = *status;
        statusHeard_ = true;
    } else if (const auto* notice = std::get_if<wire::TapDisabled>(&message)) {
        // The engine cancels its glide on hearing it (and says so).
        lastRead_ = notice->sequence;
        // enabled_ stays true beside it; setTapEnabled() relies on the pair to let a repeated
        // enable through.
        disabled_ = true;
        // The notice settles the verdict that did not go out, so post() may send frames again.
        verdictLost_ = false;
        if (tap_ && client_) {
            ScrollEvent disabled(EventType::tapDisabledByTimeout);
            disabled.setTimestamp(monotonicNanoseconds());
            client_->handleTapEvent(EventType::tapDisabledByTimeout, disabled);
        }
    } else if (const auto* refusal = std::get_if<wire::Refusal>(&message)) {
        const std::string text = wire::refusalText(*refusal);
        lose("the input service refused this user: " + text);
        state_ = State::refused;
        refusal_ = refusal->reason;
    } else {
        lose("the input service spoke out of turn");
    }
}

ScrollEvent InputServiceClient::eventFor(const wire::TapEvent& message) {
    // A modifier change needs the pointer only where it can be read cheaply.
    const bool located = message.type != EventType::flagsChanged || options_.pointerLocation;
    return scrollEventFor(message, located ? pointerLocation().value_or(Point{}) : Point{});
}

// Every held event that comes this far is answered, even an unwanted one, which is let pass;
// otherwise the service would wait until its deadline. Events already under way can arrive after
// the tap was disabled, hence the full test here.
void InputServiceClient::deliver(const wire::TapEvent& message) {
    const bool wanted = tap_ && client_ && enabled_ && !disabled_ && (mask_ & eventMaskBit(message.type)) != 0;
    // The session's own modifier flags stand in for the service's.
    const bool ownFlags = externalFlags_.has_value() || options_.readModifierFlags != nullptr;
    if (!wanted || (message.type == EventType::flagsChanged && ownFlags)) {
        if (message.held) send(wire::Verdict{message.sequence, false});
        return;
    }
    ScrollEvent event = eventFor(message);
    if (options_.readModifierFlags) {
        // Changes seen here first still reach the tap as a flags change.
        const EventFlags flags = options_.readModifierFlags();
        if (!externalFlags_ || *externalFlags_ != flags) setModifierFlags(flags);
        // The flags callback may have invalidated the tap, and client_ with it. The held event
        // still needs its answer.
        if (!tap_ || !client_) {
            if (message.held) send(wire::Verdict{message.sequence, false});
            return;
        }
    }
    if (externalFlags_) event.setFlags(*externalFlags_);
    const TapVerdict verdict = client_->handleTapEvent(message.type, event);
    if (!message.held) return;
    const bool dropped = verdict == TapVerdict::drop;
    if (!send(wire::Verdict{message.sequence, dropped})) {
        // The service passes the notch at its deadline and says so; the
        // engine's glide of it must not come on top: no frames until then.
        if (dropped) verdictLost_ = true;
        return;
    }
    // The engine's frames go to the clone of the mouse it took the wheel of.
    if (dropped) glideDevice_ = message.device;
}

bool InputServiceClient::isTrusted() {
    if (state_ != State::connected) return false;
    if (!inProcess_) return true;
    // Guarded because the result is unsigned: 3 mice with 1 unreadable give 2, but 1 with 2 would
    // wrap to a huge count instead of 0.
    const std::size_t readable = status_.wheelMice > status_.unreadableMice ? status_.wheelMice - status_.unreadableMice : 0;
    return inputCanBeTakenOver(status_.uinputWritable, status_.wheelMice, readable);
}

bool InputServiceClient::canPostEvents() { return state_ == State::connected && (!inProcess_ || status_.uinputWritable); }

// One tap at a time, and only while connected; otherwise null. The tap starts disabled, and
// `client` must stay alive until the tap is invalidated.
std::unique_ptr<EventTap> InputServiceClient::createTap(std::uint64_t eventMask, TapClient* client) {
    if (tap_ || state_ != State::connected) return nullptr;
    auto tap = std::make_unique<Tap>(this);
    tap_ = tap.get();
    client_ = client;
    mask_ = eventMask & wire::allowedTapMask;
    enabled_ = false;
    disabled_ = false;
    return tap;
}

void InputServiceClient::setTapEnabled(const Tap* tap, bool enabled) {
    if (tap != tap_) return;
    // Repeating the current setting sends nothing, except an enable after the service's timeout,
    // which must go out again.
    if (enabled == enabled_ && !(enabled && disabled_)) return;
    enabled_ = enabled;
    disabled_ = false;
    send(wire::TapControl{enabled, mask_});
}

bool InputServiceClient::tapEnabled(const Tap* tap) const {
    return tap == tap_ && enabled_ && !disabled_ && state_ == State::connected;
}

void InputServiceClient::invalidateTap(const Tap* tap) {
    if (tap != tap_) return;
    if (enabled_) send(wire::TapControl{false, mask_});
    tap_ = nullptr;
    client_ = nullptr;
    enabled_ = false;
    disabled_ = false;
}

void InputServiceClient::post(const ScrollEvent& event) {
    if (glideDevice_ == 0 || verdictLost_ || state_ != State::connected) return;
    wire::GlideFrame frame;
    frame.device = glideDevice_;
    frame.verticalPixels = clampTo(event.integerValue(EventField::scrollWheelPointDeltaAxis1), wire::maxFramePixels);
    // Our events count the horizontal wheel positive to the left, the wire to the right.
    frame.horizontalPixels = clampTo(-event.integerValue(EventField::scrollWheelPointDeltaAxis2), wire::maxFramePixels);
    // Nothing to move, so no message, and posted_ stays as it was.
    if (frame.verticalPixels == 0 && frame.horizontalPixels == 0) return;
    // What the client had read when the engine made the frame: a click the
    // service told of after that makes the frame stale there.
    frame.lastRead = lastRead_;
    // send() must stand first: the other way round, the first frame sent would short-circuit all
    // later ones. A failed send keeps an earlier true.
    posted_ = send(frame) || posted_;
}

// Sends one message per run of frames, and none when no frame went out.
void InputServiceClient::glideEnded() {
    if (!posted_ || state_ != State::connected) return;
    posted_ = false;
    send(wire::GlideEnded{});
}

std::optional<Point> InputServiceClient::pointerLocation() {
    if (options_.pointerLocation) return options_.pointerLocation();
    return std::nullopt;
}

// Stores the flags even without a tap, so later events carry them, but calls the client only on a
// change. From the first call on, deliver() ignores the service's own flag changes.
void InputServiceClient::setModifierFlags(EventFlags flags) {
    const bool changed = !externalFlags_ || *externalFlags_ != flags;
    externalFlags_ = flags;
    if (!changed || !tap_ || !client_ || !enabled_ || disabled_ ||
        (mask_ & eventMaskBit(EventType::flagsChanged)) == 0) {
        return;
    }
    ScrollEvent event(EventType::flagsChanged, pointerLocation().value_or(Point{}), flags);
    event.setTimestamp(monotonicNanoseconds());
    client_->handleTapEvent(EventType::flagsChanged, event);
}

void InputServiceClient::requestStatus() { send(wire::StatusRequest{}); }

} // namespace rovelin
