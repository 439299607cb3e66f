/*
 * Decides from plain values what happens to a taken mouse's report and how to recover after a
 * loss. What the client is to hear is worked out first, since a scroll record among it is what
 * holds the wheel back.
 */
#include "TakenMouseRules.h"

#include <algorithm>
#include <iterator>

namespace rovelin {

bool reportIsTapped(std::span<const EvdevInput> report) {
    return std::any_of(report.begin(), report.end(), [](const EvdevInput& input) {
        // Releases (0) and repeats (2) are not tapped.
        return isWheelCode(input) || (input.type == EV_KEY && input.value == 1);
    });
}

ReportActions actionsForReport(std::span<const EvdevInput> report, bool listening, EventFlags flags,
                               std::uint64_t nanoseconds, WheelResolution wheels) {
    ReportActions actions;
    // With no listener this stays empty, so no wheel is held and nothing waits for a verdict.
    if (listening) actions.told = tapRecords(report, flags, nanoseconds);
    const bool holdWheel = std::any_of(actions.told.begin(), actions.told.end(),
                                       [](const TapRecord& r) { return r.type == EventType::scrollWheel; });
    // Everything but a held wheel goes on before anyone is told.
    actions.toClone = forwardedReport(report, holdWheel, wheels);
    actions.observed = !holdWheel;
    if (holdWheel) std::copy_if(report.begin(), report.end(), std::back_inserter(actions.heldWheel), isWheelCode);
    return actions;
}

// Only one of the two results is filled: a grabbed mouse needs its clone's keys corrected, an
// ungrabbed one may now be grabbed.
LossRecovery recoverFromLoss(bool grabbed, bool waitingForRelease, const HeldKeys& clone, const HeldKeys& device) {
    LossRecovery recovery;
    // Releases lost in the overflow would leave buttons down on the clone.
    if (grabbed) recovery.toClone = reconcileKeys(clone, device);
    else recovery.tryGrab = mayGrab(waitingForRelease, device);
    return recovery;
}

} // namespace rovelin
