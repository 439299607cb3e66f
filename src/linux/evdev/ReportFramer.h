#pragma once

// Frames a device's events into reports, as evdev delivers them: the events
// up to a SYN_REPORT are one report. After a SYN_DROPPED the report in
// progress and the rest up to the next SYN_REPORT are lost, and that
// SYN_REPORT says so (the reader asks the kernel for the state it missed).
// Pure: fed plain fields.

#include "EvdevReport.h"

#include <cstdint>

namespace rovelin {

class ReportFramer {
public:
    enum class Frame {
        none,   // the event belongs to a report still in progress
        report, // a whole report: report() until the next feed
        resync, // the end of a loss: whatever the device holds must be asked for
    };

    Frame feed(std::uint16_t type, std::uint16_t code, std::int32_t value);

    // The report just framed; empty after a resync.
    const EvdevReport& report() const { return pending_; }
    // Forgets the report in progress and any loss (the device was drained or released).
    void clear();
    bool losing() const { return dropping_; }

private:
    EvdevReport pending_;
    bool complete_ = false; // pending_ is a framed report: cleared by the next event
    bool dropping_ = false; // after SYN_DROPPED, until the next SYN_REPORT
};

} // namespace rovelin
