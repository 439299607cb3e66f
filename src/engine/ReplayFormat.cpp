/*
 * Builds the lines of a replay file, each a JSON object rendered as text without its newline,
 * which the caller adds. The JSON type keeps insertion order, so the order of the assignments here
 * is the order of the members in the file. Timed lines start from step(), which puts "t" first,
 * and then gain an event, a posted frame or a "do" action; the setup line carries no time. Nothing
 * is remembered between calls: the caller passes the time, and for a settings change the earlier
 * values too.
 */
#include <rovelin/ReplayFormat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rovelin::replay {

using ordered = nlohmann::ordered_json;

namespace {

// An indent of -1 keeps the object on one line. The replace handler turns invalid UTF-8, say in an
// application identifier, into U+FFFD where the default handler would throw.
std::string dump(const ordered& line) { return line.dump(-1, ' ', false, ordered::error_handler_t::replace); }

// Names follow the order of flagNames, so equal flags give equal text. A bit without an entry in
// that table is left out.
ordered flagList(EventFlags flags) {
    ordered list = ordered::array();
    for (const auto& [name, bit] : flagNames) {
        if (flags & bit) list.push_back(name);
    }
    return list;
}

// A coordinate the format can hold; an event never carries anything else.
double finite(double x) { return std::isfinite(x) ? x : 0.0; }

ordered point(Point p) { return ordered::array({finite(p.x), finite(p.y)}); }

ordered displayList(const std::vector<DisplayLine>& displays) {
    ordered list = ordered::array();
    for (const DisplayLine& d : displays) {
        ordered display;
        display["id"] = d.id;
        display["bounds"] = {d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height};
        display["fps"] = d.framesPerSecond;
        display["screen"] = d.hasScreen;
        list.push_back(std::move(display));
    }
    return list;
}

ordered step(double t) {
    ordered line;
    line["t"] = t;
    return line;
}

} // namespace

std::string_view eventTypeName(EventType type) {
    for (const auto& [name, t] : eventTypeNames) {
        if (t == type) return name;
    }
    return "unknown";
}

std::string postLine(double t, const ScrollEvent& e) {
    ordered post;
    for (const Member& member : postMembers) {
        // Indexing inserts the key at its turn in postMembers, so a member that reads zero is
        // still written, unlike in eventLine().
        ordered& value = post[std::string(member.name)];
        switch (member.value) {
        case MemberValue::flags: value = flagList(e.flags()); break;
        case MemberValue::timestamp: value = e.timestamp(); break;
        // As the engine made it: a frame is always located at a finite point.
        case MemberValue::location: value = {e.location().x, e.location().y}; break;
        default: value = e.integerValue(member.field);
        }
    }
    ordered line = step(t);
    line["post"] = std::move(post);
    return dump(line);
}

std::string recordedSetupLine(const SetupLine& s) {
    ordered setup;
    setup["displays"] = displayList(s.displays);
    setup["displayLink"] = s.displayLink;
    // A default-constructed JSON value is null, so the member stays in the line even when there is
    // no frontmost application.
    setup["frontmost"] = s.frontmost ? ordered(*s.frontmost) : ordered();
    setup["pointer"] = point(s.pointer);
    setup["speed"] = s.settings.speed;
    setup["smoothing"] = s.settings.smoothing;
    setup["reversed"] = s.settings.reversed;
    setup["excluded"] = s.settings.excluded;
    setup["enabled"] = s.enabled;
    setup["ticks"] = "recorded";
    ordered line;
    line["setup"] = std::move(setup);
    return dump(line);
}

// Numeric members that read zero and an empty flag list are left out to keep lines short; a reader
// has to take a missing member as zero. Location and result are written every time.
std::string eventLine(double t, EventType type, const ScrollEvent& e, TapVerdict result) {
    ordered line = step(t);
    line["event"] = eventTypeName(type);
    // A delta is what a device can report in one value; the format holds no more.
    constexpr std::int64_t limit = maximumDelta;
    for (const Member& member : eventMembers) {
        const std::string name(member.name);
        if (member.value == MemberValue::fraction) {
            // The engine reads a fraction that is not finite as none.
            if (const double v = e.doubleValue(member.field); std::isfinite(v) && v != 0)
                line[name] = std::clamp(v, -static_cast<double>(limit), static_cast<double>(limit));
        } else if (const std::int64_t v = e.integerValue(member.field); v != 0) {
            // Only deltas are clamped: with a limit of L, a value of L + 5 is written as L and -L
            // - 5 as -L. Other integer members go out unchanged.
            line[name] = member.value == MemberValue::delta ? std::clamp(v, -limit, limit) : v;
        }
    }
    if (const ordered flags = flagList(e.flags()); !flags.empty()) line["flags"] = flags;
    line["location"] = point(e.location());
    line["result"] = result == TapVerdict::drop ? "drop" : "pass";
    return dump(line);
}

std::string actionLine(double t, std::string_view action) {
    ordered line = step(t);
    line["do"] = action;
    return dump(line);
}

std::string activateLine(double t, const std::optional<std::string>& app) {
    ordered line = step(t);
    line["do"] = "activate";
    line["app"] = app ? ordered(*app) : ordered();
    return dump(line);
}

std::string pointerLine(double t, Point location) {
    ordered line = step(t);
    line["do"] = "pointer";
    line["location"] = point(location);
    return dump(line);
}

std::string screensChangedLine(double t, const std::vector<DisplayLine>& displays) {
    ordered line = step(t);
    line["do"] = "screensChanged";
    line["displays"] = displayList(displays);
    return dump(line);
}

// Writes just the settings that differ. When both sides are equal the line holds only "t" and
// "do", which SessionRecorder uses for a glide cancelled without any change of settings.
std::string setLine(double t, const SettingsLine& before, const SettingsLine& now) {
    ordered line = step(t);
    line["do"] = "set";
    if (before.speed != now.speed) line["speed"] = now.speed;
    if (before.smoothing != now.smoothing) line["smoothing"] = now.smoothing;
    if (before.reversed != now.reversed) line["reversed"] = now.reversed;
    if (before.excluded != now.excluded) line["excluded"] = now.excluded;
    return dump(line);
}

} // namespace rovelin::replay
