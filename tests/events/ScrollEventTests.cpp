/*
 * Checks an event value type that carries scroll data as a table of numbered fields beside a type,
 * flags, location and timestamp. Each test builds its own event, writes through the setters or the
 * constructor and reads back through an integer or a double view, so the tests share only the list
 * of named fields and can run in any order. Two free functions are covered as well: the conversion
 * from seconds to nanoseconds and the maker of pixel scroll events. Expected numbers are written
 * as literals, so a renumbered enumerator or a changed rounding rule fails here.
 */
#include <rovelin/ScrollEvent.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace rovelin {
namespace {

// Every frame event is made, copied and returned by value on the hot path.
static_assert(std::is_trivially_copyable_v<ScrollEvent>);

// Kept by hand: a new enumerator is not checked by AbsentFieldsReadZero until it is added here.
constexpr EventField allFields[] = {
    EventField::scrollWheelDeltaAxis1,        EventField::scrollWheelDeltaAxis2,
    EventField::scrollWheelDeltaAxis3,        EventField::sourceUserData,
    EventField::scrollWheelIsContinuous,      EventField::scrollWheelFixedPtDeltaAxis1,
    EventField::scrollWheelFixedPtDeltaAxis2, EventField::scrollWheelPointDeltaAxis1,
    EventField::scrollWheelPointDeltaAxis2,   EventField::scrollWheelScrollPhase,
    EventField::scrollWheelMomentumPhase,
};

TEST(ScrollEvent, NumbersAsTheTapReportsThem) {
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelDeltaAxis1), 11);
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelDeltaAxis2), 12);
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelDeltaAxis3), 13);
    EXPECT_EQ(static_cast<int>(EventField::sourceUserData), 42);
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelIsContinuous), 88);
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelFixedPtDeltaAxis1), 93);
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelFixedPtDeltaAxis2), 94);
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelPointDeltaAxis1), 96);
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelPointDeltaAxis2), 97);
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelScrollPhase), 99);
    EXPECT_EQ(static_cast<int>(EventField::scrollWheelMomentumPhase), 123);

    EXPECT_EQ(static_cast<std::uint32_t>(EventType::leftMouseDown), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(EventType::rightMouseDown), 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(EventType::flagsChanged), 12u);
    EXPECT_EQ(static_cast<std::uint32_t>(EventType::scrollWheel), 22u);
    EXPECT_EQ(static_cast<std::uint32_t>(EventType::otherMouseDown), 25u);
    // These two sit at the top of the 32-bit range, hence the unsigned casts: as signed 32-bit
    // numbers they would read -2 and -1.
    EXPECT_EQ(static_cast<std::uint32_t>(EventType::tapDisabledByTimeout), 0xFFFFFFFEu);
    EXPECT_EQ(static_cast<std::uint32_t>(EventType::tapDisabledByUserInput), 0xFFFFFFFFu);

    // Each flag is one bit of its own, so flags combine with a bitwise or: shift and command
    // together give 0x120000.
    EXPECT_EQ(EventFlag::shift, 0x20000u);
    EXPECT_EQ(EventFlag::control, 0x40000u);
    EXPECT_EQ(EventFlag::option, 0x80000u);
    EXPECT_EQ(EventFlag::command, 0x100000u);
}

TEST(ScrollEvent, AbsentFieldsReadZero) {
    const ScrollEvent event;
    EXPECT_EQ(event.type(), EventType::scrollWheel);
    EXPECT_EQ(event.flags(), 0u);
    EXPECT_EQ(event.location(), Point{});
    EXPECT_EQ(event.timestamp(), 0u);
    for (EventField field : allFields) {
        SCOPED_TRACE(static_cast<int>(field));
        // Only hasField tells an absent field from a stored zero; both value views read 0 for
        // either.
        EXPECT_FALSE(event.hasField(field));
        EXPECT_EQ(event.integerValue(field), 0);
        EXPECT_EQ(event.doubleValue(field), 0.0);
    }
}

