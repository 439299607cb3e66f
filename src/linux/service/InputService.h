#pragma once

// The input service's core: serves each seat's client over a connected
// SOCK_SEQPACKET socket with the wire protocol of InputProtocol.h, one
// client per seat at a time, each served on its own (ServedSeat) with a
// backend that holds that seat's devices alone. Motion, buttons and
// everything but the wheel go to the clones at once, never waiting for a
// client; wheel events wait for the client's verdict up to
// ServedSeat::verdictDeadlineNanoseconds, then pass.
//
// Qt-free, single-threaded: everything happens inside run() / runOnce() on
// the thread that calls them; only stop() may be called from elsewhere (and
// from a signal handler). `rovelin-inputd` runs it as a system service; the
// app runs it on a thread of its own where no service is installed.

#include "Admission.h"
#include "InputProtocol.h"
#include "LinuxInputBackend.h"
#include "LogLimiter.h"
#include "RetiredClones.h"
#include "SeatSurvey.h"
#include "ServedSeat.h"
#include "SessionGate.h"
#include "Watchdog.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rovelin {

class InputService final {
public:
    // `gate` outlives the service.
    InputService(LinuxInputOptions input, SessionGate& gate);
    ~InputService();
    InputService(const InputService&) = delete;
    InputService& operator=(const InputService&) = delete;

    // Clients connect here (a listening SOCK_SEQPACKET socket; the service
    // owns it from now on). Each must say hello within a second; it is served
    // only when its peer uid owns the active session of a seat, and only that
    // seat's devices are taken for it; a second client for a served seat is
    // refused, unless the served one's session went inactive: then it gives
    // way. A status query is answered for the asker's seat and closed.
    bool listenOn(int fd);
    // One connected client (a socketpair end the service owns from now on),
    // served for the seat whose active session `owner` owns (seat0 when none,
    // until its session is active there); `owner` stands in for its peer
    // uid, which a socketpair always passes. False when that seat's client is
    // active: `fd` is told so and stays the caller's.
    bool adoptClient(int fd, uid_t owner);

    // Serves until stop(); 0 then, 1 when the loop cannot run.
    int run();
    // One turn: waits up to `milliseconds` for something to do, does it.
    void runOnce(int milliseconds);
    // Ends run() soon, from any thread or a signal handler.
    void stop() noexcept;

    // For tests and logs.
    bool hasClient() const { return !served_.empty(); }
    // The seat of each client, by when it came (empty name: every seat's).
    std::vector<std::string> servedSeats() const;
    // Whether `seat`'s devices are held for its client.
    bool engaged(const std::string& seat) const;
    bool engaged() const;
    // The mice held for every client, seat after seat.
    std::vector<TakenDevice> takenDevices() const;
    std::size_t waitingConnections() const { return pending_.waiting().size(); }
    // Where log lines go (stderr by default, without the program's name
    // where journald records them).
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    // The monotonic clock in nanoseconds (tests set a virtual one).
    void setClock(std::function<std::uint64_t()> clock) { clock_ = std::move(clock); }
    // systemd's watchdog of `timeoutNanoseconds`: `notify` gets what the
    // loop says to it (sd_notify's text), from the loop's own turns only.
    void setWatchdog(std::uint64_t timeoutNanoseconds, std::function<void(const std::string&)> notify);
    // Whether any seat's mice are grabbed (or would be, as they come).
    bool holding() const;

private:
    using ServedSeats = std::map<std::uint64_t, std::unique_ptr<ServedSeat>>; // by when they came

    // Accepted at most this many a turn; the rest wait in the backlog for the next.
    static constexpr int acceptsPerTurn = 64;
    void acceptClients();
    void acceptClient(int fd);
    void readPending(int fd);
    void admitPending(const PendingConnection& pending, const wire::ClientMessage& message);
    void closePending(const PendingConnection& pending);
    void expirePending(std::uint64_t now);
    void sessionsChanged();

    // Who of `facts.peerSeat`'s present clients keeps its place, for a newcomer.
    Admission admitTo(AdmissionFacts facts) const;
    // Drops the clients of `seat` for a newcomer whose session is the active one.
    void giveWay(const std::string& seat, const std::string& who);
    // Tells `fd` (of `who`) that `seat`'s client keeps its place, and says whose it is.
    void refuseBusy(int fd, const std::string& who, const std::string& seat);
    ServedSeat* openServedSeat(int fd, uid_t uid, const std::string& seat, bool active);
    void closeDropped();
    ServedSeat* servedNumbered(std::uint64_t id);
    // The open served seat whose devices are watched under `tag`.
    ServedSeat* servedTagged(std::uint8_t tag);
    const ServedSeat* servedOn(const std::string& seat) const;
    wire::Status statusOf(const std::string& seat);

    int nextTimeoutMilliseconds() const;
    void tellWatchdog(const WatchdogNotice& notice);
    bool watch(int fd, std::uint64_t key);
    void unwatch(int fd);
    std::uint64_t now() const { return clock_(); }
    void log(const std::string& line) { log(std::string(), line); }
    // Said once per `topic` until its text changes or something changes.
    void log(const std::string& topic, const std::string& line);

    // Clones of released mice, removed once their readers had time to read
    // the last reports; outlives every served seat.
    RetiredClones retiredClones_;
    LinuxInputOptions options_; // each served seat's, with its seat
    SessionGate& gate_;
    std::function<std::uint64_t()> clock_;
    std::function<void(const std::string&)> log_;
    LogLimiter limiter_;
    SeatSurvey survey_;
    SeatContext context_;
    int epoll_ = -1;
    int wake_ = -1; // eventfd: stop()
    int listen_ = -1;
    PendingConnections pending_;
    Watchdog watchdog_{0, 0};
    std::function<void(const std::string&)> notify_;
    bool stopping_ = false;
    std::uint64_t nextServed_ = 1;
    ServedSeats served_;
};

} // namespace rovelin
