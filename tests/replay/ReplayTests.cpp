// rovelin-replay: bad scripts stop with status 2 and one message naming the
// line and the fault; the example scripts give their committed output; and
// the time rules of the format hold.

#include "../engine/TestSupport.h"
#include "Replay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <variant>
#include <vector>

namespace rovelin::replay {
namespace {

// Gives either a whole script or the first error, from text instead of a file.
std::variant<Script, ParseError> parse(const std::string& text) {
    std::istringstream in(text);
    return parseScript(in);
}

// Runs a script inside the test process and returns its output as one JSON value per line. A
// script that does not parse fails the expectation, and std::get then throws, so the test cannot
// go on with an empty result.
std::vector<nlohmann::json> run(const std::string& text, const std::string& diagnosticsPath = "") {
    const auto parsed = parse(text);
    EXPECT_TRUE(std::holds_alternative<Script>(parsed));
    std::ostringstream out;
    runScript(std::get<Script>(parsed), out, diagnosticsPath);
    std::vector<nlohmann::json> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Output lines are told apart by the members they have, such as "post", "clock" or "result", so
// counting a member counts one kind of line.
std::size_t countOf(const std::vector<nlohmann::json>& lines, const char* member) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [member](const auto& line) { return line.contains(member); }));
}

// Failing table rows print as their names.
template <class Case>
    requires requires(const Case& c) { c.name; }
// GoogleTest finds this through the case's namespace. The constraint limits it to types with a
// name member, so other types keep their usual printing.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

struct ToolRun {
    // Stays -1 when the tool did not exit by itself, which no expected status matches.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built tool, with the recorder switched off unless asked for.
ToolRun runTool(const test::TempDir& dir, const std::string& arguments, const std::string& input = "") {
    const std::string in = dir.file("stdin.jsonl");
    const std::string out = dir.file("stdout.jsonl");
    const std::string err = dir.file("stderr.txt");
    // The temporary stream is closed at the end of this statement, so the input is complete on
    // disk before the command starts.
    std::ofstream(in) << input;
    // Both streams go to files so that they can be compared separately. The arguments are inserted
    // as they stand, so callers put quotes around paths themselves.
    const std::string command = "env -u ROVELIN_DIAGNOSTICS '" ROVELIN_REPLAY_BINARY "' " + arguments + " <'" + in +
                                "' >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    ToolRun result;
    // std::system returns a wait status, not the exit code: an exit with 2 usually arrives as 512
    // and has to be unpacked.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = test::readFile(out);
    result.err = test::readFile(err);
    return result;
}

// ---- Parse errors

struct ParseErrorCase {
    const char* name;
    std::string script;
    // Counted from 1, blank lines included.
    std::size_t line;
    // A part of the message, not all of it, so a case pins what matters and leaves the rest of the
    // wording free.
    std::string fault;
};

struct ParseErrorTest : ::testing::TestWithParam<ParseErrorCase> {};

// Runs once per table row and checks the parser alone, without the tool's path prefix or exit
// status.
TEST_P(ParseErrorTest, NamesTheLineAndTheFault) {
    const ParseErrorCase& c = GetParam();
    const auto parsed = parse(c.script);
    ASSERT_TRUE(std::holds_alternative<ParseError>(parsed));
    const ParseError& error = std::get<ParseError>(parsed);
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.fault), std::string::npos) << error.message;
}

const std::string notch = R"({"t": 0, "event": "scrollWheel", "lines1": -1})"
                          "\n";

