#pragma once

// rovelin-replay: the real engine, stream, clock and diagnostics on the
// simulated platform, driven in virtual time by a JSON Lines script.
// The format is documented in docs/replay.md.

#include <rovelin/Geometry.h>
#include <rovelin/ScrollEvent.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rovelin::replay {

struct Setup {
    std::vector<sim::SimulatedDisplay> displays{sim::SimulatedDisplay{}};
    bool displayLink = false;
    bool trusted = true;
    bool postAccess = true;
    std::optional<std::string> frontmost;
    std::optional<Point> pointer; // default: the main display's centre
    double speed = 1.0;
    double smoothing = 0.45;
    bool reversed = false;
    std::vector<std::string> excluded;
    bool enabled = true;
};

struct InputEvent {
    EventType type = EventType::scrollWheel;
    ScrollEvent event;
    bool hasLocation = false;
};

struct Action {
    enum Kind { activate, sleep, sessionResign, screensChanged, pointer, set, pause, enable, end } kind = end;
    std::optional<std::string> app;
    Point location;
    std::optional<double> speed;
    std::optional<double> smoothing;
    std::optional<bool> reversed;
    std::optional<std::vector<std::string>> excluded;
};

struct Step {
    double t = 0;
    std::size_t line = 0;
    std::variant<InputEvent, Action> what;
};

struct Script {
    Setup setup;
    std::vector<Step> steps;
};

struct ParseError {
    std::size_t line = 0; // 0: the input as a whole
    std::string message;
};

// Reads a whole script; the first fault stops it.
std::variant<Script, ParseError> parseScript(std::istream& input);

// Runs a script and writes the output lines. `diagnosticsPath` switches the
// recorder on (empty: off).
void runScript(const Script& script, std::ostream& output, const std::string& diagnosticsPath);

// Names used in the format.
std::string_view eventTypeName(EventType type);

} // namespace rovelin::replay
