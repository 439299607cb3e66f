#include "Replay.h"

#include <rovelin/ScrollEngine.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <deque>
#include <istream>
#include <limits>
#include <ostream>
#include <set>

namespace rovelin::replay {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

struct Fault {
    std::string message;
};

constexpr std::pair<std::string_view, Action::Kind> actionNames[] = {
    {"activate", Action::activate}, {"sleep", Action::sleep},   {"sessionResign", Action::sessionResign},
    {"screensChanged", Action::screensChanged}, {"pointer", Action::pointer}, {"set", Action::set},
    {"pause", Action::pause},       {"enable", Action::enable}, {"tick", Action::tick},
    {"end", Action::end},
};

// Field readers: each throws Fault naming the member on a wrong type. The
// parser catches it at the line and reports it; nothing here is a hot path.
double number(const json& v, std::string_view name) {
    if (!v.is_number()) throw Fault{"\"" + std::string(name) + "\" must be a number"};
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw Fault{"\"" + std::string(name) + "\" must be finite"};
    return d;
}

std::string named(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A delta: within what an input device can report either way.
std::int64_t delta(const json& v, std::string_view name) {
    if (!v.is_number_integer()) throw Fault{named(name) + " must be an integer"};
    bool inRange = false;
    if (v.is_number_unsigned()) {
        inRange = v.get<std::uint64_t>() <= std::uint64_t(limits::maximumDelta);
    } else {
        const std::int64_t x = v.get<std::int64_t>();
        inRange = x >= -limits::maximumDelta && x <= limits::maximumDelta;
    }
    if (!inRange) throw Fault{named(name) + " must be within -2147483647 to 2147483647"};
    return v.get<std::int64_t>();
}

double fractionalDelta(const json& v, std::string_view name) {
    const double d = number(v, name);
    if (!(std::abs(d) <= static_cast<double>(limits::maximumDelta)))
        throw Fault{named(name) + " must be within -2147483647 to 2147483647"};
    return d;
}

std::int64_t integer(const json& v, std::string_view name) {
    if (!v.is_number_integer()) throw Fault{"\"" + std::string(name) + "\" must be an integer"};
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        throw Fault{"\"" + std::string(name) + "\" is out of range"};
    return v.get<std::int64_t>();
}

bool boolean(const json& v, std::string_view name) {
    if (!v.is_boolean()) throw Fault{"\"" + std::string(name) + "\" must be true or false"};
    return v.get<bool>();
}

std::string string(const json& v, std::string_view name) {
    if (!v.is_string()) throw Fault{"\"" + std::string(name) + "\" must be a string"};
    return v.get<std::string>();
}

std::optional<std::string> stringOrNull(const json& v, std::string_view name) {
    if (v.is_null()) return std::nullopt;
    return string(v, name);
}

std::vector<double> numbers(const json& v, std::string_view name, std::size_t count) {
    if (!v.is_array() || v.size() != count)
        throw Fault{"\"" + std::string(name) + "\" must be a list of " + std::to_string(count) + " numbers"};
    std::vector<double> out;
    for (const json& item : v) out.push_back(number(item, name));
    return out;
}

Point point(const json& v, std::string_view name) {
    const std::vector<double> xy = numbers(v, name, 2);
    return {xy[0], xy[1]};
}

std::vector<std::string> strings(const json& v, std::string_view name) {
    if (!v.is_array()) throw Fault{"\"" + std::string(name) + "\" must be a list of strings"};
    std::vector<std::string> out;
    for (const json& item : v) out.push_back(string(item, name));
    return out;
}

void onlyMembers(const json& object, std::initializer_list<std::string_view> allowed, std::string_view where) {
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (std::string_view name : allowed) known = known || key == name;
        if (!known) throw Fault{"unknown member " + quotedName(key) + std::string(where)};
    }
}

std::vector<sim::SimulatedDisplay> displayList(const json& list) {
    if (!list.is_array() || list.empty()) throw Fault{"\"displays\" must be a non-empty list"};
    if (list.size() > limits::maximumDisplays) throw Fault{"\"displays\" may hold at most 64 displays"};
    std::vector<sim::SimulatedDisplay> displays;
    std::set<std::int64_t> ids;
    for (const json& d : list) {
        if (!d.is_object()) throw Fault{"each display must be an object"};
        onlyMembers(d, {"id", "bounds", "fps", "screen"}, " in a display");
        if (!d.contains("id") || !d.contains("bounds")) throw Fault{"a display needs \"id\" and \"bounds\""};
        sim::SimulatedDisplay display;
        const std::int64_t id = integer(d["id"], "id");
        if (id < 0 || id > std::numeric_limits<DisplayID>::max()) throw Fault{"\"id\" is out of range"};
        if (!ids.insert(id).second) throw Fault{"display id " + std::to_string(id) + " appears twice"};
        display.id = static_cast<DisplayID>(id);
        const std::vector<double> b = numbers(d["bounds"], "bounds", 4);
        if (b[2] <= 0 || b[3] <= 0) throw Fault{"\"bounds\" needs a positive width and height"};
        display.bounds = {b[0], b[1], b[2], b[3]};
        if (d.contains("fps")) {
            // A tick must move the clock and a glide must end in few ticks.
            display.framesPerSecond = number(d["fps"], "fps");
            if (!(display.framesPerSecond > 0 && display.framesPerSecond <= limits::maximumFramesPerSecond))
                throw Fault{"\"fps\" must be above 0 and at most 1000"};
        }
        if (d.contains("screen")) display.hasScreen = boolean(d["screen"], "screen");
        displays.push_back(display);
    }
    return displays;
}

Setup parseSetup(const json& v) {
    if (!v.is_object()) throw Fault{"\"setup\" must be an object"};
    onlyMembers(v,
                {"displays", "displayLink", "trusted", "postAccess", "frontmost", "pointer", "speed", "smoothing",
                 "reversed", "excluded", "enabled", "ticks"},
                " in \"setup\"");
    Setup setup;
    if (v.contains("displays")) setup.displays = displayList(v["displays"]);
    if (v.contains("displayLink")) setup.displayLink = boolean(v["displayLink"], "displayLink");
    if (v.contains("trusted")) setup.trusted = boolean(v["trusted"], "trusted");
    if (v.contains("postAccess")) setup.postAccess = boolean(v["postAccess"], "postAccess");
    if (v.contains("frontmost")) setup.frontmost = stringOrNull(v["frontmost"], "frontmost");
    if (v.contains("pointer")) setup.pointer = point(v["pointer"], "pointer");
    if (v.contains("speed")) setup.speed = number(v["speed"], "speed");
    if (v.contains("smoothing")) setup.smoothing = number(v["smoothing"], "smoothing");
    if (v.contains("reversed")) setup.reversed = boolean(v["reversed"], "reversed");
    if (v.contains("excluded")) setup.excluded = strings(v["excluded"], "excluded");
    if (v.contains("enabled")) setup.enabled = boolean(v["enabled"], "enabled");
    if (v.contains("ticks")) {
        const std::string ticks = string(v["ticks"], "ticks");
        if (ticks != "scheduled" && ticks != "recorded")
            throw Fault{"\"ticks\" must be \"scheduled\" or \"recorded\""};
        setup.recordedTicks = ticks == "recorded";
    }
    return setup;
}

EventFlags flagSet(const json& v) {
    EventFlags flags = 0;
    for (const std::string& flag : strings(v, "flags")) {
        bool known = false;
        for (const auto& [flagName, bit] : flagNames) {
            if (flag == flagName) {
                flags |= bit;
                known = true;
            }
        }
        if (!known) throw Fault{"unknown flag " + quotedName(flag)};
    }
    return flags;
}

InputEvent parseEvent(const json& v) {
    onlyMembers(v,
                {"t", "event", "lines1", "lines2", "lines3", "fixed1", "fixed2", "point1", "point2", "continuous",
                 "scrollPhase", "momentumPhase", "userData", "flags", "location", "result"},
                "");
    const std::string name = string(v["event"], "event");
    InputEvent input;
    bool found = false;
    for (const auto& [typeName, type] : eventTypeNames) {
        if (name == typeName) {
            input.type = type;
            found = true;
        }
    }
    if (!found) throw Fault{"unknown event " + quotedName(name)};
    input.event.setType(input.type);

    constexpr std::pair<std::string_view, EventField> deltaFields[] = {
        {"lines1", EventField::scrollWheelDeltaAxis1},      {"lines2", EventField::scrollWheelDeltaAxis2},
        {"lines3", EventField::scrollWheelDeltaAxis3},      {"point1", EventField::scrollWheelPointDeltaAxis1},
        {"point2", EventField::scrollWheelPointDeltaAxis2},
    };
    for (const auto& [key, field] : deltaFields) {
        if (v.contains(key)) input.event.setIntegerValue(field, delta(v[std::string(key)], key));
    }
    constexpr std::pair<std::string_view, EventField> integerFields[] = {
        {"continuous", EventField::scrollWheelIsContinuous},
        {"scrollPhase", EventField::scrollWheelScrollPhase},
        {"momentumPhase", EventField::scrollWheelMomentumPhase},
        {"userData", EventField::sourceUserData},
    };
    for (const auto& [key, field] : integerFields) {
        if (v.contains(key)) input.event.setIntegerValue(field, integer(v[std::string(key)], key));
    }
    if (v.contains("fixed1"))
        input.event.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis1, fractionalDelta(v["fixed1"], "fixed1"));
    if (v.contains("fixed2"))
        input.event.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis2, fractionalDelta(v["fixed2"], "fixed2"));
    if (v.contains("flags")) input.event.setFlags(flagSet(v["flags"]));
    if (v.contains("location")) {
        input.event.setLocation(point(v["location"], "location"));
        input.hasLocation = true;
    }
    if (v.contains("result")) {
        const std::string result = string(v["result"], "result");
        if (result != "pass" && result != "drop") throw Fault{"\"result\" must be \"pass\" or \"drop\""};
        input.result = result == "drop" ? TapVerdict::drop : TapVerdict::pass;
    }
    return input;
}

