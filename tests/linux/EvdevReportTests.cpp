/*
 * Checks how one evdev report is turned into tap records, what of it is forwarded to a clone
 * device, and how the keys held on a clone are kept in step with the real device. The sample
 * reports at the top feed several tables, so a change to one of them moves the expectations of
 * more than one test. Wheel reports are followed from tapRecords() over the encoded wire message
 * to the client's ScrollEvent, where the horizontal sign is turned and large counts are bounded. A
 * separate test looks at the records before that path, where the signs are still evdev's.
 */
#include "EvdevReport.h"

#include "InputProtocol.h"
#include "TapEventConversion.h"
#include "TapEventRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rovelin {
namespace {

// Reports as the kernel delivers them (recorded from a hi-res USB mouse, a
// PS/2 mouse without hi-res wheel, and a mouse with tilt wheel), without
// their SYN_REPORT.
const EvdevReport usbNotchAway = {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}};
// A part of a notch without any REL_WHEEL: -30 of 120 units is -0.25 notches and no whole line.
const EvdevReport usbQuarterNotchTowardUser = {{EV_REL, REL_WHEEL_HI_RES, -30}};
const EvdevReport usbTiltRight = {{EV_REL, REL_HWHEEL, 1}, {EV_REL, REL_HWHEEL_HI_RES, 120}};
const EvdevReport ps2TwoNotchesTowardUser = {{EV_REL, REL_WHEEL, -2}};
const EvdevReport ps2TiltLeft = {{EV_REL, REL_HWHEEL, -1}};
const EvdevReport motion = {{EV_REL, REL_X, 3}, {EV_REL, REL_Y, -1}};
// The scan code and the motion share the report with the press; only the EV_KEY entry may lead to
// a tap event or a held key.
const EvdevReport leftPressWhileMoving = {
    {EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 1}, {EV_REL, REL_X, 1}};
const EvdevReport leftRelease = {{EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 0}};
const EvdevReport threeButtons = {{EV_KEY, BTN_RIGHT, 1}, {EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_SIDE, 1}};
const EvdevReport pressThenWheel = {
    {EV_KEY, BTN_RIGHT, 1}, {EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}};
const EvdevReport wheelThenPress = {
    {EV_REL, REL_WHEEL_HI_RES, -60}, {EV_REL, REL_X, 4}, {EV_KEY, BTN_EXTRA, 1}};
const EvdevReport diagonal = {{EV_REL, REL_WHEEL, 1},
                              {EV_REL, REL_WHEEL_HI_RES, 120},
                              {EV_REL, REL_HWHEEL, -1},
                              {EV_REL, REL_HWHEEL_HI_RES, -120}};
// From a device that claims more notches in one report than their hi-res
// units can count in an int32 (17 895 697 × 120 is the last that fits).
const EvdevReport floodAway = {{EV_REL, REL_WHEEL, 17895698}};
// Written as a difference because 2147483648 does not fit an int, so its negation would not be an
// int constant. This value has no positive counterpart in 32 bits, which makes it the one to break
// code that negates or multiplies too early.
const EvdevReport floodTowardUser = {{EV_REL, REL_WHEEL, -2147483647 - 1}};
const EvdevReport floodTiltRight = {{EV_REL, REL_HWHEEL, 2147483647}};
const EvdevReport lastThatFits = {{EV_REL, REL_WHEEL, -17895697}};
const EvdevReport keyOnCombinedDevice = {{EV_KEY, KEY_A, 1}};
// An EV_KEY value of 2 is the kernel's autorepeat, neither a press (1) nor a release (0).
const EvdevReport autorepeatOfButton = {{EV_KEY, BTN_LEFT, 2}};

// Axis 1 is the vertical wheel and axis 2 the horizontal one. The lines are whole notches, the
// fixed values are notches with their fraction, so half a notch gives 0 and 0.5.
struct ExpectedWheel {
    std::int64_t lines1, lines2;
    double fixed1, fixed2;
};

// The types are the expected events in order, and an empty list means the report gives none. A
// case that lists a scrollWheel must also set wheel, which the test asserts before it reads it.
struct TranslationCase {
    std::string name;
    EvdevReport report;
    std::vector<EventType> types;
    std::optional<ExpectedWheel> wheel;
};

