#pragma once

// The engine's EventServices over the input service's socket: tap events
// come in as messages and become ScrollEvents here (the only place), with
// our events' signs; verdicts, the engine's glide frames in pixels and the
// end of each glide go out. Posting (WheelPoster) is the service's, beside
// each clone. Qt-free: the app watches fd() on its loop and calls
// dispatch(); tap callbacks run inside dispatch(), on that thread.

#include "InputProtocol.h"

#include <rovelin/Platform.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace rovelin {

struct InputClientOptions {
    // Where the pointer is, read when an event needs it (never per motion).
    std::function<std::optional<Point>()> pointerLocation;
    // Modifier flags from the session (the X server), read with each wheel
    // event and press; unset: the service's flags (its keyboards).
    std::function<EventFlags()> readModifierFlags;
    // How long connecting waits for the service's welcome, in milliseconds
    // (the loop's timer calls checkHandshake(); nothing here waits).
    int handshakeMilliseconds = 1000;
    // Front-loading of glide starts for libinput (see WheelPoster), told to
    // the service with the hello; unset: decided for the session
    // (ROVELIN_FRONT_LOADING, the libinput installed).
    std::optional<bool> frontLoading;
};

class InputServiceClient final : public EventServices {
public:
    enum class State {
        connecting, // hello sent, no answer yet: dispatch() and checkHandshake() finish it
        connected, // welcomed
        unreachable, // nothing listens at the socket
        refused,   // the service said no: refusal() says why
        lost,      // the connection broke, or the service sent nonsense
    };

    // Starts connecting to the service listening at `path` and says hello,
    // without waiting: a full backlog is "unreachable, try later" (queueFull()).
    static std::unique_ptr<InputServiceClient> connect(const std::string& path, InputClientOptions options);
    // Says hello over a connected socket (a socketpair end), which it owns from now on.
    static std::unique_ptr<InputServiceClient> adopt(int fd, InputClientOptions options);
    ~InputServiceClient() override;
    InputServiceClient(const InputServiceClient&) = delete;
    InputServiceClient& operator=(const InputServiceClient&) = delete;

    State state() const { return state_; }
    // Unreachable because the service's backlog was full: it listens, and
    // others' connections crowd it.
    bool queueFull() const { return queueFull_; }
    // Why not connected, in words a user can act on; empty when connected.
    const std::string& problem() const { return problem_; }
    // The service's reason, when it refused.
    std::optional<wire::RefusalReason> refusal() const { return refusal_; }
    // The service's latest account of the devices.
    const wire::Status& status() const { return status_; }
    // A status came since the welcome: what the in-process service's trust rests on.
    bool statusHeard() const { return statusHeard_; }

    // Messages the service's full socket did not take, since this client was
    // made (never waited for: a verdict lost so falls back to the service's
    // deadline, where the notch passes).
    std::uint64_t unsentMessages() const { return unsentMessages_; }

    // -1 once the connection is gone.
    int fd() const { return fd_; }
    // Reads whatever the service sent, without blocking.
    void dispatch();
    // While connecting: when the service must have answered (monotonic nanoseconds).
    std::optional<std::uint64_t> handshakeDeadline() const;
    // Gives up on a handshake past its deadline.
    void checkHandshake(std::uint64_t nowNanoseconds);
    // Blocks up to `milliseconds` until welcomed with a status, or refused:
    // only for tests and programs with nothing else to do; the app's loop
    // finishes the handshake with dispatch() and checkHandshake().
    bool waitForHandshake(int milliseconds);

    // Connected; `inProcess` adds what the in-process service needs:
    // uinput writable and a wheel mouse that can be taken over.
    bool isTrusted() override;
    bool canPostEvents() override;
    std::unique_ptr<EventTap> createTap(std::uint64_t eventMask, TapClient* client) override;
    void post(const ScrollEvent& event) override;
    void glideEnded() override;
    std::optional<Point> pointerLocation() override;

    // Modifier flags changed in the session: a flags-changed event for the tap.
    void setModifierFlags(EventFlags flags);
    // Trusted asks for a usable mouse too (the service runs in this process).
    void setInProcess(bool inProcess) { inProcess_ = inProcess; }
    // Asks the service for a fresh status (the answer arrives via dispatch()).
    void requestStatus();
    // Starts connecting again to the service at `path` after the connection
    // was lost or refused (a restarted service); the tap's client hears
    // nothing until its tap is enabled again. True while the attempt is
    // under way or welcomed.
    bool reconnect(const std::string& path);

private:
    class Tap;
    InputServiceClient(int fd, InputClientOptions options);
    void startHandshake();
    bool send(const wire::ClientMessage& message);
    void lose(const std::string& why);
    void handle(const wire::ServiceMessage& message);
    void deliver(const wire::TapEvent& message);
    ScrollEvent eventFor(const wire::TapEvent& message);

    // Tap operations.
    void setTapEnabled(const Tap* tap, bool enabled);
    bool tapEnabled(const Tap* tap) const;
    void invalidateTap(const Tap* tap);

    int fd_ = -1;
    InputClientOptions options_;
    State state_ = State::lost;
    bool queueFull_ = false;
    std::string problem_;
    std::optional<wire::RefusalReason> refusal_;
    wire::Status status_;
    bool inProcess_ = false;
    std::uint64_t handshakeDeadline_ = 0;
    bool statusHeard_ = false;

    Tap* tap_ = nullptr;
    TapClient* client_ = nullptr;
    std::uint64_t mask_ = 0;
    bool enabled_ = false;   // asked for by the engine
    bool disabled_ = false;  // disabled by the service (timeout) until enabled again

    std::optional<EventFlags> externalFlags_;
    bool frontLoading_ = true;
    std::uint64_t glideDevice_ = 0; // the mouse whose wheel event the engine took last
    std::uint64_t lastRead_ = 0;    // the number of the last tap event or notice read
    bool posted_ = false;           // frames went out since the last glide ended
    bool verdictLost_ = false;      // a drop did not go out: no frames until the service's timeout notice
    std::uint64_t unsentMessages_ = 0;
    int dispatching_ = 0;
};

} // namespace rovelin