RecordedPost parsePost(const json& v) {
    onlyMembers(v, {"t", "post"}, "");
    const json& post = v["post"];
    if (!post.is_object()) throw Fault{"\"post\" must be an object"};
    constexpr std::pair<std::string_view, EventField> fields[] = {
        {"point1", EventField::scrollWheelPointDeltaAxis1},  {"point2", EventField::scrollWheelPointDeltaAxis2},
        {"continuous", EventField::scrollWheelIsContinuous}, {"userData", EventField::sourceUserData},
        {"scrollPhase", EventField::scrollWheelScrollPhase}, {"momentumPhase", EventField::scrollWheelMomentumPhase},
    };
    onlyMembers(post,
                {"point1", "point2", "flags", "continuous", "userData", "scrollPhase", "momentumPhase", "timestamp",
                 "location"},
                " in \"post\"");
    for (std::string_view name : {"point1", "point2", "flags", "continuous", "userData", "scrollPhase",
                                  "momentumPhase", "timestamp", "location"}) {
        if (!post.contains(name)) throw Fault{"\"post\" needs " + named(name)};
    }
    RecordedPost recorded;
    ScrollEvent& frame = recorded.frame;
    for (const auto& [key, field] : fields) frame.setIntegerValue(field, integer(post[std::string(key)], key));
    frame.setFlags(flagSet(post["flags"]));
    const json& timestamp = post["timestamp"];
    if (!timestamp.is_number_unsigned() && !(timestamp.is_number_integer() && timestamp.get<std::int64_t>() >= 0))
        throw Fault{"\"timestamp\" must be a whole number of nanoseconds"};
    frame.setTimestamp(timestamp.get<std::uint64_t>());
    frame.setLocation(point(post["location"], "location"));
    return recorded;
}

