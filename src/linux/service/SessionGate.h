#pragma once

// Who the input service may serve: the user who owns the active session of a
// seat. The service asks through this seam; sd-login answers in the service
// and the app, a hand-set seat in tests and in the VM (which has no logind).

#include <sys/types.h>

#include <atomic>

namespace rovelin {

class SessionGate {
public:
    virtual ~SessionGate() = default;
    // Does `uid` own the active session of a seat now?
    virtual bool activeOwner(uid_t uid) = 0;
    // Readable when the answer may have changed; -1 when it never changes.
    virtual int fd() const = 0;
    // fd() was readable: takes the notice.
    virtual void flush() = 0;
};

// Every user owns an active session, always: for programs without seats.
class OpenSessionGate final : public SessionGate {
public:
    bool activeOwner(uid_t) override { return true; }
    int fd() const override { return -1; }
    void flush() override {}
};

// One seat whose owner and activity are set by hand, from any thread; the
// service hears of each change through an eventfd.
class ManualSessionGate final : public SessionGate {
public:
    ManualSessionGate(uid_t owner, bool active);
    ~ManualSessionGate() override;
    ManualSessionGate(const ManualSessionGate&) = delete;
    ManualSessionGate& operator=(const ManualSessionGate&) = delete;

    void set(uid_t owner, bool active);

    bool activeOwner(uid_t uid) override;
    int fd() const override { return fd_; }
    void flush() override;

private:
    std::atomic<uid_t> owner_;
    std::atomic<bool> active_;
    int fd_ = -1;
};

} // namespace rovelin