INSTANTIATE_TEST_SUITE_P(
    Replay, ParseErrorTest,
    ::testing::Values(
        ParseErrorCase{"NotJson", R"({"t": 0, "event": "scrollWheel")", 1, "not valid JSON"},
        ParseErrorCase{"NotJsonOnALaterLine", notch + notch + "t = 0.5\n", 3, "not valid JSON"},
        ParseErrorCase{"BlankLinesAreCounted", notch + "\n\n{\"t\": 1,}\n", 4, "not valid JSON"},
        ParseErrorCase{"NotAnObject", "[0, \"scrollWheel\"]", 1, "must be a JSON object"},
        ParseErrorCase{"UnknownMemberOfAnEvent", R"({"t": 0, "event": "scrollWheel", "line1": 1})", 1,
                       R"(unknown member "line1")"},
        ParseErrorCase{"UnknownMemberOfAnAction", R"({"t": 0, "do": "sleep", "app": "x"})", 1,
                       R"(unknown member "app")"},
        ParseErrorCase{"UnknownMemberOfTheSetup", R"({"setup": {"fps": 60}})", 1,
                       R"(unknown member "fps" in "setup")"},
        ParseErrorCase{"UnknownMemberOfADisplay",
                       R"({"setup": {"displays": [{"id": 1, "bounds": [0, 0, 10, 10], "hz": 60}]}})", 1,
                       R"(unknown member "hz" in a display)"},
        ParseErrorCase{"UnknownEvent", R"({"t": 0, "event": "keyDown"})", 1, R"(unknown event "keyDown")"},
        ParseErrorCase{"UnknownAction", R"({"t": 0, "do": "wake"})", 1, R"(unknown action "wake")"},
        ParseErrorCase{"UnknownFlag", R"({"t": 0, "event": "flagsChanged", "flags": ["shift", "hyper"]})", 1,
                       R"(unknown flag "hyper")"},
        ParseErrorCase{"TimeIsAString", R"({"t": "0", "event": "scrollWheel"})", 1, R"("t" must be a number)"},
        ParseErrorCase{"LinesAreFractional", R"({"t": 0, "event": "scrollWheel", "lines1": 1.5})", 1,
                       R"("lines1" must be an integer)"},
        ParseErrorCase{"FlagsAreNotAList", R"({"t": 0, "event": "scrollWheel", "flags": "shift"})", 1,
                       R"("flags" must be a list of strings)"},
        ParseErrorCase{"LocationHasOneNumber", R"({"t": 0, "event": "scrollWheel", "location": [1]})", 1,
                       R"("location" must be a list of 2 numbers)"},
        ParseErrorCase{"SetupFlagIsAString", R"({"setup": {"trusted": "yes"}})", 1,
                       R"("trusted" must be true or false)"},
        ParseErrorCase{"ApplicationIsANumber", R"({"t": 0, "do": "activate", "app": 3})", 1,
                       R"("app" must be a string)"},
        ParseErrorCase{"TimeGoesBackwards",
                       R"({"t": 0.5, "do": "sleep"})"
                       "\n"
                       R"({"t": 0.5, "do": "sleep"})"
                       "\n"
                       R"({"t": 0.4, "do": "sleep"})",
                       3, "time goes backwards"},
        ParseErrorCase{"TimeBelowZero", R"({"t": -0.1, "do": "sleep"})", 1, "time goes backwards"},
        ParseErrorCase{"TimeMissing", R"({"event": "scrollWheel"})", 1, R"(missing "t")"},
        ParseErrorCase{"EventAndAction", R"({"t": 0, "event": "scrollWheel", "do": "sleep"})", 1,
                       R"(exactly one of "event" and "do")"},
        ParseErrorCase{"NeitherEventNorAction", R"({"t": 0})", 1, R"(exactly one of "event" and "do")"},
        ParseErrorCase{"SetupAfterTheFirstLine", notch + R"({"setup": {}})", 2, "first line"},
        ParseErrorCase{"LineAfterEnd", R"({"t": 1, "do": "end"})" "\n" R"({"t": 2, "do": "sleep"})", 2,
                       R"(nothing may follow "end")"},
        ParseErrorCase{"ActivateWithoutApp", R"({"t": 0, "do": "activate"})", 1, R"("activate" needs "app")"},
        ParseErrorCase{"PointerWithoutLocation", R"({"t": 0, "do": "pointer"})", 1,
                       R"("pointer" needs "location")"},
        // Limits: each of these once hung the tool, ran for seconds or cut a glide short.
        ParseErrorCase{"TimeWhereATickNoLongerMovesTheClock", R"({"t": 1e300, "event": "scrollWheel", "lines1": -1})",
                       1, R"("t" must be at most 9000000000)"},
        ParseErrorCase{"TimeWhoseNanosecondsOverflow", notch + R"({"t": 2e10, "do": "sleep"})", 2,
                       R"("t" must be at most 9000000000)"},
        ParseErrorCase{"FramesPerSecondNoDisplayHas",
                       R"({"setup": {"displays": [{"id": 1, "bounds": [0, 0, 10, 10], "fps": 1e9}]}})", 1,
                       R"("fps" must be above 0 and at most 1000)"},
        ParseErrorCase{"FramesPerSecondZero",
                       R"({"setup": {"displays": [{"id": 1, "bounds": [0, 0, 10, 10], "fps": 0}]}})", 1,
                       R"("fps" must be above 0 and at most 1000)"},
        ParseErrorCase{"LinesBeyondAnInputValue", R"({"t": 0, "event": "scrollWheel", "lines1": 2147483648})", 1,
                       R"("lines1" must be within -2147483647 to 2147483647)"},
        ParseErrorCase{"PointsBeyondAnInputValue", R"({"t": 0, "event": "scrollWheel", "point2": -9223372036854775808})",
                       1, R"("point2" must be within -2147483647 to 2147483647)"},
        ParseErrorCase{"FractionalLinesBeyondAnInputValue", R"({"t": 0, "event": "scrollWheel", "fixed1": -1e300})", 1,
                       R"("fixed1" must be within -2147483647 to 2147483647)"},
        ParseErrorCase{"TooManyDisplays",
                       [] {
                           std::string displays;
                           // Ids 0 to 64 make 65 displays, one more than allowed.
                           for (int id = 0; id < 65; ++id) {
                               displays += (id ? ", " : "") + std::string(R"({"id": )") + std::to_string(id) +
                                           R"(, "bounds": [0, 0, 10, 10]})";
                           }
                           return R"({"setup": {"displays": [)" + displays + "]}}";
                       }(),
                       1, R"("displays" may hold at most 64 displays)"},
        ParseErrorCase{"LineLongerThanAMebibyte",
                       notch + R"({"t": 1, "do": "activate", "app": ")" + std::string(1 << 20, 'a') + "\"}", 2,
                       "the line is longer than 1048576 bytes"},
        // Decoded strings come back escaped and cut, on one line.
        ParseErrorCase{"NewLineInAName", R"({"t": 0, "event": "scroll\nWheel"})", 1,
                       R"(unknown event "scroll\nWheel")"},
        ParseErrorCase{"TerminalSequenceInAName", R"({"t": 0, "do": "\u001b[2J\u009b1m"})", 1,
                       R"(unknown action "\u001b[2J\u009b1m")"},
        ParseErrorCase{"TickWithoutRecordedTicks", notch + R"({"t": 1, "do": "tick"})", 2,
                       R"("tick" needs "ticks": "recorded")"},
        ParseErrorCase{"UnknownTicks", R"({"setup": {"ticks": "sometimes"}})", 1, R"("ticks" must be)"},
        ParseErrorCase{"UnknownResult", R"({"t": 0, "event": "scrollWheel", "result": "kept"})", 1,
                       R"("result" must be "pass" or "drop")"},
        ParseErrorCase{"PostWithoutItsTimestamp",
                       R"({"t": 0, "post": {"point1": -2, "point2": 0, "flags": [], "continuous": 1, )"
                       R"("userData": 1, "scrollPhase": 0, "momentumPhase": 0, "location": [1, 2]}})",
                       1, R"("post" needs "timestamp")"},
        ParseErrorCase{"PostAndEvent", R"({"t": 0, "event": "scrollWheel", "post": {}})", 1, "exactly one of"},
        ParseErrorCase{"LongName", R"({"t": 0, "event": "scrollWheel", "flags": [")" + std::string(5000, 'x') + "\"]}",
                       1, "unknown flag \"" + std::string(64, 'x') + "\"..."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ReplayParse, ReadsEveryMemberOfTheFormat) {
    // The third line ends with a carriage return and a line feed, so the reader has to accept both
    // line endings. The last line has no ending at all.
    const auto parsed = parse(
        R"({"setup": {"displays": [{"id": 4, "bounds": [0, 0, 800, 600], "fps": 75, "screen": false}], )"
        R"("displayLink": true, "trusted": true, "postAccess": false, "frontmost": "org.example.Viewer", )"
        R"("pointer": [5, 6], "speed": 2, "smoothing": 0.1, "reversed": true, "excluded": ["a"], "enabled": false}})"
        "\n"
        R"({"t": 0.5, "event": "scrollWheel", "lines1": 1, "lines2": 2, "lines3": 3, "fixed1": 1.5, )"
        R"("fixed2": -0.5, "point1": 7, "point2": 8, "continuous": 1, "userData": 9, "flags": ["shift", "command"], )"
        R"("location": [10, 11]})"
        "\n"
        R"({"t": 0.5, "do": "set", "speed": 1.5, "smoothing": 0.2, "reversed": false, "excluded": []})"
        "\r\n"
        R"({"t": 0.75, "do": "activate", "app": null})");
    ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << std::get<ParseError>(parsed).message;
    const Script& script = std::get<Script>(parsed);

    const replay::Setup& setup = script.setup;
    ASSERT_EQ(setup.displays.size(), 1u);
    EXPECT_EQ(setup.displays[0].id, 4u);
    EXPECT_EQ(setup.displays[0].bounds, (Rect{0, 0, 800, 600}));
    EXPECT_EQ(setup.displays[0].framesPerSecond, 75);
    EXPECT_FALSE(setup.displays[0].hasScreen);
    EXPECT_TRUE(setup.displayLink);
    EXPECT_FALSE(setup.postAccess);
    EXPECT_EQ(setup.frontmost, "org.example.Viewer");
    EXPECT_EQ(setup.pointer, (Point{5, 6}));
    EXPECT_EQ(setup.speed, 2);
    EXPECT_EQ(setup.smoothing, 0.1);
    EXPECT_TRUE(setup.reversed);
    EXPECT_EQ(setup.excluded, std::vector<std::string>{"a"});
    EXPECT_FALSE(setup.enabled);

    ASSERT_EQ(script.steps.size(), 3u);
    EXPECT_EQ(script.steps[0].line, 2u);
    const InputEvent& input = std::get<InputEvent>(script.steps[0].what);
    const ScrollEvent& e = input.event;
    EXPECT_EQ(input.type, EventType::scrollWheel);
    EXPECT_EQ(e.integerValue(EventField::scrollWheelDeltaAxis1), 1);
    EXPECT_EQ(e.integerValue(EventField::scrollWheelDeltaAxis2), 2);
    EXPECT_EQ(e.integerValue(EventField::scrollWheelDeltaAxis3), 3);
    EXPECT_EQ(e.doubleValue(EventField::scrollWheelFixedPtDeltaAxis1), 1.5);
    EXPECT_EQ(e.doubleValue(EventField::scrollWheelFixedPtDeltaAxis2), -0.5);
    EXPECT_EQ(e.integerValue(EventField::scrollWheelPointDeltaAxis1), 7);
    EXPECT_EQ(e.integerValue(EventField::scrollWheelPointDeltaAxis2), 8);
    EXPECT_EQ(e.integerValue(EventField::scrollWheelIsContinuous), 1);
    EXPECT_EQ(e.integerValue(EventField::sourceUserData), 9);
    EXPECT_EQ(e.flags(), EventFlag::shift | EventFlag::command);
    EXPECT_TRUE(input.hasLocation);
    EXPECT_EQ(e.location(), (Point{10, 11}));

    const Action& set = std::get<Action>(script.steps[1].what);
    EXPECT_EQ(set.kind, Action::set);
    EXPECT_EQ(set.speed, 1.5);
    EXPECT_EQ(set.smoothing, 0.2);
    EXPECT_EQ(set.reversed, false);
    // The list is present but empty, and it has to arrive as an empty list.
    EXPECT_EQ(set.excluded, std::vector<std::string>{});
    const Action& activate = std::get<Action>(script.steps[2].what);
    EXPECT_EQ(activate.kind, Action::activate);
    // Null is a valid value and means no application. Leaving the member out is an error, as the
    // "ActivateWithoutApp" case shows.
    EXPECT_EQ(activate.app, std::nullopt);
}

// Covers what a recording adds to a hand-written script: verdicts, scroll phases, changed screens,
// ticks as lines of their own and posted frames.
TEST(ReplayParse, ReadsTheMembersOfARecording) {
    const auto parsed = parse(
        R"({"setup": {"ticks": "recorded"}})"
        "\n"
        R"({"t": 1, "event": "scrollWheel", "point1": -4, "continuous": 1, "scrollPhase": 2, "momentumPhase": 3, )"
        R"("result": "pass"})"
        "\n"
        R"({"t": 1, "do": "screensChanged", "displays": [{"id": 7, "bounds": [0, 0, 640, 480], "fps": 144}]})"
        "\n"
        R"({"t": 2, "do": "tick"})"
        "\n"
        R"({"t": 2, "post": {"point1": -2, "point2": 0, "flags": ["shift"], "continuous": 1, "userData": 5, )"
        R"("scrollPhase": 0, "momentumPhase": 0, "timestamp": 2000000000, "location": [1.5, 2]}})");
    ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << std::get<ParseError>(parsed).message;
    const Script& script = std::get<Script>(parsed);
    EXPECT_TRUE(script.setup.recordedTicks);
    ASSERT_EQ(script.steps.size(), 4u);
    const InputEvent& input = std::get<InputEvent>(script.steps[0].what);
    EXPECT_EQ(input.event.integerValue(EventField::scrollWheelScrollPhase), 2);
    EXPECT_EQ(input.event.integerValue(EventField::scrollWheelMomentumPhase), 3);
    EXPECT_EQ(input.result, TapVerdict::pass);
    const Action& change = std::get<Action>(script.steps[1].what);
    // Present because the line names displays, so it is checked before it is read.
    ASSERT_TRUE(change.displays);
    ASSERT_EQ(change.displays->size(), 1u);
    EXPECT_EQ((*change.displays)[0].id, 7u);
    EXPECT_EQ((*change.displays)[0].framesPerSecond, 144);
    EXPECT_EQ(std::get<Action>(script.steps[2].what).kind, Action::tick);
    const ScrollEvent& frame = std::get<RecordedPost>(script.steps[3].what).frame;
    EXPECT_EQ(frame.integerValue(EventField::scrollWheelPointDeltaAxis1), -2);
    EXPECT_EQ(frame.flags(), EventFlag::shift);
    // The timestamp is in nanoseconds while "t" is in seconds: 2 s is 2000000000.
    EXPECT_EQ(frame.timestamp(), 2000000000u);
    EXPECT_EQ(frame.location(), (Point{1.5, 2}));
}

// The writer and the reader walk one table per line kind: whatever an event
// or a frame carries, written and read back, is the same event and the same
// line, and every member of the table is written.
TEST(ReplayFormat, EveryMemberWrittenIsReadBack) {
    struct Case {
        const char* name;
        EventType type;
        // Integer and fractional fields are listed apart because they go through different setters
        // of the event.
        std::vector<std::pair<EventField, std::int64_t>> integers;
        std::vector<std::pair<EventField, double>> fractions;
        EventFlags flags;
        Point location;
    };
    // The second case sits exactly on the limits, which must still be accepted. In the first,
    // INT64_MIN as user data lies far outside the range for deltas, so that range must not be
    // applied to it.
    const std::vector<Case> cases = {
        {"a wheel event with every member",
         EventType::scrollWheel,
         {{EventField::scrollWheelDeltaAxis1, -3},
          {EventField::scrollWheelDeltaAxis2, 4},
          {EventField::scrollWheelDeltaAxis3, -5},
          {EventField::scrollWheelPointDeltaAxis1, 6},
          {EventField::scrollWheelPointDeltaAxis2, -7},
          {EventField::scrollWheelIsContinuous, 1},
          {EventField::scrollWheelScrollPhase, 2},
          {EventField::scrollWheelMomentumPhase, 3},
          {EventField::sourceUserData, INT64_MIN}},
         {{EventField::scrollWheelFixedPtDeltaAxis1, -0.25}, {EventField::scrollWheelFixedPtDeltaAxis2, 1.5}},
         EventFlag::shift | EventFlag::command,
         {1.5, -2}},
        {"deltas at the format's limits",
         EventType::scrollWheel,
         {{EventField::scrollWheelDeltaAxis1, maximumDelta}, {EventField::scrollWheelPointDeltaAxis2, -maximumDelta}},
         {{EventField::scrollWheelFixedPtDeltaAxis1, -static_cast<double>(maximumDelta)}},
         0,
         {0, 0}},
        {"a modifier change", EventType::flagsChanged, {}, {}, EventFlag::control | EventFlag::option, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollEvent event(c.type, c.location, c.flags);
        for (const auto& [field, value] : c.integers) event.setIntegerValue(field, value);
        for (const auto& [field, value] : c.fractions) event.setDoubleValue(field, value);
        const std::string line = eventLine(0.5, c.type, event, TapVerdict::drop);
        // A single event line is a complete script, because the setup line is optional.
        const auto parsed = parse(line);
        ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << line << ": " << std::get<ParseError>(parsed).message;
        const InputEvent& input = std::get<InputEvent>(std::get<Script>(parsed).steps.at(0).what);
        EXPECT_EQ(input.type, c.type);
        EXPECT_EQ(input.result, TapVerdict::drop);
        // Both readings of a field are compared, whichever setter filled it. Fields the case left
        // alone are checked too, so a value that landed in the wrong field is noticed.
        for (const Member& member : eventMembers) {
            EXPECT_EQ(input.event.integerValue(member.field), event.integerValue(member.field)) << member.name;
            EXPECT_EQ(input.event.doubleValue(member.field), event.doubleValue(member.field)) << member.name;
        }
        EXPECT_EQ(input.event.flags(), c.flags);
        EXPECT_EQ(input.event.location(), c.location);
        // Writing the event that was read has to give the same text again.
        EXPECT_EQ(eventLine(0.5, input.type, input.event, *input.result), line);
    }

    // Every member a wheel event can carry is in its line.
    ScrollEvent every(EventType::scrollWheel, Point{});
    for (const Member& member : eventMembers) {
        // A fraction goes in as 0.5, which an integer could not hold. The values are non-zero
        // because only the frame line further down is required to write a member whatever its
        // value.
        if (member.value == MemberValue::fraction) every.setDoubleValue(member.field, 0.5);
        else every.setIntegerValue(member.field, 1);
    }
    const nlohmann::json written = nlohmann::json::parse(eventLine(0, EventType::scrollWheel, every, TapVerdict::pass));
    for (const Member& member : eventMembers) EXPECT_TRUE(written.contains(member.name)) << member.name;

    // A frame: every member is always written, and read back the same.
    ScrollEvent frame = makePixelScrollEvent(-2, 5, Point{960, 540.5});
    frame.setIntegerValue(EventField::scrollWheelIsContinuous, 1);
    // Odd and above 2^53, so a reader that took it through a double would change it, and the
    // second line would differ from the first.
    frame.setIntegerValue(EventField::sourceUserData, 5940061426598628865);
    frame.setIntegerValue(EventField::scrollWheelScrollPhase, 4);
    frame.setIntegerValue(EventField::scrollWheelMomentumPhase, 8);
    frame.setFlags(EventFlag::option);
    // One nanosecond more than the line's own time of 2 s, so a reader that worked the timestamp
    // out from "t" would be caught.
    frame.setTimestamp(2'000'000'001);
    const std::string post = postLine(2, frame);
    const nlohmann::json postJson = nlohmann::json::parse(post);
    for (const Member& member : postMembers) EXPECT_TRUE(postJson["post"].contains(member.name)) << member.name;
    const auto parsed = parse(post);
    ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << post << ": " << std::get<ParseError>(parsed).message;
    const ScrollEvent& read = std::get<RecordedPost>(std::get<Script>(parsed).steps.at(0).what).frame;
    // Comparing the written lines covers all members of a frame at once.
    EXPECT_EQ(postLine(2, read), post);
}

TEST(ReplayRun, PostLinesAndResultsChangeNothingOfTheOutput) {
    // The same notch as the plain script, with its verdict and one frame recorded beside it.
    const std::string withRecord = R"({"t": 0.0, "event": "scrollWheel", "lines1": -1, "result": "drop"})"
                                   "\n"
                                   R"({"t": 0.0, "post": {"point1": -2, "point2": 0, "flags": [], "continuous": 1, )"
                                   R"("userData": 1, "scrollPhase": 0, "momentumPhase": 0, "timestamp": 0, )"
                                   R"("location": [0, 0]}})";
    // The recorded frame must not be posted as well, and the verdict must not steer the engine:
    // both are there for comparing.
    EXPECT_EQ(run(withRecord), run(notch));
}

TEST(ReplayRun, RecordedTicksComeOnlyAtTickLines) {
    // With its own timer the clock would tick at 1/60 s, about 0.0167. Here the ticks come at 0.02
    // and 0.045, times that no 60 Hz timer would give.
    const auto lines = run(R"({"setup": {"ticks": "recorded"}})"
                           "\n" +
                           notch + R"({"t": 0.02, "do": "tick"})" + "\n" + R"({"t": 0.045, "do": "tick"})");
    ASSERT_EQ(countOf(lines, "post"), 2u) << "none at 1/60 s, and the glide stays unfinished";
    EXPECT_EQ(lines[2]["t"], 0.02);
    // 0.02 s in nanoseconds: the frame takes its time from the recorded tick.
    EXPECT_EQ(lines[2]["post"]["timestamp"], 20000000);
    EXPECT_EQ(lines[3]["t"], 0.045);
    EXPECT_EQ(lines.back()["t"], 0.045) << "no stop line: the clock still runs";
}

// ---- The tool itself

struct ToolErrorCase {
    const char* name;
    const char* script; // nullptr: the file does not exist
    std::string where;  // after the path: ":line: fault", or ": fault"
};

struct ToolErrorTest : ::testing::TestWithParam<ToolErrorCase> {};

// Checks the tool as a user meets it: exit status, an empty standard output, and the whole of the
// one error message.
TEST_P(ToolErrorTest, StopsWithStatusTwoAndOneMessage) {
    const ToolErrorCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("script.jsonl");
    // Without a script no file is written, so the path names nothing.
    if (c.script) std::ofstream(path) << c.script;

    const ToolRun result = runTool(dir, "'" + path + "'");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "") << "nothing may be half-done";
    EXPECT_EQ(result.err, "rovelin-replay: " + path + c.where + "\n");
}

// Each expected text follows the path directly. A file that cannot be read has no line to name, so
// its text starts with ": " instead of a line number.
INSTANTIATE_TEST_SUITE_P(
    Replay, ToolErrorTest,
    ::testing::Values(
        ToolErrorCase{"UnreadableFile", nullptr, ": cannot be read"},
        ToolErrorCase{"NotJson", "{\"t\": 0, \"event\": \"scrollWheel\", \"lines1\": -1}\n{\"t\": 0.1,\n", ":2: not valid JSON"},
        ToolErrorCase{"UnknownMember", "{\"t\": 0, \"event\": \"scrollWheel\", \"line1\": -1}\n",
                      ":1: unknown member \"line1\""},
        ToolErrorCase{"WrongType", "{\"setup\": {\"speed\": \"fast\"}}\n", ":1: \"speed\" must be a number"},
        ToolErrorCase{"TimeGoesBackwards",
                      "{\"t\": 0.2, \"event\": \"scrollWheel\", \"lines1\": -1}\n"
                      "{\"t\": 0.3, \"event\": \"scrollWheel\", \"lines1\": -1}\n"
                      "{\"t\": 0.1, \"event\": \"leftMouseDown\"}\n",
                      ":3: time goes backwards"},
        ToolErrorCase{"FramesPerSecondNoDisplayHas",
                      "{\"setup\": {\"displays\": [{\"id\": 1, \"bounds\": [0, 0, 10, 10], \"fps\": 1e300}]}}\n"
                      "{\"t\": 0, \"event\": \"scrollWheel\", \"lines1\": -1}\n",
                      ":1: \"fps\" must be above 0 and at most 1000"},
        ToolErrorCase{"TimeFarOut",
                      "{\"t\": 0, \"event\": \"scrollWheel\", \"lines1\": -1}\n"
                      "{\"t\": 1e22, \"event\": \"scrollWheel\", \"lines1\": -1}\n",
                      ":2: \"t\" must be at most 9000000000"},
        ToolErrorCase{"ControlCharactersInAMember", "{\"t\": 0, \"do\": \"sleep\", \"a\\nb\\u001b]0;x\\u0007\": 1}\n",
                      ":1: unknown member \"a\\nb\\u001b]0;x\\u0007\""},
        ToolErrorCase{"AnErrorAfterManyGoodLines",
                      [] {
                          static std::string text;
                          for (int i = 0; i < 2000; ++i) text += "{\"t\": 0, \"event\": \"scrollWheel\", \"lines1\": -1}\n";
                          text += "{\"t\": 1, \"do\": \"wake\"}\n";
                          return text.c_str();
                      }(),
                      ":2001: unknown action \"wake\""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ReplayTool, APipedScriptIsCheckedBeforeItRuns) {
    test::TempDir dir;
    const std::string script = notch + R"({"t": 0.5, "event": "scrollWheel", "lines1": 1})" "\n";
    // Run from a file first, to have something to compare the piped run with.
    const ToolRun fromFile = [&] {
        std::ofstream(dir.file("script.jsonl")) << script;
        return runTool(dir, "'" + dir.file("script.jsonl") + "'");
    }();
    const ToolRun piped = runTool(dir, "", script);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, fromFile.out);
    // Two empty outputs would be equal as well, so this makes sure that frames were posted.
    EXPECT_NE(piped.out.find("\"post\""), std::string::npos);

    // The third line goes back from 0.5 to 0.1. The two lines before it are valid, yet they must
    // leave nothing on standard output.
    const ToolRun bad = runTool(dir, "", script + R"({"t": 0.1, "do": "sleep"})" "\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "rovelin-replay: <stdin>:3: time goes backwards\n");
}

// Builds a recording whose replay matches, then alters it in one place at a time. A difference
// ends with status 4, which sets it apart from the 2 of a faulty script.
TEST(ReplayTool, VerifyComparesTheRecordedFramesAndVerdicts) {
    test::TempDir dir;
    // The committed output of one notch, its frames written back as recorded ones.
    std::string script = R"({"t": 0.0, "event": "scrollWheel", "lines1": -1, "result": "drop"})"
                         "\n";
    std::istringstream expected(test::readFile(ROVELIN_REPLAY_EXAMPLES "/one-notch.expected.jsonl"));
    std::size_t frames = 0;
    for (std::string line; std::getline(expected, line);) {
        // Keeps just the frames. The verdict is already in the first line, and the clock lines are
        // output that a script does not take.
        if (line.find("\"post\"") == std::string::npos) continue;
        script += line + "\n";
        ++frames;
    }
    ASSERT_EQ(frames, 16u);
    // Searching from two characters before the end skips the final line feed and finds the one
    // before the last line. The piece keeps its own line feed, so it can be doubled or removed as
    // a whole line.
    const std::string last = script.substr(script.rfind('\n', script.size() - 2) + 1);
    std::ofstream(dir.file("good.jsonl")) << script;
    const ToolRun good = runTool(dir, "--verify '" + dir.file("good.jsonl") + "'");
    EXPECT_EQ(good.status, 0) << good.err;
    // Sixteen recorded frames, and the one "result" of the notch.
    EXPECT_EQ(good.out, "rovelin-replay: " + dir.file("good.jsonl") + ": 16 frames and 1 verdicts replayed as recorded\n");

    struct Change {
        const char* name;
        std::string from, to;
        std::string message;
    };
    const Change changes[] = {
        {"AFrameDiffers", R"("point1":-3,)", R"("point1":-4,)", ":3: the replayed frame differs: recorded"},
        {"AVerdictDiffers", R"("result": "drop")", R"("result": "pass")", R"(:1: the engine's verdict differs)"},
        {"AFrameIsMissing", last, last + last, ":18: the replay posted no frame for this recorded one"},
        {"AFrameIsNotRecorded", last, "", ": the replay posted a frame that was not recorded"},
    };
    for (const Change& change : changes) {
        std::string bad = script;
        // If the text to change were not there, the script would stay valid and the failure below
        // would point at the wrong cause.
        ASSERT_NE(bad.find(change.from), std::string::npos) << change.name;
        // Replaces the first match only, so one line differs.
        bad.replace(bad.find(change.from), change.from.size(), change.to);
        std::ofstream(dir.file("bad.jsonl")) << bad;
        const ToolRun result = runTool(dir, "--verify '" + dir.file("bad.jsonl") + "'");
        EXPECT_EQ(result.status, 4) << change.name;
        EXPECT_EQ(result.out, "") << change.name;
        EXPECT_NE(result.err.find(change.message), std::string::npos) << change.name << ": " << result.err;
    }
}

// On Linux a directory can be opened like a file and fails when it is read, so success in opening
// it is not enough. The test leaves the wording open and asks for exactly one line.
TEST(ReplayTool, ADirectoryCannotBeRead) {
    test::TempDir dir;
    const ToolRun result = runTool(dir, "'" + dir.path().string() + "'");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST(ReplayTool, ReadsStandardInputWithoutAScriptPath) {
    test::TempDir dir;
    // Standard input has no path, so the message names it "<stdin>" in the same place.
    const ToolRun bad = runTool(dir, "", notch + "{\"t\": -1, \"do\": \"sleep\"}\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "rovelin-replay: <stdin>:2: time goes backwards\n");

    const ToolRun good = runTool(dir, "", notch);
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
    // Shows the form of the output: the time is written as 0.0 although the script said 0, and the
    // verdict is added.
    EXPECT_NE(good.out.find(R"({"t":0.0,"event":"scrollWheel","result":"drop"})"), std::string::npos) << good.out;
}

// ---- Error messages

std::string repeated(const std::string& text, int times) {
    // The string constructor repeats a single char, but the accented letter used below takes two
    // bytes.
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(ReplayMessages, StringsAreEscapedAndCut) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } rows[] = {
        {"plain", "scrollWheel", R"("scrollWheel")"},
        {"line feed and tab", "a\nb\tc", R"("a\nb\tc")"},
        {"escape sequence", "\x1b[31mred", R"("\u001b[31mred")"},
        {"C1 control (CSI)", "\xc2\x9b" "2J", R"("\u009b2J")"},
        {"right-to-left override", "abc\xe2\x80\xae" "cba", R"("abc\u202ecba")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"not UTF-8", "a\xff\xc3", R"("a\xff\xc3")"},
        {"other scripts as they are", "\xc3\xa9t\xc3\xa9 \xe2\x86\x92", "\"\xc3\xa9t\xc3\xa9 \xe2\x86\x92\""},
        {"64 characters are whole", std::string(64, 'x'), "\"" + std::string(64, 'x') + "\""},
        {"65 are cut", std::string(65, 'x'), "\"" + std::string(64, 'x') + "\"..."},
        {"characters, not bytes", repeated("\xc3\xa9", 70), "\"" + repeated("\xc3\xa9", 64) + "\"..."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(quotedName(row.text), row.shown);
    }
    // A long text costs only what is shown.
    EXPECT_EQ(printable(std::string(200 << 20, '\n'), 3), "\\n\\n\\n...");
}

// ---- The example scripts

struct ExampleCase {
    // The common stem of two files: the script itself, and the output it must give, which ends in
    // ".expected.jsonl".
    const char* name;
    bool diagnostics; // run with --diagnostics
};

struct ExampleTest : ::testing::TestWithParam<ExampleCase> {};

// The folder is fixed at build time, so the tests do not depend on the directory they are started
// from.
const std::filesystem::path examples = ROVELIN_REPLAY_EXAMPLES;

TEST_P(ExampleTest, GivesItsCommittedOutput) {
    const ExampleCase& c = GetParam();
    test::TempDir dir;
    const std::string script = (examples / (std::string(c.name) + ".jsonl")).string();
    const std::string expected = test::readFile((examples / (std::string(c.name) + ".expected.jsonl")).string());
    // An empty expected text would match a tool that printed nothing.
    ASSERT_FALSE(expected.empty());
    const std::string diagnosticsPath = dir.file("diagnostics.json");

    // Opens the quote around the script path in both branches, so the closing quote can be shared.
    const ToolRun result =
        runTool(dir, (c.diagnostics ? "--diagnostics '" + diagnosticsPath + "' '" : "'") + script + "'");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected);

    if (c.diagnostics) {
        // The last line holds what the file holds.
        const std::string last = result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
        // Compared as JSON values, so spacing and the order of members may differ between the two.
        EXPECT_EQ(nlohmann::json::parse(last)["diagnostics"],
                  nlohmann::json::parse(test::readFile(diagnosticsPath)));
    }
}

// A new script in the examples folder needs a row here, or EveryExampleIsChecked fails.
const ExampleCase exampleCases[] = {
    {"one-notch", false},
    {"burst-with-reversal", false},
    {"trackpad-cancels-glide", true},
    {"recorded-glide", false},
};

INSTANTIATE_TEST_SUITE_P(Replay, ExampleTest, ::testing::ValuesIn(exampleCases), [](const auto& row) {
    std::string name = row.param.name;
    // GoogleTest allows just letters, digits and underscores in these names, so "one-notch"
    // becomes "one_notch".
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// Compares the folder with the table in both directions: a script without a row fails, and so does
// a row without a script.
TEST(ReplayExamples, EveryExampleIsChecked) {
    std::set<std::string> checked;
    for (const ExampleCase& c : exampleCases) checked.insert(c.name);
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        const std::string file = entry.path().filename().string();
        const std::string suffix = ".jsonl";
        // The expected outputs also end in ".jsonl", so they have to be ruled out by their longer
        // ending.
        if (file.ends_with(".expected.jsonl") || !file.ends_with(suffix)) continue;
        // "one-notch.jsonl" has 15 characters; taking off the 6 of the ending leaves "one-notch".
        found.insert(file.substr(0, file.size() - suffix.size()));
    }
    EXPECT_EQ(found, checked);
}

// ---- Time rules and the end of a run

TEST(ReplayRun, InputAtATicksTimeIsHandledBeforeThatTick) {
    // The first tick is due at exactly 1/60 s; the click before it cancels the glide.
    const auto lines = run(notch + R"({"t": 0.016666666666666666, "event": "leftMouseDown"})");
    // Verdict and clock start for the notch, verdict and clock stop for the click. A fifth line
    // would be a frame, meaning that the tick had gone first.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"t": 0.0, "event": "scrollWheel", "result": "drop"})"));
    EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"t": 0.0, "clock": "timerFallback"})"));
    EXPECT_EQ(lines[2],
              nlohmann::json::parse(R"({"t": 0.016666666666666666, "event": "leftMouseDown", "result": "pass"})"));
    EXPECT_EQ(lines[3], nlohmann::json::parse(R"({"t": 0.016666666666666666, "clock": "stopped"})"));
}

TEST(ReplayRun, TicksFallAtStartPlusMultiplesOfTheInterval) {
    // The clock starts with the notch at 0.01 on a 50 Hz screen (timer at 50 Hz).
    const auto lines = run(R"({"setup": {"displays": [{"id": 1, "bounds": [0, 0, 100, 100], "fps": 50}]}})"
                           "\n"
                           R"({"t": 0.01, "event": "scrollWheel", "lines1": 1})");
    int k = 0;
    for (const auto& line : lines) {
        // Verdict and clock lines come at other moments and say nothing about ticks.
        if (!line.contains("post")) continue;
        // Ticks that move less than a pixel post nothing, so k may skip.
        while (0.01 + k * (1.0 / 50) < line["t"].get<double>()) ++k;
        // Compared exactly, with no tolerance, so tick times must be a multiple added to the
        // start. Adding the interval again and again would collect rounding errors. For k = 2 the
        // time is 0.01 + 2 * 0.02 = 0.05.
        EXPECT_EQ(line["t"].get<double>(), 0.01 + k * (1.0 / 50));
        // The conversion to whole nanoseconds cuts off the fraction instead of rounding it.
        EXPECT_EQ(line["post"]["timestamp"].get<std::uint64_t>(),
                  static_cast<std::uint64_t>(line["t"].get<double>() * 1e9));
    }
    // Without frames the loop above would check nothing and still pass.
    EXPECT_GT(countOf(lines, "post"), 5u);
}

TEST(ReplayRun, GlidesEndWholeAtTheLimits) {
    struct Row {
        const char* name;
        std::string script;
    };
    // At 9e9 s neighbouring doubles are about 2 microseconds apart, so a tick of 1/60 s still
    // moves the clock. At 1000 frames per second there is a millisecond between ticks, so little
    // of the 30 px is left for each one. The largest count meets the engine's cap on pending
    // distance.
    const Row rows[] = {
        {"the last time allowed", R"({"t": 9e9, "event": "scrollWheel", "lines1": -1})"},
        {"the fastest display allowed",
         R"({"setup": {"displays": [{"id": 1, "bounds": [0, 0, 100, 100], "fps": 1000}]}})"
         "\n" R"({"t": 0, "event": "scrollWheel", "lines1": -1})"},
        {"the largest notch count", R"({"t": 0, "event": "scrollWheel", "lines1": -2147483647})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto lines = run(row.script);
        // Adds up the frames' whole pixels. Whatever is lost to rounding on the way would show in
        // the sum.
        std::int64_t pixels = 0;
        for (const auto& line : lines) {
            if (!line.contains("post")) continue;
            pixels += line["post"]["point1"].get<std::int64_t>();
            // Timestamps have to fit a signed 64-bit number: 9e9 s is 9e18 ns, just below the
            // highest value of about 9.22e18.
            EXPECT_LE(line["post"]["timestamp"].get<std::uint64_t>(),
                      std::uint64_t(std::numeric_limits<std::int64_t>::max()));
        }
        // One notch is 30 px; the engine holds at most 2400 px pending.
        EXPECT_EQ(pixels, row.name == std::string("the largest notch count") ? -2400 : -30);
        // Ending on a stopped clock shows that the glide finished and was not cut off.
        EXPECT_EQ(lines.back()["clock"], "stopped");
    }
}

// The same text goes through both ways of running a script, read whole and read as a stream, and
// the outputs are compared as text.
TEST(ReplayRun, StreamingGivesTheSameOutputAsTheWholeScript) {
    std::string script = R"({"setup": {"displays": [{"id": 1, "bounds": [0, 0, 800, 600], "fps": 144}, )"
                         R"({"id": 2, "bounds": [800, 0, 800, 600], "fps": 60}], "displayLink": true}})"
                         "\n";
    // Forty notches 0.07 s apart. Those with i % 7 == 3, such as 3 and 10, go the other way by two
    // lines, so the mix includes reversals.
    for (int i = 0; i < 40; ++i) {
        const double t = i * 0.07;
        script += R"({"t": )" + std::to_string(t) + R"(, "event": "scrollWheel", "lines1": )" +
                  (i % 7 == 3 ? "2" : "-1") + "}\n";
        // Extra lines repeat the notch's time, which is allowed, so the script never steps back. x
        // = 900 lies on the second display, so later glides run on another screen with another
        // rate.
        if (i % 10 == 5) script += R"({"t": )" + std::to_string(t) + R"(, "do": "pointer", "location": [900, 10]})" "\n";
        // Clicks at 12, 25 and 38. At 25 the pointer also moves, which puts three lines at one
        // time and makes their order matter.
        if (i % 13 == 12) script += R"({"t": )" + std::to_string(t) + R"(, "event": "leftMouseDown"})" "\n";
    }
    std::istringstream whole(script);
    std::ostringstream expected;
    // This form returns an optional value, and an empty one means the run had no failure.
    ASSERT_EQ(runScript(std::get<Script>(parseScript(whole)), expected, ""), std::nullopt);

    std::istringstream streamed(script);
    std::ostringstream out;
    const RunResult result = runScript(streamed, out, "");
    EXPECT_EQ(result.status, RunResult::complete);
    EXPECT_EQ(out.str(), expected.str());
    // Guards against two runs that agree because neither did much.
    EXPECT_GT(expected.str().size(), 1000u);
}

TEST(ReplayRun, AStreamedRunStopsAtAFaultOfTheScript) {
    std::istringstream in(notch + R"({"t": 0.5, "do": "end"})" "\n" R"({"t": 0.6, "do": "sleep"})");
    std::ostringstream out;
    const RunResult result = runScript(in, out, "");
    EXPECT_EQ(result.status, RunResult::scriptFault);
    EXPECT_EQ(result.error.line, 3u);
    EXPECT_EQ(result.error.message, R"(nothing may follow "end")");
}

// Input at a tick's time goes before the tick, but "end" does not: the tick due at 3/60 s, the
// same moment as 0.05, still posts its frame.
TEST(ReplayRun, EndStopsTheRunAtItsTime) {
    const auto lines = run(notch + R"({"t": 0.05, "do": "end"})");
    // Ticks at 1/60, 2/60 and 3/60 s; nothing after.
    EXPECT_EQ(countOf(lines, "post"), 3u);
    EXPECT_EQ(lines.back()["t"], 0.05);
}

// Without trust there is no tap, and "enable" does not change that. Both notches pass, and the two
// lines are the whole output: no clock starts and no frame is posted.
TEST(ReplayRun, WithoutATapEveryEventPasses) {
    const auto lines = run(R"({"setup": {"trusted": false}})"
                           "\n" +
                           notch + R"({"t": 0.1, "do": "enable"})" "\n" R"({"t": 0.2, "event": "scrollWheel", "lines1": 1})");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["result"], "pass");
    EXPECT_EQ(lines[1]["result"], "pass");
}

TEST(ReplayRun, PauseAndEnableTurnTheTapOffAndOn) {
    const auto lines = run(notch + R"({"t": 0.05, "do": "pause"})"
                                   "\n" R"({"t": 0.1, "event": "scrollWheel", "lines1": -1})"
                                   "\n" R"({"t": 0.2, "do": "enable"})"
                                   "\n" R"({"t": 0.3, "event": "scrollWheel", "lines1": -1})");
    // Only the verdicts matter here. Frames and clock lines of the glides lie between them and are
    // left out.
    std::vector<std::string> results;
    for (const auto& line : lines) {
        if (line.contains("result")) results.push_back(line["result"]);
    }
    // While paused, the notch goes on to the application unchanged; before and after, the engine
    // takes it.
    EXPECT_EQ(results, (std::vector<std::string>{"drop", "pass", "drop"}));
}

TEST(ReplayRun, DiagnosticsLineComesLastAfterTheFileIsWritten) {
    test::TempDir dir;
    const std::string path = dir.file("diagnostics.json");
    const auto lines = run(notch, path);
    ASSERT_FALSE(lines.empty());
    const auto& last = lines.back();
    ASSERT_TRUE(last.contains("diagnostics"));
    EXPECT_EQ(last["diagnostics"], nlohmann::json::parse(test::readFile(path)));
    // The recorder's own count has to agree with the frames that were printed.
    EXPECT_EQ(last["diagnostics"]["postedFrames"], countOf(lines, "post"));
    // One notch is 30 px. The total is absolute, so it is positive although this glide goes in the
    // negative direction.
    EXPECT_EQ(last["diagnostics"]["absoluteVerticalPixels"], 30);
}

// The line is printed even without a file, and null tells the two cases apart from a record with
// no events.
TEST(ReplayRun, DiagnosticsLineIsNullWhenNoFileWasWritten) {
    test::TempDir dir;
    // Ended before the first write, 0.1 s after the start.
    auto lines = run(R"({"t": 0.05, "do": "end"})", dir.file("diagnostics.json"));
    // No event came, so the diagnostics line is the whole output.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0]["diagnostics"].is_null());
    // The folder does not exist: no write succeeds.
    lines = run(notch, dir.file("missing/diagnostics.json"));
    EXPECT_TRUE(lines.back()["diagnostics"].is_null());
    // A failed write must not disturb the run: the glide still posts its frames.
    EXPECT_GT(countOf(lines, "post"), 0u);
}

} // namespace
} // namespace rovelin::replay