Action parseAction(const json& v) {
    const std::string name = string(v["do"], "do");
    Action action;
    bool found = false;
    for (const auto& [actionName, kind] : actionNames) {
        if (name == actionName) {
            action.kind = kind;
            found = true;
        }
    }
    if (!found) throw Fault{"unknown action " + quotedName(name)};
    switch (action.kind) {
    case Action::activate:
        onlyMembers(v, {"t", "do", "app"}, "");
        if (!v.contains("app")) throw Fault{"\"activate\" needs \"app\""};
        action.app = stringOrNull(v["app"], "app");
        break;
    case Action::pointer:
        onlyMembers(v, {"t", "do", "location"}, "");
        if (!v.contains("location")) throw Fault{"\"pointer\" needs \"location\""};
        action.location = point(v["location"], "location");
        break;
    case Action::screensChanged:
        onlyMembers(v, {"t", "do", "displays"}, "");
        if (v.contains("displays")) action.displays = displayList(v["displays"]);
        break;
    case Action::set:
        onlyMembers(v, {"t", "do", "speed", "smoothing", "reversed", "excluded"}, "");
        if (v.contains("speed")) action.speed = number(v["speed"], "speed");
        if (v.contains("smoothing")) action.smoothing = number(v["smoothing"], "smoothing");
        if (v.contains("reversed")) action.reversed = boolean(v["reversed"], "reversed");
        if (v.contains("excluded")) action.excluded = strings(v["excluded"], "excluded");
        break;
    default:
        onlyMembers(v, {"t", "do"}, "");
    }
    return action;
}

} // namespace

