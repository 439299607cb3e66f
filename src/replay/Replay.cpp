#include "Replay.h"

#include <rovelin/ScrollEngine.h>

#include <nlohmann/json.hpp>

#include <cmath>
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

constexpr std::pair<std::string_view, EventType> eventTypes[] = {
    {"scrollWheel", EventType::scrollWheel},
    {"flagsChanged", EventType::flagsChanged},
    {"leftMouseDown", EventType::leftMouseDown},
    {"rightMouseDown", EventType::rightMouseDown},
    {"otherMouseDown", EventType::otherMouseDown},
    {"tapDisabledByTimeout", EventType::tapDisabledByTimeout},
    {"tapDisabledByUserInput", EventType::tapDisabledByUserInput},
};

constexpr std::pair<std::string_view, EventFlags> flagNames[] = {
    {"shift", EventFlag::shift},
    {"control", EventFlag::control},
    {"option", EventFlag::option},
    {"command", EventFlag::command},
};

constexpr std::pair<std::string_view, Action::Kind> actionNames[] = {
    {"activate", Action::activate}, {"sleep", Action::sleep},   {"sessionResign", Action::sessionResign},
    {"screensChanged", Action::screensChanged}, {"pointer", Action::pointer}, {"set", Action::set},
    {"pause", Action::pause},       {"enable", Action::enable}, {"end", Action::end},
};

// Field readers: each throws Fault naming the member on a wrong type. The
// parser catches it at the line and reports it; nothing here is a hot path.
double number(const json& v, std::string_view name) {
    if (!v.is_number()) throw Fault{"\"" + std::string(name) + "\" must be a number"};
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw Fault{"\"" + std::string(name) + "\" must be finite"};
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
        if (!known) throw Fault{"unknown member \"" + key + "\"" + std::string(where)};
    }
}

Setup parseSetup(const json& v) {
    if (!v.is_object()) throw Fault{"\"setup\" must be an object"};
    onlyMembers(v,
                {"displays", "displayLink", "trusted", "postAccess", "frontmost", "pointer", "speed", "smoothing",
                 "reversed", "excluded", "enabled"},
                " in \"setup\"");
    Setup setup;
    if (v.contains("displays")) {
        const json& list = v["displays"];
        if (!list.is_array() || list.empty()) throw Fault{"\"displays\" must be a non-empty list"};
        setup.displays.clear();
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
                display.framesPerSecond = number(d["fps"], "fps");
                if (display.framesPerSecond <= 0) throw Fault{"\"fps\" must be positive"};
            }
            if (d.contains("screen")) display.hasScreen = boolean(d["screen"], "screen");
            setup.displays.push_back(display);
        }
    }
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
    return setup;
}

InputEvent parseEvent(const json& v) {
    onlyMembers(v,
                {"t", "event", "lines1", "lines2", "lines3", "fixed1", "fixed2", "point1", "point2", "continuous",
                 "userData", "flags", "location"},
                "");
    const std::string name = string(v["event"], "event");
    InputEvent input;
    bool found = false;
    for (const auto& [typeName, type] : eventTypes) {
        if (name == typeName) {
            input.type = type;
            found = true;
        }
    }
    if (!found) throw Fault{"unknown event \"" + name + "\""};
    input.event.setType(input.type);

    constexpr std::pair<std::string_view, EventField> integerFields[] = {
        {"lines1", EventField::scrollWheelDeltaAxis1},   {"lines2", EventField::scrollWheelDeltaAxis2},
        {"lines3", EventField::scrollWheelDeltaAxis3},   {"point1", EventField::scrollWheelPointDeltaAxis1},
        {"point2", EventField::scrollWheelPointDeltaAxis2}, {"continuous", EventField::scrollWheelIsContinuous},
        {"userData", EventField::sourceUserData},
    };
    for (const auto& [member, field] : integerFields) {
        if (v.contains(member)) input.event.setIntegerValue(field, integer(v[std::string(member)], member));
    }
    if (v.contains("fixed1"))
        input.event.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis1, number(v["fixed1"], "fixed1"));
    if (v.contains("fixed2"))
        input.event.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis2, number(v["fixed2"], "fixed2"));
    if (v.contains("flags")) {
        EventFlags flags = 0;
        for (const std::string& flag : strings(v["flags"], "flags")) {
            bool known = false;
            for (const auto& [flagName, bit] : flagNames) {
                if (flag == flagName) {
                    flags |= bit;
                    known = true;
                }
            }
            if (!known) throw Fault{"unknown flag \"" + flag + "\""};
        }
        input.event.setFlags(flags);
    }
    if (v.contains("location")) {
        input.event.setLocation(point(v["location"], "location"));
        input.hasLocation = true;
    }
    return input;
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
    if (!found) throw Fault{"unknown action \"" + name + "\""};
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

std::string_view eventTypeName(EventType type) {
    for (const auto& [name, t] : eventTypes) {
        if (t == type) return name;
    }
    return "unknown";
}

