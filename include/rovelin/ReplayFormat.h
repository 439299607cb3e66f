#pragma once

// Lines of the replay format (docs/replay.md) as the engine's side writes
// them: the frames rovelin-replay prints, and the input lines a session
// recording holds. rovelin-replay reads the input lines back.

#include <rovelin/FrameClockPlatform.h>
#include <rovelin/Platform.h>
#include <rovelin/ScrollEvent.h>
#include <rovelin/ScrollPreset.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rovelin::replay {

inline constexpr std::pair<std::string_view, EventType> eventTypeNames[] = {
    {"scrollWheel", EventType::scrollWheel},
    {"flagsChanged", EventType::flagsChanged},
    {"leftMouseDown", EventType::leftMouseDown},
    {"rightMouseDown", EventType::rightMouseDown},
    {"otherMouseDown", EventType::otherMouseDown},
    {"tapDisabledByTimeout", EventType::tapDisabledByTimeout},
    {"tapDisabledByUserInput", EventType::tapDisabledByUserInput},
};

// In the order they are written.
inline constexpr std::pair<std::string_view, EventFlags> flagNames[] = {
    {"shift", EventFlag::shift},
    {"control", EventFlag::control},
    {"option", EventFlag::option},
    {"command", EventFlag::command},
};

// |lines|, |point| and |fixed| of an event: what an evdev value (int32) can carry.
inline constexpr std::int64_t maximumDelta = 2147483647;

// How a member of a line holds its value.
enum class MemberValue {
    delta,     // an integer within ±maximumDelta
    fraction,  // a finite number within ±maximumDelta
    integer,   // any 64-bit integer
    flags,     // a list of flagNames
    timestamp, // whole nanoseconds, never negative
    location,  // [x, y]
};

// A member of a line, and the event field it carries (delta, fraction and
// integer members only).
struct Member {
    std::string_view name;
    MemberValue value;
    EventField field{};
};

// The event fields of an input event line, in the order they are written;
// "t", "event", "flags", "location" and "result" stand around them. A member
// is written only when its field is not 0.
inline constexpr Member eventMembers[] = {
    {"lines1", MemberValue::delta, EventField::scrollWheelDeltaAxis1},
    {"lines2", MemberValue::delta, EventField::scrollWheelDeltaAxis2},
    {"lines3", MemberValue::delta, EventField::scrollWheelDeltaAxis3},
    {"point1", MemberValue::delta, EventField::scrollWheelPointDeltaAxis1},
    {"point2", MemberValue::delta, EventField::scrollWheelPointDeltaAxis2},
    {"fixed1", MemberValue::fraction, EventField::scrollWheelFixedPtDeltaAxis1},
    {"fixed2", MemberValue::fraction, EventField::scrollWheelFixedPtDeltaAxis2},
    {"continuous", MemberValue::integer, EventField::scrollWheelIsContinuous},
    {"scrollPhase", MemberValue::integer, EventField::scrollWheelScrollPhase},
    {"momentumPhase", MemberValue::integer, EventField::scrollWheelMomentumPhase},
    {"userData", MemberValue::integer, EventField::sourceUserData},
};

// Every member of a frame's "post", in the order they are written; all of
// them are always there.
inline constexpr Member postMembers[] = {
    {"point1", MemberValue::integer, EventField::scrollWheelPointDeltaAxis1},
    {"point2", MemberValue::integer, EventField::scrollWheelPointDeltaAxis2},
    {"flags", MemberValue::flags},
    {"continuous", MemberValue::integer, EventField::scrollWheelIsContinuous},
    {"userData", MemberValue::integer, EventField::sourceUserData},
    {"scrollPhase", MemberValue::integer, EventField::scrollWheelScrollPhase},
    {"momentumPhase", MemberValue::integer, EventField::scrollWheelMomentumPhase},
    {"timestamp", MemberValue::timestamp},
    {"location", MemberValue::location},
};

// "unknown" for a type the format has no name for.
std::string_view eventTypeName(EventType type);

// A display as a setup or a display change lists it.
struct DisplayLine {
    DisplayID id = 1;
    Rect bounds{0, 0, 1920, 1080};
    double framesPerSecond = 60;
    bool hasScreen = true;
    friend bool operator==(const DisplayLine&, const DisplayLine&) = default;
};

// The settings the engine runs with.
struct SettingsLine {
    double speed = defaultScrollSpeed;
    double smoothing = defaultScrollSmoothing;
    bool reversed = false;
    std::vector<std::string> excluded;
    friend bool operator==(const SettingsLine&, const SettingsLine&) = default;
};

struct SetupLine {
    std::vector<DisplayLine> displays;
    bool displayLink = false;
    std::optional<std::string> frontmost;
    Point pointer;
    SettingsLine settings;
    bool enabled = true;
};

// Every function returns one line without its line feed. Strings that are
// not UTF-8 are written with U+FFFD in place of the bad bytes.

// {"t": T, "post": {...}}: a frame the engine posted, as rovelin-replay prints it.
std::string postLine(double t, const ScrollEvent& frame);
// The setup of a recording: its ticks are the recorded "tick" lines.
std::string recordedSetupLine(const SetupLine& setup);
// An input event that reached the engine, with every field it reads and the
// engine's verdict.
std::string eventLine(double t, EventType type, const ScrollEvent& event, TapVerdict result);
// An action without members: "tick", "sleep", "pause", "enable", "end", ...
std::string actionLine(double t, std::string_view action);
std::string activateLine(double t, const std::optional<std::string>& app);
std::string pointerLine(double t, Point location);
std::string screensChangedLine(double t, const std::vector<DisplayLine>& displays);
// The members of `now` that differ from `before` (none: a save of the same values).
std::string setLine(double t, const SettingsLine& before, const SettingsLine& now);

} // namespace rovelin::replay
