// The members of a script's lines, read and checked one by one.

#include "ScriptLines.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace rovelin::replay::lines {

using nlohmann::json;

// Accepts integers as well as fractions, since is_number() covers both, and throws a Fault naming
// the member for anything else, null and booleans included. fractionalDelta() and numbers() build
// on it, so the values they test are already finite.
double number(const json& v, std::string_view name) {
    if (!v.is_number()) throw Fault{"\"" + std::string(name) + "\" must be a number"};
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw Fault{"\"" + std::string(name) + "\" must be finite"};
    return d;
}

// `allowed` and `members` are joined: a key is known if either holds it. `where` is appended to
// the message as it stands, so it must begin with a space or be empty. The callers for setup,
// display and post test is_object() first, because items() would also walk an array, using its
// indices as keys.
void onlyMembers(const json& object, std::initializer_list<std::string_view> allowed, std::string_view where,
                 std::span<const Member> members) {
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (std::string_view name : allowed) known = known || key == name;
        for (const Member& member : members) known = known || key == member.name;
        // The first unknown key throws. nlohmann::json keeps object keys sorted, so with several
        // unknown members the one named is first in key order, not the first written on the line.
        if (!known) throw Fault{"unknown member " + quotedName(key) + std::string(where)};
    }
}

namespace {

// parseAction() looks up the "do" string here. A new kind needs an entry in this table, and also a
// case in parseAction() if its line carries more than "t" and "do".
constexpr std::pair<std::string_view, Action::Kind> actionNames[] = {
    {"activate", Action::activate}, {"sleep", Action::sleep},   {"sessionResign", Action::sessionResign},
    {"screensChanged", Action::screensChanged}, {"pointer", Action::pointer}, {"set", Action::set},
    {"pause", Action::pause},       {"enable", Action::enable}, {"tick", Action::tick},
    {"end", Action::end},
};

// Member readers: each throws Fault naming the member on a wrong type.
std::string named(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A delta: within what an input device can report either way.
std::int64_t delta(const json& v, std::string_view name) {
    // A number written with a fraction or exponent, such as 3.0, is a float to the JSON library
    // and is refused even though its value is whole.
    if (!v.is_number_integer()) throw Fault{named(name) + " must be an integer"};
    bool inRange = false;
    // Unsigned values are compared as unsigned before any conversion. Read as signed first,
    // 18446744073709551615 would wrap to -1 and pass the range test.
    if (v.is_number_unsigned()) {
        inRange = v.get<std::uint64_t>() <= std::uint64_t(limits::maximumDelta);
    } else {
        const std::int64_t x = v.get<std::int64_t>();
        // The range is symmetric: -2147483647 passes and -2147483648 does not.
        inRange = x >= -limits::maximumDelta && x <= limits::maximumDelta;
    }
    // The message spells the limit out in digits, here and in fractionalDelta(), so a change to
    // limits::maximumDelta must be made in both texts too.
    if (!inRange) throw Fault{named(name) + " must be within -2147483647 to 2147483647"};
    return v.get<std::int64_t>();
}

double fractionalDelta(const json& v, std::string_view name) {
    const double d = number(v, name);
    // Fractions are kept, not rounded: 0.5 passes, 2147483647.5 is refused. Written as a negated
    // test, it would refuse a NaN as well.
    if (!(std::abs(d) <= static_cast<double>(limits::maximumDelta)))
        throw Fault{named(name) + " must be within -2147483647 to 2147483647"};
    return d;
}

// Like delta(), but with the whole signed 64-bit range allowed.
std::int64_t integer(const json& v, std::string_view name) {
    if (!v.is_number_integer()) throw Fault{"\"" + std::string(name) + "\" must be an integer"};
    // Only a value stored as unsigned can exceed the signed maximum: 9223372036854775807 passes,
    // 9223372036854775808 is refused instead of turning negative in the get below.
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

// Null is a legal value here and gives nullopt. A caller for whom an absent member means something
// else has to test contains() itself, as parseAction() does for "app".
std::optional<std::string> stringOrNull(const json& v, std::string_view name) {
    if (v.is_null()) return std::nullopt;
    return string(v, name);
}

// The length must match exactly, so callers may index the result up to count - 1 without a further
// check. A bad element is reported under the name of the list, not by its position.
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

// An empty list is valid and gives an empty vector. In a "set" action that differs from leaving
// the member out, which leaves the optional unset.
std::vector<std::string> strings(const json& v, std::string_view name) {
    if (!v.is_array()) throw Fault{"\"" + std::string(name) + "\" must be a list of strings"};
    std::vector<std::string> out;
    for (const json& item : v) out.push_back(string(item, name));
    return out;
}


// Used for both the setup and "screensChanged", so the same rules hold for each. Displays keep the
// order of the list, and members left out keep the defaults of SimulatedDisplay.
std::vector<sim::SimulatedDisplay> displayList(const json& list) {
    if (!list.is_array() || list.empty()) throw Fault{"\"displays\" must be a non-empty list"};
    if (list.size() > limits::maximumDisplays) throw Fault{"\"displays\" may hold at most 64 displays"};
    std::vector<sim::SimulatedDisplay> displays;
    std::set<std::int64_t> ids;
    for (const json& d : list) {
        if (!d.is_object()) throw Fault{"each display must be an object"};
        onlyMembers(d, {"id", "bounds", "fps", "screen"}, " in a display");
        // Must come before the lookups below: operator[] on a const json object is undefined for a
        // key that is not there.
        if (!d.contains("id") || !d.contains("bounds")) throw Fault{"a display needs \"id\" and \"bounds\""};
        sim::SimulatedDisplay display;
        const std::int64_t id = integer(d["id"], "id");
        // Tested on the 64-bit value, before the cast to DisplayID could fold a large number onto
        // another id.
        if (id < 0 || id > std::numeric_limits<DisplayID>::max()) throw Fault{"\"id\" is out of range"};
        // insert() reports false for an id already in the set, so ids 1, 2, 1 fail at the third
        // display.
        if (!ids.insert(id).second) throw Fault{"display id " + std::to_string(id) + " appears twice"};
        display.id = static_cast<DisplayID>(id);
        const std::vector<double> b = numbers(d["bounds"], "bounds", 4);
        // The last two of the four numbers are the size, and zero is refused along with negatives.
        // The first two may be negative.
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

// Combines the named bits with OR, so order and repeats do not matter and an empty list gives 0.
// One unknown name refuses the whole list.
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

// The members of each table are checked kind by kind in this order, so that a
// line with more than one bad member names the one it always has.
constexpr MemberValue eventReadOrder[] = {MemberValue::delta, MemberValue::integer, MemberValue::fraction};
// parsePost() reads only the kinds listed here. A member of postMembers with another kind would be
// required on the line and yet never stored, so a new kind needs an entry here and a case in the
// switch there.
constexpr MemberValue postReadOrder[] = {MemberValue::integer, MemberValue::flags, MemberValue::timestamp,
                                         MemberValue::location};

} // namespace

// Members left out keep the defaults of Setup. Null does not count as left out: it is a Fault for
// each member but "frontmost", where it gives nullopt as absence does.
Setup parseSetup(const json& v) {
    if (!v.is_object()) throw Fault{"\"setup\" must be an object"};
    onlyMembers(v,
                {"displays", "displayLink", "trusted", "postAccess", "frontmost", "pointer", "speed", "smoothing",
                 "reversed", "excluded", "enabled", "ticks"},
                " in \"setup\"");
    Setup setup;
    // The list replaces the single default display; it is not added to it.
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
        // Only the two accepted words reach this line, so false stands for "scheduled", which is
        // also the default.
        setup.recordedTicks = ticks == "recorded";
    }
    return setup;
}

// The caller must pass an object that has "event", since the lookup below is on a const json. The
// type is resolved and set first, then the table members, then flags, location and result.
InputEvent parseEvent(const json& v) {
    onlyMembers(v, {"t", "event", "flags", "location", "result"}, "", eventMembers);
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

    // The outer loop goes by kind and the inner one by table entry. If a line has both a bad
    // integer member and a bad delta member, the delta is reported, wherever the two stand in the
    // table or on the line.
    for (const MemberValue kind : eventReadOrder) {
        for (const Member& member : eventMembers) {
            const std::string key(member.name);
            // Members left out are skipped, so those fields keep what a fresh ScrollEvent holds.
            if (member.value != kind || !v.contains(key)) continue;
            const json& value = v[key];
            // Deltas and plain integers are stored through the same setter and differ only in the
            // range allowed. The last branch takes whatever is left, which is right as long as
            // eventReadOrder holds just these three kinds.
            if (kind == MemberValue::delta) input.event.setIntegerValue(member.field, delta(value, key));
            else if (kind == MemberValue::integer) input.event.setIntegerValue(member.field, integer(value, key));
            else input.event.setDoubleValue(member.field, fractionalDelta(value, key));
        }
    }
    if (v.contains("flags")) input.event.setFlags(flagSet(v["flags"]));
    if (v.contains("location")) {
        input.event.setLocation(point(v["location"], "location"));
        // Recorded separately because a given location may equal the event's initial one, and the
        // two cases could not be told apart afterwards.
        input.hasLocation = true;
    }
    // Without "result" the optional stays empty, which is distinct from a recorded "pass".
    if (v.contains("result")) {
        const std::string result = string(v["result"], "result");
        if (result != "pass" && result != "drop") throw Fault{"\"result\" must be \"pass\" or \"drop\""};
        input.result = result == "drop" ? TapVerdict::drop : TapVerdict::pass;
    }
    return input;
}

// Unlike an event, a post must carry every member of its table. The caller must pass an object
// that has "post".
RecordedPost parsePost(const json& v) {
    onlyMembers(v, {"t", "post"}, "");
    const json& post = v["post"];
    if (!post.is_object()) throw Fault{"\"post\" must be an object"};
    onlyMembers(post, {}, " in \"post\"", postMembers);
    // This pass over the table also lets the loops below use operator[] on the const object
    // without testing contains() again.
    for (const Member& member : postMembers) {
        if (!post.contains(member.name)) throw Fault{"\"post\" needs " + named(member.name)};
    }
    RecordedPost recorded;
    ScrollEvent& frame = recorded.frame;
    for (const MemberValue kind : postReadOrder) {
        for (const Member& member : postMembers) {
            if (member.value != kind) continue;
            const json& value = post[std::string(member.name)];
            switch (kind) {
            case MemberValue::integer:
                frame.setIntegerValue(member.field, integer(value, member.name));
                break;
            case MemberValue::flags:
                frame.setFlags(flagSet(value));
                break;
            case MemberValue::timestamp:
                // Zero and up, whole numbers only: -1 and 1.5 are refused. The signed test admits
                // a non-negative value that is stored as a signed integer.
                if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
                    throw Fault{named(member.name) + " must be a whole number of nanoseconds"};
                frame.setTimestamp(value.get<std::uint64_t>());
                break;
            case MemberValue::location:
                frame.setLocation(point(value, member.name));
                break;
            default:
                break;
            }
        }
    }
    return recorded;
}

// The kind is found first because the members allowed depend on it; each case then checks its own
// list. The caller must pass an object that has "do".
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
        // "app" must be present but may be null, so an activation without an app has to be written
        // out and cannot come from a forgotten member.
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
        // "displays" is optional here: without it action.displays stays unset, while an empty list
        // is a Fault from displayList().
        if (v.contains("displays")) action.displays = displayList(v["displays"]);
        break;
    case Action::set:
        // Each setting is optional, and an unset one stays nullopt, so "reversed": false is
        // distinct from no "reversed". A "set" with no settings is accepted.
        onlyMembers(v, {"t", "do", "speed", "smoothing", "reversed", "excluded"}, "");
        if (v.contains("speed")) action.speed = number(v["speed"], "speed");
        if (v.contains("smoothing")) action.smoothing = number(v["smoothing"], "smoothing");
        if (v.contains("reversed")) action.reversed = boolean(v["reversed"], "reversed");
        if (v.contains("excluded")) action.excluded = strings(v["excluded"], "excluded");
        break;
    // Kinds without members of their own end up here, for example "sleep", "tick" and "end". An
    // extra member such as "app" on one of them is refused, not ignored.
    default:
        onlyMembers(v, {"t", "do"}, "");
    }
    return action;
}

} // namespace rovelin::replay::lines
