#pragma once

// One seat the input service serves: its client (the socket, what it asked
// for, the numbers it was told), its own backend whose devices are that
// seat's alone, and the wheel events held for the client's verdict. The
// service owns one per served seat; nothing here knows of another seat.
//
// Single-threaded, on the service's loop. A served seat whose client was dropped has
// released every device already; the service then destroys it.

#include "InputProtocol.h"
#include "LinuxInputBackend.h"
#include "SeatDevices.h"
#include "ReadBudget.h"
#include "SeatSurvey.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace rovelin {

// What a served seat borrows from its service; outlives it.
struct SeatContext {
    SeatSurvey& survey;
    const std::function<std::uint64_t()>& clock; // monotonic nanoseconds
    // A line on a topic, said once until it changes (LogLimiter).
    std::function<void(const std::string& topic, const std::string& line)> log;
};

class ServedSeat final : private HoldingClient {
public:
    // Past this a held wheel event passes untouched and the client hears
    // that the tap was disabled by timeout.
    static constexpr std::uint64_t verdictDeadlineNanoseconds = 100'000'000;
    // A client silent this long after a timeout has stopped answering for
    // good: every grab and clone is released until it speaks again.
    static constexpr std::uint64_t stalledReleaseNanoseconds = 2'000'000'000;
    // How often mice held by another program are tried again.
    static constexpr std::uint64_t busyRetryNanoseconds = 1'000'000'000;
    // How often the status the client sees is compared with the devices' state.
    static constexpr std::uint64_t statusCheckNanoseconds = 250'000'000;

    // The client at `fd` (owned from now on) of `uid`, for `seat` (empty:
    // every seat's devices); `active`: its session is that seat's active one.
    // `options.seat` is replaced by `seat`. Its devices are watched in the
    // service's epoll under `devices.tag`.
    ServedSeat(LinuxInputOptions options, SharedEpoll devices, int fd, uid_t uid, std::string seat, bool active,
               SeatContext context);
    // The same over `devices` (watched under `tag`), which it owns from now on.
    ServedSeat(std::unique_ptr<SeatDevices> devices, std::uint8_t tag, int fd, uid_t uid, std::string seat,
               bool active, SeatContext context);
    // Closes the client; the backend releases every grab and clone.
    ~ServedSeat();
    ServedSeat(const ServedSeat&) = delete;
    ServedSeat& operator=(const ServedSeat&) = delete;

    int clientFd() const { return fd_; }
    std::uint8_t tag() const { return tag_; }
    uid_t uid() const { return uid_; }
    const std::string& seat() const { return seat_; }
    bool active() const { return active_; }
    bool engaged() const { return backend_->attached(); }
    // Its mice are grabbed, or would be as they come.
    bool holding() const { return backend_->enabled(); }
    // Its mice, for tests and logs.
    std::vector<TakenDevice> takenDevices() const { return backend_->takenDevices(); }
    // The client went away or was dropped: every device is released already;
    // its socket is closed with the served seat (after the service stops watching it).
    bool closed() const { return dropped_; }

    // One of its devices is ready (the key of its tag): read it (the
    // backend's HoldingClient calls run in here).
    void readDevices(std::uint64_t key) { backend_->dispatchReady(key); }
    // A few of the client's messages; may drop it.
    void readClient();
    // A message read before the served seat was made (the hello the service admitted it by).
    void handle(const wire::ClientMessage& message);
    // Why, for the log; empty: the client closed its connection (a goodbye).
    void drop(const std::string& why);

    // What the seats' sessions say now: whether its user's session is this
    // seat's active one.
    void setActive(bool active);
    // Its user is active on `seat` now, which no other client is served:
    // follows it there, letting go of this seat's devices first.
    void moveTo(const std::string& seat);

    // Whether this turn must read the clock for this seat: a timer runs or
    // the status may be worth sending (its client spoke, a device came or went).
    bool needsClock();
    // The timers and the status, at `now`.
    void tick(std::uint64_t now);
    // When tick() has work next (maybe past already); nothing: only input wakes it.
    std::optional<std::uint64_t> nextDeadline() const;

    // The status as this seat's client would be told it now.
    wire::Status status();

private:
    // A wheel event waiting for the client's verdict, by the number the client knows it by.
    struct Held {
        std::uint64_t deadline = 0; // nanoseconds, monotonic
        std::uint64_t device = 0;
        EvdevReport wheel;          // its codes, as they came
        std::int32_t verticalUnits = 0;
        std::int32_t horizontalUnits = 0;
    };

    // HoldingClient
    void wheelHeld(std::uint64_t device, const TapRecord& record, const EvdevReport& wheel) override;
    void noticed(std::uint64_t device, const TapRecord& record) override;

    bool handleMessage(const wire::ClientMessage& message);
    bool hello(const wire::Hello& hello);
    bool verdict(const wire::Verdict& verdict);
    bool glideFrame(const wire::GlideFrame& frame);
    bool send(const wire::ServiceMessage& message);

    // Takes the devices over when the client wants the tap, its session is
    // active and it answers; releases them otherwise.
    void reconsider();
    void engage();
    void disengage();
    void refreshSetup();

    void expireHeld(std::uint64_t now);
    void passAllHeld();
    void suspend(std::uint64_t sequence, const Held& held, std::uint64_t now);
    bool timersPending() const;
    wire::Status currentStatus();
    bool statusDue() const { return welcomed_ && (statusPending_ || !statusSent_); }
    void sendStatusIfChanged();

    std::uint64_t now() const { return context_.clock(); }
    void log(const std::string& line) { log(std::string(), line); }
    void log(const std::string& topic, const std::string& line);

    std::unique_ptr<SeatDevices> backend_;
    std::uint8_t tag_ = 0;
    SeatContext context_;
    int fd_ = -1;
    bool dropped_ = false;
    uid_t uid_ = 0;
    std::string seat_;
    bool active_ = false;          // its session, as the gate last said
    bool welcomed_ = false;
    bool tapEnabled_ = false;      // what it asked for
    std::uint64_t mask_ = 0;
    bool suspended_ = false;       // a verdict came too late: nothing delivered until it enables again
    bool stalled_ = false;         // silent for good after that: everything released
    std::uint64_t suspendedAt_ = 0;
    std::uint64_t lastSequence_ = 0; // the number of the last tap event or notice sent
    std::uint64_t lastEnding_ = 0;   // the last of them that ends glides
    std::set<std::uint64_t> devices_; // mice it was told of: the only ones it may post to
    ReadBudget budget_;
    std::map<std::uint64_t, Held> held_; // the one table of held wheels, by sequence
    bool uinputWritable_ = false;  // as last found at take-over
    DeviceAccessReport setup_;             // this seat's devices as found, refreshed while disengaged
    std::uint64_t nextBusyRetry_ = 0;
    std::uint64_t nextStatusCheck_ = 0;
    bool statusPending_ = false;
    std::uint64_t seenChanges_ = 0;
    wire::Status sentStatus_;
    bool statusSent_ = false;
};

// The status of devices no one holds: the wheel mice as found.
wire::Status surveyedStatus(const DeviceAccessReport& setup);

} // namespace rovelin