std::variant<Script, ParseError> parseScript(std::istream& input) {
    Script script;
    std::string text;
    std::size_t lineNumber = 0;
    double lastTime = 0;
    bool seenStep = false;
    bool ended = false;
    while (std::getline(input, text)) {
        ++lineNumber;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        const json v = json::parse(text, nullptr, false);
        if (v.is_discarded()) return ParseError{lineNumber, "not valid JSON"};
        try {
            if (!v.is_object()) throw Fault{"a line must be a JSON object"};
            if (v.contains("setup")) {
                if (seenStep || lineNumber != 1) throw Fault{"\"setup\" may only stand on the first line"};
                onlyMembers(v, {"setup"}, "");
                script.setup = parseSetup(v["setup"]);
                continue;
            }
            if (ended) throw Fault{"nothing may follow \"end\""};
            if (!v.contains("t")) throw Fault{"missing \"t\""};
            const double t = number(v["t"], "t");
            if (t < lastTime) throw Fault{"time goes backwards"};
            lastTime = t;
            const bool isEvent = v.contains("event");
            const bool isAction = v.contains("do");
            if (isEvent == isAction) throw Fault{"a line needs exactly one of \"event\" and \"do\""};
            Step step;
            step.t = t;
            step.line = lineNumber;
            if (isEvent) {
                step.what = parseEvent(v);
            } else {
                Action action = parseAction(v);
                ended = action.kind == Action::end;
                step.what = std::move(action);
            }
            script.steps.push_back(std::move(step));
            seenStep = true;
        } catch (const Fault& fault) {
            return ParseError{lineNumber, fault.message};
        } catch (const json::exception& e) {
            return ParseError{lineNumber, e.what()};
        }
    }
    if (input.bad()) return ParseError{0, "the input could not be read"};
    return script;
}

namespace {

ordered flagList(EventFlags flags) {
    ordered list = ordered::array();
    for (const auto& [name, bit] : flagNames) {
        if (flags & bit) list.push_back(name);
    }
    return list;
}

class Runner {
public:
    Runner(const Script& script, std::ostream& output, const std::string& diagnosticsPath)
        : script_(script), out_(output) {
        const Setup& setup = script.setup;
        platform_.displays.setDisplays(setup.displays);
        platform_.displays.displayLinks = setup.displayLink;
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

    void run() {
        bool ended = false;
        for (const Step& step : script_.steps) {
            advanceBefore(step.t);
            if (const auto* input = std::get_if<InputEvent>(&step.what)) {
                handle(*input, step.t);
            } else {
                const Action& action = std::get<Action>(step.what);
                if (action.kind == Action::end) {
                    advanceThrough(step.t);
                    ended = true;
                    break;
                }
                perform(action);
            }
            noteClock();
        }
        if (!ended) {
            // Until the clock has stopped and no delayed call is pending. A
            // glide always ends, so the cap only guards against a fault.
            for (int guard = 0; guard < 100000000 && (engine_->frameClock().isRunning() || platform_.loop.pendingCalls() > 0);
                 ++guard) {
                if (!platform_.loop.runNext()) break;
                noteClock();
            }
        }
        if (ScrollDiagnostics* diagnostics = engine_->diagnostics()) {
            diagnostics->waitForWrites();
            ordered line;
            line["t"] = platform_.loop.now();
            line["diagnostics"] = lastWritten_.empty() ? ordered() : ordered::parse(lastWritten_);
            out_ << line.dump() << '\n';
        }
        engine_->stop();
        out_.flush();
    }

private:
    void advanceBefore(double t) {
        while (auto due = platform_.loop.nextDue()) {
            if (!(*due < t)) break;
            platform_.loop.runNext();
            noteClock();
        }
        platform_.loop.runBefore(t);
    }

    void advanceThrough(double t) {
        while (auto due = platform_.loop.nextDue()) {
            if (!(*due <= t)) break;
            platform_.loop.runNext();
            noteClock();
        }
        platform_.loop.runThrough(t);
    }

    void handle(const InputEvent& input, double t) {
        ScrollEvent event = input.event;
        if (!input.hasLocation) event.setLocation(platform_.events.pointer.value_or(Point{}));
        const TapVerdict verdict = platform_.events.deliver(input.type, event);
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
        case Action::end:
            break;
        }
    }

    void printPost(const sim::ScriptedEvents::Posted& posted) {
        const ScrollEvent& e = posted.event;
        ordered post;
        post["point1"] = e.integerValue(EventField::scrollWheelPointDeltaAxis1);
        post["point2"] = e.integerValue(EventField::scrollWheelPointDeltaAxis2);
        post["flags"] = flagList(e.flags());
        post["continuous"] = e.integerValue(EventField::scrollWheelIsContinuous);
        post["userData"] = e.integerValue(EventField::sourceUserData);
        post["scrollPhase"] = e.integerValue(EventField::scrollWheelScrollPhase);
        post["momentumPhase"] = e.integerValue(EventField::scrollWheelMomentumPhase);
        post["timestamp"] = e.timestamp();
        post["location"] = {e.location().x, e.location().y};
        ordered line;
        line["t"] = posted.time;
        line["post"] = std::move(post);
        out_ << line.dump() << '\n';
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

    const Script& script_;
    std::ostream& out_;
    sim::SimulatedPlatform platform_;
    std::optional<ScrollEngine> engine_;
    std::string_view lastMode_ = ScrollFrameClock::stopped;
    std::string lastWritten_;
};

} // namespace

void runScript(const Script& script, std::ostream& output, const std::string& diagnosticsPath) {
    Runner runner(script, output, diagnosticsPath);
    runner.run();
}

} // namespace rovelin::replay