// A report as the engine gets it, the way it goes: the backend's records,
// the service's tap events on the wire, the client's events.
std::vector<ScrollEvent> engineEventsOf(const EvdevReport& report, EventFlags flags, Point location,
                                        std::uint64_t nanoseconds) {
    std::vector<ScrollEvent> events;
    std::uint64_t sequence = 1;
    for (const TapRecord& record : tapRecords(report, flags, nanoseconds)) {
        // The sequence number goes up with each record, so no two events of one report share it.
        // The last argument is true for wheel records only.
        const wire::TapEvent sent = tapEventFor(record, 3, sequence++, record.type == EventType::scrollWheel);
        const wire::Parsed<wire::ServiceMessage> read = wire::parseServiceMessage(wire::encode(sent));
        const auto* received = read.message ? std::get_if<wire::TapEvent>(&*read.message) : nullptr;
        if (!received) {
            // ADD_FAILURE() marks the test failed but does not leave this helper, which returns a
            // value and so could not use a fatal assertion. The event is then missing, and the
            // caller's size check stops the case.
            ADD_FAILURE() << "a tap event that does not parse";
            continue;
        }
        events.push_back(scrollEventFor(*received, location));
    }
    return events;
}

TEST(EvdevReport, TranslatesRecordedReports) {
    // The wire's bound, as the engine reads it.
    constexpr std::int64_t bound = wire::maxWheelValue;
    // Lines and hi-res units are each held to the same bound. A flooded wheel therefore reads as
    // maxWheelValue lines, but only as maxWheelValue / 120 notches in the fixed field, since that
    // one is made from units.
    constexpr double boundNotches = static_cast<double>(wire::maxWheelValue) / 120;
    // The vertical sign passes through while the horizontal one is turned: REL_HWHEEL 1 gives -1
    // on axis 2. In wheelThenPress, -60 units give -0.5 notches and no line. Where a wheel and a
    // press share a report, the event order follows whichever entry came first.
    const std::vector<TranslationCase> cases = {
        {"hi-res notch away from the user", usbNotchAway, {EventType::scrollWheel}, ExpectedWheel{1, 0, 1.0, 0}},
        {"quarter notch toward the user", usbQuarterNotchTowardUser, {EventType::scrollWheel},
         ExpectedWheel{0, 0, -0.25, 0}},
        {"tilt right counts negative", usbTiltRight, {EventType::scrollWheel}, ExpectedWheel{0, -1, 0, -1.0}},
        {"notches without hi-res give whole lines", ps2TwoNotchesTowardUser, {EventType::scrollWheel},
         ExpectedWheel{-2, 0, -2.0, 0}},
        {"tilt left without hi-res counts positive", ps2TiltLeft, {EventType::scrollWheel},
         ExpectedWheel{0, 1, 0, 1.0}},
        {"both wheels make one event", diagonal, {EventType::scrollWheel}, ExpectedWheel{1, 1, 1.0, 1.0}},
        {"motion is not tapped", motion, {}, std::nullopt},
        {"left press", leftPressWhileMoving, {EventType::leftMouseDown}, std::nullopt},
        {"a release is not tapped", leftRelease, {}, std::nullopt},
        {"right, middle and side presses in order", threeButtons,
         {EventType::rightMouseDown, EventType::otherMouseDown, EventType::otherMouseDown}, std::nullopt},
        {"press before wheel keeps its place", pressThenWheel, {EventType::rightMouseDown, EventType::scrollWheel},
         ExpectedWheel{1, 0, 1.0, 0}},
        {"wheel before press keeps its place", wheelThenPress, {EventType::scrollWheel, EventType::otherMouseDown},
         ExpectedWheel{0, 0, -0.5, 0}},
        {"keys are no mouse buttons", keyOnCombinedDevice, {}, std::nullopt},
        {"button autorepeat is no press", autorepeatOfButton, {}, std::nullopt},
        {"the most negative count keeps its sign", floodTowardUser, {EventType::scrollWheel},
         ExpectedWheel{-bound, 0, -boundNotches, 0}},
        {"a flooded tilt turns sign once", floodTiltRight, {EventType::scrollWheel},
         ExpectedWheel{0, -bound, 0, -boundNotches}},
    };
    for (const TranslationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ScrollEvent> events = engineEventsOf(c.report, EventFlag::shift, Point{640, 360}, 123'456'789);
        // Fatal, because the loop below indexes c.types with the positions of events.
        ASSERT_EQ(events.size(), c.types.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            const ScrollEvent& event = events[i];
            EXPECT_EQ(event.type(), c.types[i]);
            EXPECT_EQ(event.flags(), EventFlag::shift);
            EXPECT_EQ(event.location(), (Point{640, 360}));
            EXPECT_EQ(event.timestamp(), 123'456'789u);
            // Type, flags, location and time are checked for presses too; the wheel fields below
            // are looked at for wheel events only.
            if (event.type() != EventType::scrollWheel) continue;
            ASSERT_TRUE(c.wheel);
            EXPECT_EQ(event.integerValue(EventField::scrollWheelDeltaAxis1), c.wheel->lines1);
            EXPECT_EQ(event.integerValue(EventField::scrollWheelDeltaAxis2), c.wheel->lines2);
            EXPECT_DOUBLE_EQ(event.doubleValue(EventField::scrollWheelFixedPtDeltaAxis1), c.wheel->fixed1);
            EXPECT_DOUBLE_EQ(event.doubleValue(EventField::scrollWheelFixedPtDeltaAxis2), c.wheel->fixed2);
            // A notched wheel is reported as not continuous and leaves the point delta at 0, also
            // when it sends hi-res units.
            EXPECT_EQ(event.integerValue(EventField::scrollWheelIsContinuous), 0);
            EXPECT_EQ(event.integerValue(EventField::scrollWheelPointDeltaAxis1), 0);
            EXPECT_EQ(event.integerValue(EventField::scrollWheelDeltaAxis3), 0);
        }
    }
}

