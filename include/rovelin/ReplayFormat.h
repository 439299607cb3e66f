#pragma once

// Lines of the replay format (docs/replay.md) as the engine's side writes
// them: the frames rovelin-replay prints, and the input lines a session
// recording holds. rovelin-replay reads the input lines back.

#include <rovelin/FrameClockPlatform.h>
#include <rovelin/Platform.h>
#include <rovelin/ScrollEvent.h>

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
    double speed = 1.0;
    double smoothing = 0.45;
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
