#pragma once

// The decisions for a mouse taken over, apart from its reading and writing:
// fed plain reports, key states and times, they say what goes to the clone
// at once, what is held for the client's verdict, what the client is told,
// and when to grab.

#include "EvdevReport.h"

#include <cstdint>
#include <span>
#include <vector>

namespace rovelin {

// Whether a report asks anything of the client: a wheel code or a button
// going down. Everything else goes straight on.
bool reportIsTapped(std::span<const EvdevInput> report);

struct ReportActions {
    EvdevReport toClone;         // at once, before anyone is told
    EvdevReport heldWheel;       // the wheel codes held for a verdict; empty: none held
    std::vector<TapRecord> told; // what the client hears, in the order of the report
    bool observed = false;       // toClone carries a passed wheel the poster must know of
};

// A tapped report of a grabbed mouse, read at `nanoseconds` with the
// modifiers `flags`. `listening`: a client hears it; else it all goes on.
ReportActions actionsForReport(std::span<const EvdevInput> report, bool listening, EventFlags flags,
                               std::uint64_t nanoseconds, WheelResolution wheels);

// After events were lost: what brings the clone to what the device holds
// now (the kernel's record), and whether a mouse waiting for its buttons to
// go up may be grabbed now.
struct LossRecovery {
    EvdevReport toClone;
    bool tryGrab = false;
};
LossRecovery recoverFromLoss(bool grabbed, bool waitingForRelease, const HeldKeys& clone, const HeldKeys& device);

// A mouse not grabbed because a button was held: grabbed once all are up.
inline bool mayGrab(bool waitingForRelease, const HeldKeys& device) { return waitingForRelease && device.none(); }

} // namespace rovelin