// dropped says that the wheel is withheld from the clone, and source says which wheels of the
// device send hi-res units themselves. expected is compared entry by entry, so order counts.
struct ForwardCase {
    std::string name;
    EvdevReport report;
    bool dropped;
    WheelResolution source;
    EvdevReport expected;
};

TEST(EvdevReport, ForwardsTheRestOfTheReportInOrder) {
    // The first flag is the vertical wheel's and the second the horizontal one's, as the case with
    // {true, false} shows: there the tilt still gains a twin.
    const WheelResolution hiRes{true, true};
    const WheelResolution notchesOnly{false, false};
    // The two wheel entries are set apart by motion, so a filter that removed a neighbouring run
    // instead of single entries would show.
    const EvdevReport mixed = {{EV_REL, REL_X, 2},
                               {EV_REL, REL_WHEEL, 1},
                               {EV_REL, REL_Y, -3},
                               {EV_REL, REL_WHEEL_HI_RES, 120},
                               {EV_MSC, MSC_SCAN, 0x90002},
                               {EV_KEY, BTN_RIGHT, 1}};
    // A twin is added only for a wheel that is passed on and has no hi-res units of its own, and
    // it goes directly before its notch entry: -2 becomes -240, then -2. The count saturates and
    // keeps its sign: 17895698 × 120 = 2147483760 is past the int32 maximum and gives 2147483647,
    // while -17895697 × 120 = -2147483640 still fits and stays exact.
    const std::vector<ForwardCase> cases = {
        {"dropped wheel leaves motion and buttons", mixed, true, hiRes,
         {{EV_REL, REL_X, 2}, {EV_REL, REL_Y, -3}, {EV_MSC, MSC_SCAN, 0x90002}, {EV_KEY, BTN_RIGHT, 1}}},
        {"passed wheel goes out as it came", mixed, false, hiRes, mixed},
        {"dropped wheel-only report leaves nothing", usbNotchAway, true, hiRes, {}},
        {"motion is untouched either way", motion, true, notchesOnly, motion},
        {"passed notches gain their hi-res twin", ps2TwoNotchesTowardUser, false, notchesOnly,
         {{EV_REL, REL_WHEEL_HI_RES, -240}, {EV_REL, REL_WHEEL, -2}}},
        {"passed tilt gains its hi-res twin", ps2TiltLeft, false, notchesOnly,
         {{EV_REL, REL_HWHEEL_HI_RES, -120}, {EV_REL, REL_HWHEEL, -1}}},
        {"only the wheel without hi-res gains a twin", ps2TiltLeft, false, WheelResolution{true, false},
         {{EV_REL, REL_HWHEEL_HI_RES, -120}, {EV_REL, REL_HWHEEL, -1}}},
        {"dropped notches gain nothing", ps2TwoNotchesTowardUser, true, notchesOnly, {}},
        {"a flood of notches saturates its twin, same sign", floodAway, false, notchesOnly,
         {{EV_REL, REL_WHEEL_HI_RES, 2147483647}, {EV_REL, REL_WHEEL, 17895698}}},
        {"the most negative value saturates too", floodTowardUser, false, notchesOnly,
         {{EV_REL, REL_WHEEL_HI_RES, -2147483647 - 1}, {EV_REL, REL_WHEEL, -2147483647 - 1}}},
        {"a flooded tilt saturates its twin", floodTiltRight, false, notchesOnly,
         {{EV_REL, REL_HWHEEL_HI_RES, 2147483647}, {EV_REL, REL_HWHEEL, 2147483647}}},
        {"the last count that fits is exact", lastThatFits, false, notchesOnly,
         {{EV_REL, REL_WHEEL_HI_RES, -2147483640}, {EV_REL, REL_WHEEL, -17895697}}},
    };
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forwardedReport(c.report, c.dropped, c.source), c.expected);
    }
}

