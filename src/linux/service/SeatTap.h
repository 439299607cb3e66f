#pragma once

// One seat's hold on its backend: attached (its devices known, hot-plug
// watched) and enabled (its mice grabbed and cloned). The only place a seat
// touches the backend's tap.

#include "InputProtocol.h"
#include "LinuxInputBackend.h"

#include <memory>

namespace rovelin {

class SeatTap {
public:
    // Every event is held or told to `holder`: the tap needs no client of its own.
    SeatTap(LinuxInputBackend& backend, HoldingClient& holder) : backend_(backend) { backend_.setHoldingClient(&holder); }

    bool attach() {
        if (tap_) return true;
        tap_ = backend_.createTap(wire::allowedTapMask, nullptr);
        if (!tap_ || !tap_->attach()) tap_.reset();
        return tap_ != nullptr;
    }
    void setEnabled(bool on) {
        if (!tap_ || on == enabled_) return;
        tap_->setEnabled(on);
        enabled_ = on;
    }
    // Every grab and every clone goes with it; input flows untouched.
    void detach() {
        tap_.reset();
        enabled_ = false;
    }
    bool attached() const { return tap_ != nullptr; }
    bool enabled() const { return enabled_; }

private:
    LinuxInputBackend& backend_;
    std::unique_ptr<EventTap> tap_;
    bool enabled_ = false;
};

} // namespace rovelin