TEST(ScrollEvent, IntegerAndDoubleViews) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One write and the two reads expected of it. The member that storeDouble does not select is
    // only a filler and is never stored.
    struct Row {
        const char* name;
        bool storeDouble;
        std::int64_t integer; // stored when !storeDouble
        double real;          // stored when storeDouble
        std::int64_t readInteger;
        double readDouble;
    };
    // The large integer is odd and above 2^53, so a double cannot hold it exactly, and the
    // expected double is the same rounded cast. At the other end, -1e19 lies below the smallest
    // signed 64-bit number, about -9.22e18. A plain cast of it, of NaN or of infinity to an
    // integer is undefined in C++, so the integer view has to answer 0 by a check of its own.
    const Row rows[] = {
        {"integer", false, -7, 0, -7, -7.0},
        {"large integer", false, 0x526F56654C694E01, 0, 0x526F56654C694E01, static_cast<double>(0x526F56654C694E01)},
        {"double truncates toward zero", true, 0, 1.9, 1, 1.9},
        {"negative double truncates toward zero", true, 0, -1.9, -1, -1.9},
        {"NaN reads 0 as an integer", true, 0, nan, 0, nan},
        {"infinity reads 0 as an integer", true, 0, inf, 0, inf},
        {"out of range reads 0 as an integer", true, 0, -1e19, 0, -1e19},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScrollEvent event;
        const EventField field = EventField::scrollWheelFixedPtDeltaAxis1;
        if (row.storeDouble) {
            ASSERT_TRUE(event.setDoubleValue(field, row.real));
        } else {
            ASSERT_TRUE(event.setIntegerValue(field, row.integer));
        }
        EXPECT_TRUE(event.hasField(field));
        EXPECT_EQ(event.integerValue(field), row.readInteger);
        // NaN compares unequal even to itself, so EXPECT_EQ would fail on a correct read.
        if (std::isnan(row.readDouble)) {
            EXPECT_TRUE(std::isnan(event.doubleValue(field)));
        } else {
            EXPECT_EQ(event.doubleValue(field), row.readDouble);
        }
        // Fields are independent of each other.
        EXPECT_EQ(event.integerValue(EventField::scrollWheelFixedPtDeltaAxis2), 0);
    }
}

TEST(ScrollEvent, RewritingAFieldReplacesItsValueAndKind) {
    ScrollEvent event;
    const EventField field = EventField::scrollWheelPointDeltaAxis1;
    // The last write decides both views: after the integer 9 the double view reads 9.0, not the
    // earlier 2.5, and -3.75 then reads -3 as an integer.
    event.setDoubleValue(field, 2.5);
    event.setIntegerValue(field, 9);
    EXPECT_EQ(event.integerValue(field), 9);
    EXPECT_EQ(event.doubleValue(field), 9.0);
    event.setDoubleValue(field, -3.75);
    EXPECT_EQ(event.integerValue(field), -3);
    EXPECT_EQ(event.doubleValue(field), -3.75);
    // A written zero has to replace -3.75 like any other value, not be skipped as if there were
    // nothing to store.
    event.setIntegerValue(field, 0);
    EXPECT_EQ(event.doubleValue(field), 0.0);
}

TEST(ScrollEvent, FieldTableCapacity) {
    ScrollEvent event;
    // Any field numbers may be written, not only the named ones.
    for (std::size_t i = 0; i < ScrollEvent::fieldCapacity; ++i) {
        // The value is i + 1 so that no slot holds 0, which would look the same as a missing field
        // in the reads below.
        ASSERT_TRUE(event.setIntegerValue(static_cast<EventField>(200 + i), static_cast<std::int64_t>(i) + 1));
    }
    // Full: a new field is refused and reads 0; existing fields still change.
    EXPECT_FALSE(event.setIntegerValue(EventField::sourceUserData, 5));
    EXPECT_FALSE(event.setDoubleValue(EventField::sourceUserData, 5));
    EXPECT_FALSE(event.hasField(EventField::sourceUserData));
    EXPECT_EQ(event.integerValue(EventField::sourceUserData), 0);
    // Field 200 is already in the table, so this write needs no free slot, and it also turns the
    // stored integer 1 into a double.
    EXPECT_TRUE(event.setDoubleValue(static_cast<EventField>(200), 0.5));
    EXPECT_EQ(event.doubleValue(static_cast<EventField>(200)), 0.5);
    for (std::size_t i = 1; i < ScrollEvent::fieldCapacity; ++i) {
        EXPECT_EQ(event.integerValue(static_cast<EventField>(200 + i)), static_cast<std::int64_t>(i) + 1);
    }

    // A copy carries the whole table.
    const ScrollEvent copy = event;
    EXPECT_EQ(copy.doubleValue(static_cast<EventField>(200)), 0.5);
    // Field 215 was written at i = 15 with the value 16, so this line holds only while the
    // capacity is at least 16.
    EXPECT_EQ(copy.integerValue(static_cast<EventField>(215)), 16);
}

