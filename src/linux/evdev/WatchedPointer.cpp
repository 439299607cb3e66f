#include "WatchedPointer.h"

namespace rovelin {

bool isWatchedPointer(const DeviceCapabilities& c) {
    if (classifyDevice(c) != DeviceRole::other) return false;
    if (c.properties.test(INPUT_PROP_DIRECT)) return false; // touchscreens and tablets on screen
    for (int key : {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_STYLUS}) {
        if (c.keys.test(static_cast<std::size_t>(key))) return false;
    }
    const bool touchpad = c.keys.test(BTN_TOOL_FINGER) && c.keys.test(BTN_TOUCH) && c.absolute.test(ABS_X) &&
                          c.absolute.test(ABS_Y);
    const bool wheelless = c.relative.test(REL_X) && c.relative.test(REL_Y) && c.keys.test(BTN_LEFT) &&
                           !c.relative.test(REL_WHEEL) && !c.relative.test(REL_HWHEEL);
    return touchpad || wheelless;
}

std::vector<WatchedNotice> WatchedPointerReader::apply(std::span<const EvdevInput> report) {
    std::vector<WatchedNotice> notices;
    bool moved = false;
    for (const EvdevInput& input : report) {
        if (input.type == EV_KEY) {
            if (input.code == BTN_TOOL_DOUBLETAP) twoFingers_ = input.value != 0;
            if (input.value == 1) {
                if (std::optional<EventType> type = buttonPressType(input.code)) notices.push_back({*type, false});
            }
        } else if (input.type == EV_ABS) {
            moved = moved || input.code == ABS_X || input.code == ABS_Y || input.code == ABS_MT_POSITION_X ||
                    input.code == ABS_MT_POSITION_Y;
        }
    }
    if (twoFingers_ && moved) notices.push_back({EventType::scrollWheel, true});
    return notices;
}

} // namespace rovelin
