#pragma once

// The session gate of a real machine: sd-login (libsystemd) says which
// session is active on each seat, and its monitor wakes us when that changes.

#include <SessionGate.h>

#include <memory>

struct sd_login_monitor;

namespace rovelin {

class SdLoginGate final : public SessionGate {
public:
    // Nothing when sd-login cannot be watched (no logind on this machine).
    static std::unique_ptr<SdLoginGate> open();
    ~SdLoginGate() override;
    SdLoginGate(const SdLoginGate&) = delete;
    SdLoginGate& operator=(const SdLoginGate&) = delete;

    // The seat whose active session belongs to `uid`.
    std::optional<std::string> activeSeat(uid_t uid) override;
    int fd() const override;
    void flush() override;

    // Whether `uid` has a session on any seat at all, active or not.
    static bool hasSeatSession(uid_t uid);

private:
    explicit SdLoginGate(sd_login_monitor* monitor) : monitor_(monitor) {}
    sd_login_monitor* monitor_;
};

} // namespace rovelin