namespace {

enum class LineRead { line, end, tooLong, failed };

// One line without its line feed (and without a carriage return before it),
// reading no further than the limit allows.
LineRead readLine(std::istream& input, std::string& text) {
    text.clear();
    std::streambuf* buffer = input.rdbuf();
    if (!buffer) return LineRead::failed;
    bool any = false;
    try {
        for (;;) {
            const int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                input.setstate(std::ios::eofbit);
                break;
            }
            any = true;
            if (c == '\n') break;
            // One byte more than the limit for a carriage return.
            if (text.size() > limits::maximumLineBytes) return LineRead::tooLong;
            text.push_back(static_cast<char>(c));
        }
    } catch (...) {
        // The file buffer throws on a failed read (a directory, an I/O error).
        input.setstate(std::ios::badbit);
        return LineRead::failed;
    }
    if (!any) return LineRead::end;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text.size() > limits::maximumLineBytes ? LineRead::tooLong : LineRead::line;
}

} // namespace

ScriptReader::Item ScriptReader::next() {
    if (final_) return *final_;
    for (;;) {
        const LineRead read = readLine(input_, text_);
        if (read == LineRead::end) return *(final_ = EndOfInput{});
        if (read == LineRead::failed) return *(final_ = ParseError{0, "the input could not be read"});
        ++lineNumber_;
        if (read == LineRead::tooLong)
            return *(final_ = ParseError{lineNumber_, "the line is longer than 1048576 bytes"});
        if (text_.find_first_not_of(" \t") == std::string::npos) continue;

        const json v = json::parse(text_, nullptr, false);
        if (v.is_discarded()) return *(final_ = ParseError{lineNumber_, "not valid JSON"});
        try {
            if (!v.is_object()) throw Fault{"a line must be a JSON object"};
            if (v.contains("setup")) {
                if (seenStep_ || lineNumber_ != 1) throw Fault{"\"setup\" may only stand on the first line"};
                onlyMembers(v, {"setup"}, "");
                Setup setup = parseSetup(v["setup"]);
                recordedTicks_ = setup.recordedTicks;
                return setup;
            }
            if (ended_) throw Fault{"nothing may follow \"end\""};
            if (!v.contains("t")) throw Fault{"missing \"t\""};
            const double t = number(v["t"], "t");
            if (t < lastTime_) throw Fault{"time goes backwards"};
            if (t > limits::maximumTime) throw Fault{"\"t\" must be at most 9000000000"};
            lastTime_ = t;
            const bool isEvent = v.contains("event");
            const bool isAction = v.contains("do");
            const bool isPost = v.contains("post");
            if (int(isEvent) + int(isAction) + int(isPost) != 1)
                throw Fault{"a line needs exactly one of \"event\" and \"do\", or a \"post\" alone"};
            Step step;
            step.t = t;
            step.line = lineNumber_;
            if (isEvent) {
                step.what = parseEvent(v);
            } else if (isPost) {
                step.what = parsePost(v);
            } else {
                Action action = parseAction(v);
                if (action.kind == Action::tick && !recordedTicks_)
                    throw Fault{"\"tick\" needs \"ticks\": \"recorded\" in the setup"};
                ended_ = action.kind == Action::end;
                step.what = std::move(action);
            }
            seenStep_ = true;
            return step;
        } catch (const Fault& fault) {
            return *(final_ = ParseError{lineNumber_, fault.message});
        } catch (const json::exception& e) {
            return *(final_ = ParseError{lineNumber_, printable(e.what(), 200)});
        }
    }
}

