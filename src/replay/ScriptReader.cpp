// Reading a script line by line: the line limit, blank lines, the order of
// time and of the setup, and the first fault.

#include "Replay.h"
#include "ScriptLines.h"

#include <nlohmann/json.hpp>

#include <istream>

namespace rovelin::replay {

using nlohmann::json;
using lines::Fault;
using lines::number;
using lines::onlyMembers;
using lines::parseAction;
using lines::parseEvent;
using lines::parsePost;
using lines::parseSetup;

namespace {

// end means that not even one byte was left; a last line without a line feed still counts as line.
enum class LineRead { line, end, tooLong, failed };

// One line without its line feed (and without a carriage return before it),
// reading no further than the limit allows.
LineRead readLine(std::istream& input, std::string& text) {
    text.clear();
    // Read from the buffer directly: the stream's own functions would swallow an exception and
    // only set badbit, while here it reaches the catch below.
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
            // Tells an empty line from the end of input: "a\n" gives one line and then end,
            // "a\n\n" gives two lines and then end.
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
    // The loop lets one byte more than the limit through. If that byte was a carriage return, it
    // is gone by now and the line fits; any other byte makes the line too long here.
    return text.size() > limits::maximumLineBytes ? LineRead::tooLong : LineRead::line;
}

} // namespace

// Gives one setup or step per call. The end of input or the first fault is kept in final_ and
// returned again by later calls, which no longer touch the stream.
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
                // Kept for the later lines: a "tick" is accepted only if the setup asked for
                // recorded ticks.
                recordedTicks_ = setup.recordedTicks;
                return setup;
            }
            if (ended_) throw Fault{"nothing may follow \"end\""};
            if (!v.contains("t")) throw Fault{"missing \"t\""};
            const double t = number(v["t"], "t");
            // Equal times are allowed: after 2.5 another 2.5 passes, while 2.4 is a fault.
            if (t < lastTime_) throw Fault{"time goes backwards"};
            if (t > limits::maximumTime) throw Fault{"\"t\" must be at most 9000000000"};
            lastTime_ = t;
            const bool isEvent = v.contains("event");
            const bool isAction = v.contains("do");
            const bool isPost = v.contains("post");
            // A line with both "event" and "do" counts 2 and a line with none of the three counts
            // 0; both are refused.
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
                // Only noted here. The next line that is not blank becomes the fault, so trailing
                // blank lines are still accepted.
                ended_ = action.kind == Action::end;
                step.what = std::move(action);
            }
            seenStep_ = true;
            return step;
        } catch (const Fault& fault) {
            return *(final_ = ParseError{lineNumber_, fault.message});
        } catch (const json::exception& e) {
            // A member of the wrong JSON type can surface as the library's own exception; it ends
            // the script at this line just as a Fault does.
            return *(final_ = ParseError{lineNumber_, printable(e.what(), 200)});
        }
    }
}

// Keeps the whole script in memory. On a fault the steps read so far are dropped and only the
// error is returned; without a setup line, script.setup keeps its defaults.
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

// Reads to the end or the first fault and keeps no step. The stream is used up afterwards, so a
// caller that wants to run the script must clear and rewind it, as main() does.
std::optional<ParseError> checkScript(std::istream& input) {
    ScriptReader reader(input);
    for (;;) {
        ScriptReader::Item item = reader.next();
        if (auto* error = std::get_if<ParseError>(&item)) return std::move(*error);
        if (std::holds_alternative<ScriptReader::EndOfInput>(item)) return std::nullopt;
    }
}

} // namespace rovelin::replay
