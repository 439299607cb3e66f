#pragma once

// The input service's core: owns the devices (through LinuxInputBackend) and
// serves exactly one client over a connected SOCK_SEQPACKET socket with the
// wire protocol of InputProtocol.h. Motion, buttons and everything but the
// wheel go to the clones at once, never waiting for the client; wheel events
// wait for the client's verdict up to verdictDeadlineNanoseconds, then pass.
//
// Qt-free, single-threaded: everything happens inside run() / runOnce() on
// the thread that calls them; only stop() may be called from elsewhere (and
// from a signal handler). `rovelin-inputd` runs it as a system service; the
// app runs it on a thread of its own where no service is installed.

#include "Admission.h"
#include "InputProtocol.h"
#include "LinuxInputBackend.h"
#include "LogLimiter.h"
#include "ReadBudget.h"
#include "SessionGate.h"
#include "StatusCache.h"
#include "TapNotices.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace rovelin {

class InputService final : private HoldingClient {
public:
    // Past this a held wheel event passes untouched and the client hears
    // that the tap was disabled by timeout.
    static constexpr std::uint64_t verdictDeadlineNanoseconds = 100'000'000;
    // A client silent this long after a timeout has stopped answering for
    // good: every grab and clone is released until it speaks again.
    static constexpr std::uint64_t stalledReleaseNanoseconds = 2'000'000'000;
    // How often mice held by another program are tried again.
    static constexpr std::uint64_t busyRetryNanoseconds = 1'000'000'000;

    // `gate` outlives the service.
    InputService(LinuxInputOptions input, SessionGate& gate);
    ~InputService();
    InputService(const InputService&) = delete;
    InputService& operator=(const InputService&) = delete;

    // Clients connect here (a listening SOCK_SEQPACKET socket; the service
    // owns it from now on). Each must say hello within a second; it is served
    // only when its peer uid owns the active session of a seat, and only that
    // seat's devices are taken for it; one whose session went inactive gives
    // way to the next active owner. A status query is answered and closed.
    bool listenOn(int fd);
    // One connected client (a socketpair end the service owns from now on).
    // `owner` stands in for its peer uid, which a socketpair always passes.
    bool adoptClient(int fd, uid_t owner);

    // Serves until stop(); 0 then, 1 when the loop cannot run.
    int run();
    // One turn: waits up to `milliseconds` for something to do, does it.
    void runOnce(int milliseconds);
    // Ends run() soon, from any thread or a signal handler.
    void stop() noexcept;

    // For tests and logs.
    bool hasClient() const { return client_.has_value(); }
    bool engaged() const { return backend_.attached(); }
    std::vector<TakenDevice> takenDevices() const { return backend_.takenDevices(); }
    const wire::Status& lastStatus() const { return sentStatus_; }
    std::size_t waitingConnections() const { return pending_.waiting().size(); }
    // Where log lines go (stderr by default, without the program's name
    // where journald records them).
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    // The monotonic clock in nanoseconds (tests set a virtual one).
    void setClock(std::function<std::uint64_t()> clock) { clock_ = std::move(clock); }
    // Whose seat's devices the client is served (empty: every seat's); none without a client.
    std::optional<std::string> servedSeat() const {
        return client_ ? std::optional<std::string>(client_->seat) : std::nullopt;
    }

private:
    struct Held {
        std::uint64_t deadline = 0; // nanoseconds, monotonic
        std::uint64_t ticket = 0;   // the backend's
        std::uint64_t device = 0;
        std::int32_t verticalUnits = 0;
        std::int32_t horizontalUnits = 0;
    };
    struct Client {
        int fd = -1;
        uid_t uid = 0;
        bool welcomed = false;
        bool tapEnabled = false;       // what it asked for
        std::uint64_t mask = 0;
        bool suspended = false;        // a verdict came too late: nothing delivered until it enables again
        bool stalled = false;          // silent for good after that: everything released
        std::uint64_t suspendedAt = 0;
        std::uint64_t lastSequence = 0; // the number of the last tap event or notice sent to it
        std::uint64_t lastEnding = 0;   // the last of them that ends glides
        std::set<std::uint64_t> devices; // mice it was told of: the only ones it may post to
        bool statusAsked = false;
        std::string seat;              // whose devices it is served; empty: every seat's
        ReadBudget budget;
    };

    // HoldingClient
    void wheelHeld(std::uint64_t ticket, std::uint64_t device, const TapRecord& record) override;
    void noticed(std::uint64_t device, const TapRecord& record) override;
    bool glideFrame(const wire::GlideFrame& frame);

    void acceptClient();
    void readPending(int fd);
    void admitPending(const PendingConnection& pending, const wire::ClientMessage& message);
    void closePending(const PendingConnection& pending);
    void expirePending(std::uint64_t now);
    void readClient();
    bool handle(const wire::ClientMessage& message);
    bool send(const wire::ServiceMessage& message);
    void refuse(int fd, wire::RefusalReason reason, const std::string& text);
    static void closeRefused(int fd);
    void dropClient(const std::string& why);

    // Takes the devices over when the client wants the tap, its session is
    // active and it answers; releases them otherwise.
    void reconsider();
    void engage();
    void disengage();
    bool sessionActive();

    void expireHeld(std::uint64_t now);
    void passAllHeld();
    void suspend(std::uint64_t sequence, const Held& held, std::uint64_t now);
    void sendStatusIfChanged();
    wire::Status currentStatus();
    int nextTimeoutMilliseconds() const;
    bool timersPending() const;
    void log(const std::string& line) { log(std::string(), line); }
    // Said once per `topic` until its text changes or something changes.
    void log(const std::string& topic, const std::string& line);
    void refreshSetup(std::uint64_t now);

    LinuxInputBackend backend_;
    SessionGate& gate_;
    int wake_ = -1;   // eventfd: stop()
    int listen_ = -1;
    std::optional<Client> client_;
    PendingConnections pending_;
    LogLimiter limiter_;
    StatusCache statusCache_;
    bool uinputWritable_ = false; // as last found at take-over
    bool tapOn_ = false; // the backend is enabled (grabs held)
    std::map<std::uint64_t, Held> held_; // by the number the client knows it by
    std::uint64_t nextBusyRetry_ = 0;
    std::uint64_t nextStatusCheck_ = 0;
    bool statusPending_ = false;
    std::uint64_t seenChanges_ = 0;
    bool active_ = false; // the client's session, as the gate last said
    InputSetup setup_;             // devices as found, refreshed while disengaged
    wire::Status sentStatus_;
    bool statusSent_ = false;
    bool stopping_ = false;
    std::function<std::uint64_t()> clock_;
    std::uint64_t now() const { return clock_(); }
    std::function<void(const std::string&)> log_;
};

} // namespace rovelin