TEST(ScrollEvent, HeaderFields) {
    ScrollEvent event(EventType::flagsChanged, Point{12.5, -40}, EventFlag::shift | EventFlag::command);
    EXPECT_EQ(event.type(), EventType::flagsChanged);
    EXPECT_EQ(event.location(), (Point{12.5, -40}));
    EXPECT_EQ(event.flags(), EventFlag::shift | EventFlag::command);
    // Above the signed 64-bit range and not exact as a double, so the value survives only if the
    // timestamp stays an unsigned 64-bit integer throughout.
    event.setTimestamp(0xFFFF'FFFF'FFFF'FFF0u);
    EXPECT_EQ(event.timestamp(), 0xFFFF'FFFF'FFFF'FFF0u);
    event.setFlags(0);
    event.setType(EventType::scrollWheel);
    event.setLocation(Point{1, 2});
    EXPECT_EQ(event.flags(), 0u);
    EXPECT_EQ(event.type(), EventType::scrollWheel);
    EXPECT_EQ(event.location(), (Point{1, 2}));
}

TEST(ScrollEvent, UptimeBecomesNanosecondsWithoutLeavingTheRange) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    // Fractions of a nanosecond are cut off: 1/60 s is 16666666.67 ns and gives 16666666. Ten
    // billion seconds is 1e19 ns, too large for a signed 64-bit number but still below 2^64, about
    // 1.8447e19. From there on the result stays at the largest value instead of wrapping, while
    // negative input and NaN give 0.
    const struct {
        const char* name;
        double seconds;
        std::uint64_t nanoseconds;
    } rows[] = {
        {"start", 0, 0},
        {"a tick at 60 Hz", 1.0 / 60, 16666666},
        {"a day", 86400.5, 86400500000000},
        {"ten billion seconds", 1e10, 10000000000000000000u},
        {"just past 2^64 ns", 18446744074.0, largest},
        {"far past (the clock of t = 1e22)", 1e22, largest},
        {"infinity", std::numeric_limits<double>::infinity(), largest},
        {"before the start", -1, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(nanosecondsFromSeconds(row.seconds), row.nanoseconds);
    }
}

TEST(ScrollEvent, PixelScrollEventCarriesItsPixelsInThePointDeltas) {
    const ScrollEvent event = makePixelScrollEvent(7, -3, Point{100, 200});
    EXPECT_EQ(event.type(), EventType::scrollWheel);
    EXPECT_EQ(event.location(), (Point{100, 200}));
    // The first argument goes to axis 1 and the second to axis 2, with their signs unchanged.
    EXPECT_EQ(event.integerValue(EventField::scrollWheelPointDeltaAxis1), 7);
    EXPECT_EQ(event.integerValue(EventField::scrollWheelPointDeltaAxis2), -3);
    EXPECT_EQ(event.flags(), 0u);
    EXPECT_EQ(event.integerValue(EventField::scrollWheelDeltaAxis3), 0);
    EXPECT_EQ(event.integerValue(EventField::scrollWheelIsContinuous), 0);
    EXPECT_EQ(event.integerValue(EventField::sourceUserData), 0);
}

} // namespace
} // namespace rovelin
