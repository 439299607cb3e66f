/*
 * Feeds debugEventMilliseconds a table of sample lines, each with the event asked for and the time
 * expected, or nothing where the line must be rejected. One loop judges both kinds, so another
 * line format needs one more row and no new code.
 */
#include "DebugEventsLine.h"

#include <gtest/gtest.h>

namespace rovelin::vm {
namespace {

TEST(DebugEventsLine, TheTimeOfAnEventLine) {
    struct Case {
        const char* name;
        const char* line;
        const char* event;
        std::optional<double> ms;
    };
    const Case cases[] = {
        {"libinput 1.22", " event5   POINTER_SCROLL_WHEEL  +1.234s\tvert 7.50/60.0* horiz 0.00/0.0 (wheel)",
         "POINTER_SCROLL_WHEEL", 1234},
        {"libinput 1.28, a repeat count first", " event5   POINTER_SCROLL_WHEEL 2  +0.086s\tvert -1.50/-12.0*",
         "POINTER_SCROLL_WHEEL", 86},
        {"a count of two digits", "-event5   POINTER_MOTION 12  +3.500s\t  1.00/  0.00", "POINTER_MOTION", 3500},
        {"motion, old form", " event4   POINTER_MOTION            +0.010s\t  5.00/  2.00 ( +5.00/ +2.00)",
         "POINTER_MOTION", 10},
        {"stamped before the first wake-up", " event5   POINTER_SCROLL_WHEEL  +4294967.290s\tvert 0.00/0.0",
         "POINTER_SCROLL_WHEEL", -6},
        {"another event", " event5   POINTER_BUTTON  +1.000s\tBTN_LEFT (272) pressed", "POINTER_SCROLL_WHEEL",
         std::nullopt},
        {"a longer name is another event", " event5   POINTER_SCROLL_WHEEL_X  +1.000s", "POINTER_SCROLL_WHEEL",
         std::nullopt},
        {"a device line", "-event5   DEVICE_ADDED     QEMU PS/2 Mouse  seat0 default group5", "POINTER_MOTION",
         std::nullopt},
        {"no time after the count", " event5   POINTER_SCROLL_WHEEL 2", "POINTER_SCROLL_WHEEL", std::nullopt},
        {"a number without its unit", " event5   POINTER_SCROLL_WHEEL  +1.5 vert", "POINTER_SCROLL_WHEEL",
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since all rows share the assertions below.
        SCOPED_TRACE(c.name);
        const std::optional<double> ms = debugEventMilliseconds(c.line, c.event);
        // A mismatch here ends the whole test, later rows included; it also makes sure that *c.ms
        // below holds a value.
        ASSERT_EQ(ms.has_value(), c.ms.has_value());
        if (ms) {
            // Seconds read as a double and multiplied by 1000 need not come out whole, hence the
            // tolerance.
            EXPECT_NEAR(*ms, *c.ms, 1e-6);
        }
    }
}

} // namespace
} // namespace rovelin::vm
