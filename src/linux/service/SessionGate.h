#pragma once

// Who the input service may serve: the user who owns the active session of a
// seat. The service asks through this seam; sd-login answers in the service
// and the app, a hand-set seat in tests and in the VM (which has no logind).

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rovelin {

class SessionGate {
public:
    virtual ~SessionGate() = default;
    // The seat whose active session `uid` owns now (seat0 first where it
    // owns several); nothing when none. An empty name: a machine without
    // seats, where every device is everyone's.
    virtual std::optional<std::string> activeSeat(uid_t uid) = 0;
    bool activeOwner(uid_t uid) { return activeSeat(uid).has_value(); }
    // Readable when the answer may have changed; -1 when it never changes.
    virtual int fd() const = 0;
    // fd() was readable: takes the notice.
    virtual void flush() = 0;
};

// Every user owns an active session, always: for programs without seats.
class OpenSessionGate final : public SessionGate {
public:
    std::optional<std::string> activeSeat(uid_t) override { return std::string(); }
    int fd() const override { return -1; }
    void flush() override {}
};

// Seats whose active owners are set by hand, from any thread; the service
// hears of each change through an eventfd.
class ManualSessionGate final : public SessionGate {
public:
    // seat0's owner and whether that session is active.
    ManualSessionGate(uid_t owner, bool active);
    ~ManualSessionGate() override;
    ManualSessionGate(const ManualSessionGate&) = delete;
    ManualSessionGate& operator=(const ManualSessionGate&) = delete;

    void set(uid_t owner, bool active) { setSeat("seat0", owner, active); }
    void setSeat(const std::string& seat, uid_t owner, bool active);

    std::optional<std::string> activeSeat(uid_t uid) override;
    int fd() const override { return fd_; }
    void flush() override;

private:
    struct Seat {
        uid_t owner = 0;
        bool active = false;
    };
    std::mutex mutex_;
    std::map<std::string, Seat> seats_; // seat0 sorts first
    int fd_ = -1;
};

} // namespace rovelin