// Builds the expected set, one bit for each key code. The order of the codes given here is lost,
// so the order in a reconciled report cannot come from it.
HeldKeys keys(std::initializer_list<int> codes) {
    HeldKeys held;
    for (int code : codes) held.set(static_cast<std::size_t>(code));
    return held;
}

TEST(EvdevReport, TracksKeysWrittenToAClone) {
    HeldKeys held;
    noteKeys(held, leftPressWhileMoving);
    noteKeys(held, threeButtons);
    // The scan code and motion in leftPressWhileMoving leave no trace, and the three presses add
    // to the left button instead of replacing it.
    EXPECT_EQ(held, keys({BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE}));
    noteKeys(held, leftRelease);
    noteKeys(held, motion);
    // The release clears its own bit alone, and a report of pure motion changes nothing.
    EXPECT_EQ(held, keys({BTN_RIGHT, BTN_MIDDLE, BTN_SIDE}));
}

// clone is what the clone was last told is held, device what is really held now; expected is the
// report that brings the first to the second.
struct ReconcileCase {
    std::string name;
    HeldKeys clone, device;
    EvdevReport expected;
};

TEST(EvdevReport, ReconcilesACloneWithItsDevice) {
    // Only differences are written, releases first and then presses. With SIDE and LEFT on the
    // clone and MIDDLE and SIDE on the device, LEFT is released, MIDDLE is pressed and SIDE is not
    // mentioned. Within the releases the order goes by rising key code, so KEY_LEFTSHIFT comes
    // before BTN_LEFT although the case names it last.
    const std::vector<ReconcileCase> cases = {
        {"release lost in an overflow", keys({BTN_LEFT}), keys({}), {{EV_KEY, BTN_LEFT, 0}}},
        {"press lost in an overflow", keys({}), keys({BTN_RIGHT}), {{EV_KEY, BTN_RIGHT, 1}}},
        {"a button still held stays held", keys({BTN_LEFT}), keys({BTN_LEFT}), {}},
        {"releases come before presses", keys({BTN_SIDE, BTN_LEFT}), keys({BTN_MIDDLE, BTN_SIDE}),
         {{EV_KEY, BTN_LEFT, 0}, {EV_KEY, BTN_MIDDLE, 1}}},
        {"letting go of everything", keys({BTN_LEFT, KEY_LEFTSHIFT}), keys({}),
         {{EV_KEY, KEY_LEFTSHIFT, 0}, {EV_KEY, BTN_LEFT, 0}}},
    };
    for (const ReconcileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reconcileKeys(c.clone, c.device), c.expected);
    }
}

TEST(EvdevReport, RecordsCountTheWheelsAsEvdevDoes) {
    // The plain records the service hands on keep evdev's signs and sum in 64 bits.
    const std::vector<TapRecord> tilt = tapRecords(usbTiltRight, EventFlag::shift, 77);
    ASSERT_EQ(tilt.size(), 1u);
    // Still positive for a tilt to the right; the same report ends as -1 in the translation table
    // above, so the sign is turned after tapRecords() and must not be turned here as well.
    EXPECT_EQ(tilt[0].horizontalLines, 1);
    EXPECT_EQ(tilt[0].horizontalUnits, 120);
    EXPECT_EQ(tilt[0].flags, EventFlag::shift);
    EXPECT_EQ(tilt[0].timestampNanoseconds, 77u);
    const std::vector<TapRecord> ps2 = tapRecords(ps2TiltLeft, 0, 0);
    ASSERT_EQ(ps2.size(), 1u);
    EXPECT_EQ(ps2[0].horizontalUnits, -120) << "notches without hi-res units count 120 each";
    const std::vector<TapRecord> flood = tapRecords(floodTiltRight, 0, 0);
    ASSERT_EQ(flood.size(), 1u);
    // 2147483647 × 120 = 257698037640. The int64_t on the left makes the product 64 bits wide; as
    // plain int it would overflow. The bound is applied later on the way, not in the record.
    EXPECT_EQ(flood[0].horizontalUnits, std::int64_t{2147483647} * 120);
}

} // namespace
} // namespace rovelin
