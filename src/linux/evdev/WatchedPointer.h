#pragma once

// Pointers that are watched, never grabbed: touchpads, pointing sticks, mice
// without a mouse wheel (or with a touch surface for one). Their clicks and
// scrolls end a glide, so the service reports them; they reach the session
// untouched. Pure: the service reads the
// device and hands its reports here.

#include "EvdevReport.h"
#include "DeviceRoles.h"

#include <optional>
#include <vector>

namespace rovelin {

// A pointing device that is not taken over (see classifyDevice); never one
// of our clones, a touchscreen or a tablet.
bool isWatchedPointer(const DeviceCapabilities& capabilities);

// What a watched report tells the tap: button presses, and a continuous
// scroll while two fingers move or its wheel turns.
struct WatchedNotice {
    EventType type = EventType::leftMouseDown;
    bool continuousScroll = false; // type scrollWheel, field 88 = 1
};

class WatchedPointerReader {
public:
    // One report (without its SYN_REPORT).
    std::vector<WatchedNotice> apply(std::span<const EvdevInput> report);
    // After lost events: nothing is known of the fingers until they say so again.
    void reset() { twoFingers_ = false; }

private:
    bool twoFingers_ = false;
};

} // namespace rovelin
