#pragma once

#include <rovelin/Geometry.h>

#include <array>
#include <cstdint>
#include <optional>

namespace rovelin {

// Event types, numbered as the tap reports them.
enum class EventType : std::uint32_t {
    leftMouseDown = 1,
    rightMouseDown = 3,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

// Modifier flags carried by every event.
using EventFlags = std::uint64_t;
namespace EventFlag {
inline constexpr EventFlags shift = 0x20000;
inline constexpr EventFlags control = 0x40000;
inline constexpr EventFlags option = 0x80000;
inline constexpr EventFlags command = 0x100000;
} // namespace EventFlag

// Numbered event fields.
enum class EventField : std::uint8_t {
    scrollWheelDeltaAxis1 = 11, // lines, vertical
    scrollWheelDeltaAxis2 = 12, // lines, horizontal
    scrollWheelDeltaAxis3 = 13,
    sourceUserData = 42,
    scrollWheelIsContinuous = 88,
    scrollWheelFixedPtDeltaAxis1 = 93, // lines (fractional), vertical
    scrollWheelFixedPtDeltaAxis2 = 94, // lines (fractional), horizontal
    scrollWheelPointDeltaAxis1 = 96,   // pixels, vertical
    scrollWheelPointDeltaAxis2 = 97,   // pixels, horizontal
    scrollWheelScrollPhase = 99,
    scrollWheelMomentumPhase = 123,
};

// One input or output event: a plain value with a fixed inline field table,
// so that making, copying and reading one never touches the heap.
//
// A field holds either an integer or a double; reading it the other way
// converts (a double read as an integer truncates toward zero). An absent field
// reads 0.
class ScrollEvent {
public:
    static constexpr std::size_t fieldCapacity = 16;

    ScrollEvent() = default;
    explicit ScrollEvent(EventType type, Point location = {}, EventFlags flags = 0)
        : type_(type), flags_(flags), location_(location) {}

    EventType type() const { return type_; }
    void setType(EventType type) { type_ = type; }

    EventFlags flags() const { return flags_; }
    void setFlags(EventFlags flags) { flags_ = flags; }

    Point location() const { return location_; }
    void setLocation(Point location) { location_ = location; }

    // Nanoseconds of system uptime.
    std::uint64_t timestamp() const { return timestamp_; }
    void setTimestamp(std::uint64_t nanoseconds) { timestamp_ = nanoseconds; }

    std::int64_t integerValue(EventField field) const;
    double doubleValue(EventField field) const;
    // Return false only when the table is full and the field is new.
    bool setIntegerValue(EventField field, std::int64_t value) {
        Slot* slot = slotFor(field);
        if (!slot) return false;
        slot->isDouble = false;
        slot->integer = value;
        return true;
    }
    bool setDoubleValue(EventField field, double value);

    bool hasField(EventField field) const { return find(field) != nullptr; }

private:
    struct Slot {
        EventField field;
        bool isDouble;
        union {
            std::int64_t integer;
            double real;
        };
    };
    // Inline: a frame sets and reads a handful of fields on the hot path.
    const Slot* find(EventField field) const {
        for (std::uint8_t i = 0; i < count_; ++i) {
            if (slots_[i].field == field) return &slots_[i];
        }
        return nullptr;
    }
    Slot* slotFor(EventField field) {
        for (std::uint8_t i = 0; i < count_; ++i) {
            if (slots_[i].field == field) return &slots_[i];
        }
        if (count_ == fieldCapacity) return nullptr;
        Slot& slot = slots_[count_++];
        slot.field = field;
        return &slot;
    }

    EventType type_ = EventType::scrollWheel;
    EventFlags flags_ = 0;
    Point location_{};
    std::uint64_t timestamp_ = 0;
    std::uint8_t count_ = 0;
    std::array<Slot, fieldCapacity> slots_{};
};

// Seconds of uptime as whole nanoseconds, truncated: 0 for anything not above
// 0 (NaN included), the largest stamp from 2^64 ns (about 584 years) on, where
// a plain conversion would be undefined.
std::uint64_t nanosecondsFromSeconds(double seconds);

// A two-wheel pixel scroll event, as a frame of a glide is made: type
// scrollWheel at `location`, carrying its pixels in the point-delta fields
// (axis 1 vertical, axis 2 horizontal).
ScrollEvent makePixelScrollEvent(std::int32_t vertical, std::int32_t horizontal, Point location);

} // namespace rovelin