std::variant<Script, ParseError> parseScript(std::istream& input) {
    Script script;
    ScriptReader reader(input);
    for (;;) {
        ScriptReader::Item item = reader.next();
        if (auto* setup = std::get_if<Setup>(&item)) script.setup = std::move(*setup);
        else if (auto* step = std::get_if<Step>(&item)) script.steps.push_back(std::move(*step));
        else if (auto* error = std::get_if<ParseError>(&item)) return std::move(*error);
        else return script;
    }
}

std::optional<ParseError> checkScript(std::istream& input) {
    ScriptReader reader(input);
    for (;;) {
        ScriptReader::Item item = reader.next();
        if (auto* error = std::get_if<ParseError>(&item)) return std::move(*error);
        if (std::holds_alternative<ScriptReader::EndOfInput>(item)) return std::nullopt;
    }
}

namespace {

// Appends one code point as \uXXXX.
void appendEscapedCodePoint(std::string& out, std::uint32_t codePoint) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(codePoint));
    out += text;
}

// The length of the UTF-8 sequence at `at` and its code point, or 0 when the
// bytes there are no valid sequence.
std::size_t decodeUtf8(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// Characters that move the cursor, end the line, start a terminal sequence
// or reorder what follows them on screen.
bool isControl(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

namespace {

// The escaped text, and whether it was cut.
std::pair<std::string, bool> escaped(std::string_view text, std::size_t maximumCharacters) {
    std::string out;
    std::size_t characters = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (characters == maximumCharacters) return {out, true};
        ++characters;
        std::uint32_t c = 0;
        const std::size_t length = decodeUtf8(text, at, c);
        if (length == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
            out += hex;
            ++at;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (isControl(c)) appendEscapedCodePoint(out, c);
            else out.append(text.substr(at, length));
        }
        at += length;
    }
    return {out, false};
}

} // namespace

std::string printable(std::string_view text, std::size_t maximumCharacters) {
    auto [out, cut] = escaped(text, maximumCharacters);
    return cut ? out + "..." : out;
}

std::string quotedName(std::string_view text) {
    auto [inner, cut] = escaped(text, limits::maximumEchoedCharacters);
    return "\"" + inner + "\"" + (cut ? "..." : "");
}

namespace {

// The engine never came to rest: a fault of the engine, not of the script.
struct NoRest {};

// Matches the frames a replay posts with the ones recorded in its script,
// in order, and the verdicts with the recorded ones.
class Verifier {
public:
    void expect(std::size_t line, double t, const ScrollEvent& frame) {
        expected_.emplace_back(line, postLine(t, frame));
        match();
    }
    void replayed(double t, const ScrollEvent& frame) {
        replayed_.push_back(postLine(t, frame));
        match();
    }
    void verdict(std::size_t line, TapVerdict recorded, TapVerdict replayed) {
        if (difference_) return;
        if (recorded != replayed) {
            difference_ = ParseError{line, std::string("the engine's verdict differs: recorded \"") + name(recorded) +
                                               "\", replayed \"" + name(replayed) + "\""};
            return;
        }
        ++verdicts_;
    }
    // After the run: what is left on either side differs too.
    void finish() {
        if (difference_) return;
        if (!expected_.empty()) {
            difference_ = ParseError{expected_.front().first, "the replay posted no frame for this recorded one"};
        } else if (!replayed_.empty()) {
            difference_ = ParseError{0, "the replay posted a frame that was not recorded: " + replayed_.front()};
        }
    }
    const std::optional<ParseError>& difference() const { return difference_; }
    std::size_t frames() const { return frames_; }
    std::size_t verdicts() const { return verdicts_; }

private:
    static const char* name(TapVerdict verdict) { return verdict == TapVerdict::drop ? "drop" : "pass"; }
    void match() {
        while (!difference_ && !expected_.empty() && !replayed_.empty()) {
            if (expected_.front().second != replayed_.front()) {
                difference_ = ParseError{expected_.front().first, "the replayed frame differs: recorded " +
                                                                      expected_.front().second + ", replayed " +
                                                                      replayed_.front()};
                return;
            }
            ++frames_;
            expected_.pop_front();
            replayed_.pop_front();
        }
    }

    std::deque<std::pair<std::size_t, std::string>> expected_;
    std::deque<std::string> replayed_;
    std::optional<ParseError> difference_;
    std::size_t frames_ = 0;
    std::size_t verdicts_ = 0;
};

class Runner {
public:
    // Virtual seconds that the clock may run after the last input line. Every
    // glide ends within a few seconds; past this the engine is at fault.
    static constexpr double maximumRunOnSeconds = 3600;

    Runner(const Setup& setup, std::ostream& output, const std::string& diagnosticsPath, Verifier* verifier = nullptr)
        : out_(output), verifier_(verifier) {
        platform_.displays.setDisplays(setup.displays);
        platform_.displays.displayLinks = setup.displayLink;
        platform_.displays.manualFrames = setup.recordedTicks;
        // Printed as they come, never kept: memory stays flat however long the script.
        platform_.displays.keepMade = false;
        platform_.events.keepPosted = false;
        platform_.events.trusted = setup.trusted;
        platform_.events.postAccess = setup.postAccess;
        const Rect main = setup.displays.front().bounds;
        platform_.events.pointer = setup.pointer.value_or(Point{main.x + main.width / 2, main.y + main.height / 2});
        if (setup.frontmost) platform_.workspace.frontmost = RunningApplication{setup.frontmost, *setup.frontmost};
        platform_.events.onPost = [this](const sim::ScriptedEvents::Posted& posted) { printPost(posted); };

        auto diagnostics = ScrollDiagnostics::fromValue(
            diagnosticsPath.empty() ? std::nullopt : std::optional<std::string_view>(diagnosticsPath),
            platform_.loop, platform_.events);
        if (diagnostics) {
            diagnostics->setWriteObserver([this](const ScrollDiagnostics::Snapshot& snapshot, bool written) {
                // On the writer thread; read on the main thread only after waitForWrites().
                if (written) lastWritten_ = snapshot.json();
            });
        }
        engine_.emplace(platform_.platform(), std::move(diagnostics));
        engine_->stream().speed = setup.speed;
        engine_->stream().smoothing = setup.smoothing;
        engine_->stream().reversed = setup.reversed;
        engine_->excluded = {setup.excluded.begin(), setup.excluded.end()};
        if (setup.enabled) enable();
    }

    // Runs virtual time up to the step and handles it. Nothing after an "end"
    // or a fault.
    void step(const Step& step) {
        if (ended_ || fault_) return;
        if (const auto* post = std::get_if<RecordedPost>(&step.what)) {
            // Runs nothing: only --verify looks at it.
            if (verifier_) verifier_->expect(step.line, step.t, post->frame);
            return;
        }
        try {
            advanceBefore(step.t);
            lastInput_ = step.t;
            if (const auto* input = std::get_if<InputEvent>(&step.what)) {
                handle(*input, step.t, step.line);
            } else {
                const Action& action = std::get<Action>(step.what);
                if (action.kind == Action::end) {
                    advanceThrough(step.t);
                    ended_ = true;
                    return;
                }
                perform(action);
            }
            noteClock();
        } catch (const NoRest&) {
            noteFault();
        }
    }

    // After the last line: without an "end", until the clock has stopped and
    // no delayed call is pending; then the diagnostics line.
    void finish() {
        if (!ended_ && !fault_) {
            try {
                while (engine_->frameClock().isRunning() || platform_.loop.pendingCalls() > 0) {
                    checkRest();
                    if (!platform_.loop.runNext()) break;
                    noteClock();
                }
            } catch (const NoRest&) {
                noteFault();
            }
        }
        if (ScrollDiagnostics* diagnostics = engine_->diagnostics(); diagnostics && !fault_) {
            diagnostics->waitForWrites();
            ordered line;
            line["t"] = platform_.loop.now();
            line["diagnostics"] = lastWritten_.empty() ? ordered() : ordered::parse(lastWritten_);
            out_ << line.dump() << '\n';
        }
        engine_->stop();
        out_.flush();
    }

    bool ended() const { return ended_; }
    const std::optional<std::string>& fault() const { return fault_; }

private:
    void advanceBefore(double t) {
        while (auto due = platform_.loop.nextDue()) {
            if (!(*due < t)) break;
            checkRest();
            platform_.loop.runNext();
            noteClock();
        }
        platform_.loop.runBefore(t);
    }

    void advanceThrough(double t) {
        while (auto due = platform_.loop.nextDue()) {
            if (!(*due <= t)) break;
            checkRest();
            platform_.loop.runNext();
            noteClock();
        }
        platform_.loop.runThrough(t);
    }

    void checkRest() const {
        if (platform_.loop.now() - lastInput_ > maximumRunOnSeconds) throw NoRest{};
    }

    void noteFault() {
        char text[160];
        std::snprintf(text, sizeof text, "the engine did not come to rest within %.0f s of virtual time after t = %.17g",
                      maximumRunOnSeconds, lastInput_);
        fault_ = text;
    }

    void handle(const InputEvent& input, double t, std::size_t lineNumber) {
        ScrollEvent event = input.event;
        if (!input.hasLocation) event.setLocation(platform_.events.pointer.value_or(Point{}));
        const TapVerdict verdict = platform_.events.deliver(input.type, event);
        if (verifier_ && input.result) verifier_->verdict(lineNumber, *input.result, verdict);
        ordered line;
        line["t"] = t;
        line["event"] = eventTypeName(input.type);
        line["result"] = verdict == TapVerdict::drop ? "drop" : "pass";
        out_ << line.dump() << '\n';
    }

    // As the application turns smoothing on and off.
    void enable() {
        if (!engine_->enabled && engine_->start()) engine_->enabled = true;
    }
    void pause() {
        engine_->enabled = false;
        engine_->cancelGlide();
        engine_->stop();
    }

    void perform(const Action& action) {
        switch (action.kind) {
        case Action::activate:
            platform_.workspace.activate(action.app ? std::optional(RunningApplication{action.app, *action.app})
                                                    : std::nullopt);
            break;
        case Action::sleep:
            platform_.workspace.sleep();
            break;
        case Action::sessionResign:
            platform_.workspace.sessionResign();
            break;
        case Action::screensChanged:
            if (action.displays) platform_.displays.setDisplays(*action.displays);
            platform_.workspace.screensChanged();
            break;
        case Action::pointer:
            platform_.events.pointer = action.location;
            break;
        case Action::set:
            if (action.speed) engine_->stream().speed = *action.speed;
            if (action.smoothing) engine_->stream().smoothing = *action.smoothing;
            if (action.reversed) engine_->stream().reversed = *action.reversed;
            if (action.excluded) engine_->excluded = {action.excluded->begin(), action.excluded->end()};
            // The settings save: the glide ends before anything is written.
            engine_->cancelGlide();
            break;
        case Action::pause:
            pause();
            break;
        case Action::enable:
            enable();
            break;
        case Action::tick:
            // Nothing when no clock runs: the recording was cut mid-glide.
            platform_.displays.fireFrame();
            break;
        case Action::end:
            break;
        }
    }

    void printPost(const sim::ScriptedEvents::Posted& posted) {
        out_ << postLine(posted.time, posted.event) << '\n';
        if (verifier_) verifier_->replayed(posted.time, posted.event);
    }

    void noteClock() {
        const std::string_view mode = engine_->frameClock().mode();
        if (mode == lastMode_) return;
        lastMode_ = mode;
        ordered line;
        line["t"] = platform_.loop.now();
        line["clock"] = mode;
        out_ << line.dump() << '\n';
    }

    std::ostream& out_;
    Verifier* verifier_;
    sim::SimulatedPlatform platform_;
    std::optional<ScrollEngine> engine_;
    std::string_view lastMode_ = ScrollFrameClock::stopped;
    std::string lastWritten_;
    double lastInput_ = 0;
    bool ended_ = false;
    std::optional<std::string> fault_;
};

} // namespace

std::optional<std::string> runScript(const Script& script, std::ostream& output, const std::string& diagnosticsPath) {
    Runner runner(script.setup, output, diagnosticsPath);
    for (const Step& step : script.steps) {
        if (runner.ended() || runner.fault()) break;
        runner.step(step);
    }
    runner.finish();
    return runner.fault();
}

RunResult runScript(std::istream& input, std::ostream& output, const std::string& diagnosticsPath) {
    ScriptReader reader(input);
    ScriptReader::Item item = reader.next();
    Setup setup;
    if (auto* first = std::get_if<Setup>(&item)) {
        setup = std::move(*first);
        item = reader.next();
    }
    Runner runner(setup, output, diagnosticsPath);
    for (;; item = reader.next()) {
        if (const auto* step = std::get_if<Step>(&item)) {
            runner.step(*step);
            if (runner.fault()) break;
        } else if (const auto* error = std::get_if<ParseError>(&item)) {
            // Left unfinished: the script's own fault is the news.
            return RunResult{RunResult::scriptFault, *error};
        } else {
            break;
        }
    }
    runner.finish();
    if (runner.fault()) return RunResult{RunResult::engineFault, ParseError{0, *runner.fault()}};
    return RunResult{};
}

VerifyResult verifyScript(std::istream& input) {
    ScriptReader reader(input);
    ScriptReader::Item item = reader.next();
    Setup setup;
    if (auto* first = std::get_if<Setup>(&item)) {
        setup = std::move(*first);
        item = reader.next();
    }
    // The run's own lines go nowhere.
    std::ostream discarded(nullptr);
    Verifier verifier;
    Runner runner(setup, discarded, "", &verifier);
    for (;; item = reader.next()) {
        if (const auto* step = std::get_if<Step>(&item)) {
            runner.step(*step);
            if (runner.fault() || verifier.difference()) break;
        } else if (const auto* error = std::get_if<ParseError>(&item)) {
            return VerifyResult{VerifyResult::scriptFault, *error};
        } else {
            break;
        }
    }
    runner.finish();
    if (runner.fault()) return VerifyResult{VerifyResult::engineFault, ParseError{0, *runner.fault()}};
    verifier.finish();
    VerifyResult result;
    if (verifier.difference()) {
        result.status = VerifyResult::differs;
        result.error = *verifier.difference();
    }
    result.frames = verifier.frames();
    result.verdicts = verifier.verdicts();
    return result;
}

} // namespace rovelin::replay
