// Touchpads and wheelless pointers: which are watched, and what their reports tell.

#include "WatchedPointer.h"

#include <gtest/gtest.h>

namespace rovelin {
namespace {

// The base for the touchscreen and the tablet below, which each change one trait of it, so a row's
// result can be traced to that trait.
DeviceCapabilities touchpad() {
    DeviceCapabilities c;
    c.types.set(EV_KEY).set(EV_ABS);
    c.keys.set(BTN_LEFT).set(BTN_TOOL_FINGER).set(BTN_TOUCH).set(BTN_TOOL_DOUBLETAP);
    c.absolute.set(ABS_X).set(ABS_Y).set(ABS_MT_POSITION_X).set(ABS_MT_POSITION_Y);
    c.properties.set(INPUT_PROP_POINTER).set(INPUT_PROP_BUTTONPAD);
    return c;
}

// REL_WHEEL is the only difference between the two forms, and it alone decides whether the mouse
// is watched.
DeviceCapabilities mouse(bool wheel) {
    DeviceCapabilities c;
    c.types.set(EV_KEY).set(EV_REL);
    c.keys.set(BTN_LEFT).set(BTN_RIGHT);
    c.relative.set(REL_X).set(REL_Y);
    if (wheel) c.relative.set(REL_WHEEL);
    return c;
}

TEST(WatchedPointer, WhichDevicesAreWatched) {
    DeviceCapabilities touchscreen = touchpad();
    // reset() first drops POINTER and BUTTONPAD, which leaves DIRECT as the only property; the
    // keys and axes remain a touchpad's.
    touchscreen.properties.reset().set(INPUT_PROP_DIRECT);
    DeviceCapabilities tablet = touchpad();
    tablet.keys.set(BTN_TOOL_PEN);
    DeviceCapabilities clone = mouse(false);
    // Without this string the clone would equal the wheelless mouse, which is watched; phys alone
    // has to rule it out.
    clone.phys = "rovelin-clone:/dev/input/event3";
    const struct {
        const char* name;
        DeviceCapabilities capabilities;
        bool watched;
    } rows[] = {
        {"a touchpad", touchpad(), true},
        {"a mouse without a wheel", mouse(false), true},
        {"a wheel mouse (taken over instead)", mouse(true), false},
        {"a touchscreen", touchscreen, false},
        {"a tablet", tablet, false},
        {"one of our clones", clone, false},
        {"nothing at all", DeviceCapabilities{}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(isWatchedPointer(row.capabilities), row.watched) << row.name;
}

TEST(WatchedPointer, ClicksAndTwoFingerMotionAreTold) {
    // One reader serves the whole test, as it remembers across reports whether two fingers are
    // down. The steps therefore depend on their order.
    WatchedPointerReader reader;
    // One finger moving: the pointer, nothing to tell.
    EXPECT_TRUE(reader.apply(EvdevReport{{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_X, 100}}).empty());
    // A click.
    auto notices = reader.apply(EvdevReport{{EV_KEY, BTN_LEFT, 1}});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type, EventType::leftMouseDown);
    EXPECT_TRUE(reader.apply(EvdevReport{{EV_KEY, BTN_LEFT, 0}}).empty());
    // Two fingers down, then moving: a continuous scroll each report.
    EXPECT_TRUE(reader.apply(EvdevReport{{EV_KEY, BTN_TOOL_DOUBLETAP, 1}}).empty());
    // The movement arrives on a multitouch and a single-touch axis, yet only one notice may come
    // of the report.
    notices = reader.apply(EvdevReport{{EV_ABS, ABS_MT_POSITION_Y, 300}, {EV_ABS, ABS_Y, 300}});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type, EventType::scrollWheel);
    EXPECT_TRUE(notices[0].continuousScroll);
    // Lifted: motion is the pointer's again.
    EXPECT_TRUE(reader.apply(EvdevReport{{EV_KEY, BTN_TOOL_DOUBLETAP, 0}, {EV_ABS, ABS_Y, 310}}).empty());
    // After lost events nothing is assumed about the fingers.
    reader.apply(EvdevReport{{EV_KEY, BTN_TOOL_DOUBLETAP, 1}});
    // Two fingers were down in the last report; without the reset the motion to 320 would be told
    // as a scroll, as the one to 300 was.
    reader.reset();
    EXPECT_TRUE(reader.apply(EvdevReport{{EV_ABS, ABS_Y, 320}}).empty());
}

} // namespace
} // namespace rovelin
