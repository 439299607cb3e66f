/*
 * Reduces each report of a watched device to notices: one per recognised button press, in order,
 * then at most one for scrolling.
 */
#include "WatchedPointer.h"

namespace rovelin {

bool isWatchedPointer(const DeviceCapabilities& c) { return classifyDevice(c).role == DeviceRole::watched; }

std::vector<WatchedNotice> WatchedPointerReader::apply(std::span<const EvdevInput> report) {
    std::vector<WatchedNotice> notices;
    bool moved = false;
    bool wheel = false;
    for (const EvdevInput& input : report) {
        if (input.type == EV_KEY) {
            // Kept between reports, because evdev sends a key only when it changes while the
            // fingers go on moving.
            if (input.code == BTN_TOOL_DOUBLETAP) twoFingers_ = input.value != 0;
            if (input.value == 1) {
                if (std::optional<EventType> type = buttonPressType(input.code)) notices.push_back({*type, false});
            }
        } else if (isWheelCode(input) && input.value != 0) {
            // Only noted here and judged after the loop, so the order of events within the report
            // does not matter.
            wheel = true;
        } else if (input.type == EV_ABS) {
            moved = moved || input.code == ABS_X || input.code == ABS_Y || input.code == ABS_MT_POSITION_X ||
                    input.code == ABS_MT_POSITION_Y;
        }
    }
    // A scroll the desktop gets as it comes: the glide is over.
    if ((twoFingers_ && moved) || wheel) notices.push_back({EventType::scrollWheel, true});
    return notices;
}

} // namespace rovelin
