#pragma once

#include <rovelin/ScrollPreset.h>

// rovelin-replay: the real engine, stream, clock and diagnostics on the
// simulated platform, driven in virtual time by a JSON Lines script.
// The format is documented in docs/replay.md.

#include <rovelin/Geometry.h>
#include <rovelin/ReplayFormat.h>
#include <rovelin/ScrollEvent.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rovelin::replay {

// What a script may hold (docs/replay.md, "Limits"). A value past a limit is
// an error at its line, never a run that is cut short.
namespace limits {
// Seconds. Every timestamp, t × 10⁹ ns plus the glide after the last line,
// fits a signed 64-bit integer (9.22e9 s), and a tick at 1000 fps still moves
// the double clock (its step there is 2e-6 s).
inline constexpr double maximumTime = 9e9;
// Frames per second of a display: above 0, at most this.
inline constexpr double maximumFramesPerSecond = 1000;
// |lines|, |point| and |fixed| of an event: what an evdev value (int32) can carry.
inline constexpr std::int64_t maximumDelta = replay::maximumDelta;
// Bytes of one line, without its line feed.
inline constexpr std::size_t maximumLineBytes = 1 << 20;
inline constexpr std::size_t maximumDisplays = 64;
// Characters of a decoded string echoed in an error message.
inline constexpr std::size_t maximumEchoedCharacters = 64;
} // namespace limits

struct Setup {
    std::vector<sim::SimulatedDisplay> displays{sim::SimulatedDisplay{}};
    bool displayLink = false;
    bool trusted = true;
    bool postAccess = true;
    std::optional<std::string> frontmost;
    std::optional<Point> pointer; // default: the main display's centre
    double speed = defaultScrollSpeed;
    double smoothing = defaultScrollSmoothing;
    bool reversed = false;
    std::vector<std::string> excluded;
    bool enabled = true;
    // The frame clock ticks only at "tick" lines (a recorded session).
    bool recordedTicks = false;
};

struct InputEvent {
    EventType type = EventType::scrollWheel;
    ScrollEvent event;
    bool hasLocation = false;
    // The verdict recorded with the event, checked by --verify.
    std::optional<TapVerdict> result;
};

struct Action {
    enum Kind { activate, sleep, sessionResign, screensChanged, pointer, set, pause, enable, tick, end } kind = end;
    std::optional<std::string> app;
    Point location;
    // screensChanged: the displays from then on.
    std::optional<std::vector<sim::SimulatedDisplay>> displays;
    std::optional<double> speed;
    std::optional<double> smoothing;
    std::optional<bool> reversed;
    std::optional<std::vector<std::string>> excluded;
};

// A frame the engine posted when the session was recorded: it runs nothing,
// --verify compares it with the frame the replay posts.
struct RecordedPost {
    ScrollEvent frame;
};

struct Step {
    double t = 0;
    std::size_t line = 0;
    std::variant<InputEvent, Action, RecordedPost> what;
};

struct Script {
    Setup setup;
    std::vector<Step> steps;
};

struct ParseError {
    std::size_t line = 0; // 0: the input as a whole
    std::string message;
};

// Reads a script one line at a time, keeping nothing but the line at hand.
class ScriptReader {
public:
    struct EndOfInput {};
    // The setup (line 1 only), a step, the end of the input, or the first fault.
    using Item = std::variant<Setup, Step, EndOfInput, ParseError>;

    explicit ScriptReader(std::istream& input) : input_(input) {}
    // After a fault or the end of the input, returns that again.
    Item next();
    // Lines read so far, blank ones included.
    std::size_t lineNumber() const { return lineNumber_; }

private:
    std::istream& input_;
    std::string text_;
    std::size_t lineNumber_ = 0;
    double lastTime_ = 0;
    bool seenStep_ = false;
    bool ended_ = false;
    bool recordedTicks_ = false;
    std::optional<Item> final_;
};

// Reads a whole script into memory; the first fault stops it.
std::variant<Script, ParseError> parseScript(std::istream& input);

// Checks a whole script in constant memory: the first fault, or nothing.
std::optional<ParseError> checkScript(std::istream& input);

// Runs a script and writes the output lines. `diagnosticsPath` switches the
// recorder on (empty: off). A fault is an engine that never came to rest
// (see RunResult); nothing is returned when the run completed.
std::optional<std::string> runScript(const Script& script, std::ostream& output, const std::string& diagnosticsPath);

struct RunResult {
    enum Status { complete, scriptFault, engineFault } status = complete;
    // scriptFault: the line and the fault; engineFault: line 0 and what went wrong.
    ParseError error;
};

// Streams a script: reads a line, runs to it, prints, forgets. Memory does not
// grow with the script. Check the script first (checkScript) where nothing may
// be printed for a bad one: here a fault stops the run where it is.
RunResult runScript(std::istream& input, std::ostream& output, const std::string& diagnosticsPath);

struct VerifyResult {
    // matched: every recorded frame and verdict was replayed, and nothing more.
    enum Status { matched, differs, scriptFault, engineFault } status = matched;
    // differs: the line of the first difference (0: after the last line) and
    // what differs; scriptFault, engineFault: as for RunResult.
    ParseError error;
    std::size_t frames = 0;
    std::size_t verdicts = 0;
};

// Runs a script as runScript does, printing nothing, and compares the frames
// it posts and the verdicts it gives with the ones recorded in the script.
VerifyResult verifyScript(std::istream& input);

// `text` made safe for one line of an error message: control characters, C1
// and bidirectional controls, quotes and backslashes escaped, bytes that are
// not UTF-8 as \xNN, cut after `maximumCharacters` with "..." after it.
std::string printable(std::string_view text, std::size_t maximumCharacters);
// printable() in double quotes, with the mark of a cut after the closing quote.
std::string quotedName(std::string_view text);

} // namespace rovelin::replay
