/*
 * Pins down what is decided for an evdev report of a mouse that the service has taken over and
 * replays on a clone. A report is first classed as needing the client or not; it is then split
 * into events for the clone, wheel events held back, and records told to the client. The last test
 * covers lost events, where the buttons down on the clone are compared with those down on the
 * device. Inputs are plain values, so no device is opened.
 */
#include "TakenMouseRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rovelin {
namespace {

// Reports as recorded from a hi-res USB mouse and a PS/2 mouse without one.
const EvdevReport motion = {{EV_REL, REL_X, 3}, {EV_REL, REL_Y, -1}};
const EvdevReport release = {{EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 0}};
const EvdevReport usbNotch = {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}};
const EvdevReport ps2Notch = {{EV_REL, REL_WHEEL, -1}};
const EvdevReport pressWhileMoving = {{EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 1}, {EV_REL, REL_X, 1}};
const EvdevReport notchWhileMoving = {{EV_REL, REL_X, 2}, {EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}};
// Value 2 is the kernel's autorepeat: the button was already down, so it must not count as a
// second press.
const EvdevReport autorepeat = {{EV_KEY, BTN_LEFT, 2}};

TEST(TakenMouseRules, OnlyWheelsAndPressesAskTheClient) {
    EXPECT_FALSE(reportIsTapped(motion));
    EXPECT_FALSE(reportIsTapped(release));
    EXPECT_FALSE(reportIsTapped(autorepeat));
    EXPECT_TRUE(reportIsTapped(usbNotch));
    EXPECT_TRUE(reportIsTapped(ps2Notch));
    EXPECT_TRUE(reportIsTapped(pressWhileMoving));
}

struct ActionCase {
    std::string name;
    EvdevReport report;
    bool listening;
    WheelResolution wheels;
    EvdevReport toClone;
    EvdevReport held;
    std::vector<EventType> told;
};

TEST(TakenMouseRules, WhatGoesOnAtOnceAndWhatIsHeld) {
    // The first three cases use this; the last passes a default WheelResolution, and there the
    // notch of -1 gains a hi-res event of -1 * 120 = -120, placed before it.
    const WheelResolution hiRes{true, true};
    const std::vector<ActionCase> cases = {
        {"a notch is held whole", usbNotch, true, hiRes, {}, usbNotch, {EventType::scrollWheel}},
        {"motion beside a notch goes on at once", notchWhileMoving, true, hiRes, {{EV_REL, REL_X, 2}},
         {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}}, {EventType::scrollWheel}},
        {"a press goes on and is told", pressWhileMoving, true, hiRes, pressWhileMoving, {},
         {EventType::leftMouseDown}},
        {"no client: a notch passes, with its hi-res twin", ps2Notch, false, WheelResolution{},
         {{EV_REL, REL_WHEEL_HI_RES, -120}, {EV_REL, REL_WHEEL, -1}}, {}, {}},
    };
    for (const ActionCase& c : cases) {
        const ReportActions actions = actionsForReport(c.report, c.listening, EventFlag::shift, 42, c.wheels);
        EXPECT_EQ(actions.toClone, c.toClone) << c.name;
        EXPECT_EQ(actions.heldWheel, c.held) << c.name;
        // A report counts as observed only when nothing of it is held: motion beside a notch
        // reaches the clone, yet observed stays false.
        EXPECT_EQ(actions.observed, c.held.empty()) << c.name;
        std::vector<EventType> told;
        for (const TapRecord& record : actions.told) {
            told.push_back(record.type);
            EXPECT_EQ(record.flags, EventFlag::shift) << c.name;
            EXPECT_EQ(record.timestampNanoseconds, 42u) << c.name;
        }
        EXPECT_EQ(told, c.told) << c.name;
    }
}

TEST(TakenMouseRules, ALossReleasesOnTheCloneWhatTheDeviceLetGo) {
    HeldKeys clone, device;
    clone.set(BTN_LEFT);
    clone.set(BTN_RIGHT);
    device.set(BTN_RIGHT);
    device.set(BTN_SIDE);
    // RIGHT is down on both sides and yields nothing; LEFT is down only on the clone and is
    // released, SIDE only on the device and is pressed.
    const LossRecovery grabbed = recoverFromLoss(true, false, clone, device);
    EXPECT_EQ(grabbed.toClone, (EvdevReport{{EV_KEY, BTN_LEFT, 0}, {EV_KEY, BTN_SIDE, 1}}));
    EXPECT_FALSE(grabbed.tryGrab);

    const LossRecovery stillHeld = recoverFromLoss(false, true, HeldKeys{}, device);
    EXPECT_TRUE(stillHeld.toClone.empty()) << "an ungrabbed mouse's clone carries nothing";
    EXPECT_FALSE(stillHeld.tryGrab) << "a button still down: no grab yet";
    EXPECT_TRUE(recoverFromLoss(false, true, HeldKeys{}, HeldKeys{}).tryGrab) << "all up during the loss: grab now";
    EXPECT_FALSE(recoverFromLoss(false, false, HeldKeys{}, HeldKeys{}).tryGrab) << "not waiting: nothing to do";
}

} // namespace
} // namespace rovelin
