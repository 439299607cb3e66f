// The replay script reader on arbitrary bytes: it either reports the first
// faulty line or returns steps that keep the format's rules.

#include "FuzzCheck.h"

#include <Replay.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <variant>

namespace {

// The one call into the replay reader, so that a change of its interface is
// one change here.
std::variant<rovelin::replay::Script, rovelin::replay::ParseError> readScript(std::istream& input) {
    return rovelin::replay::parseScript(input);
}

std::size_t lineCount(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream input(text);
    const auto parsed = readScript(input);
    const std::size_t lines = lineCount(text);

    if (const auto* error = std::get_if<rovelin::replay::ParseError>(&parsed)) {
        ROVELIN_FUZZ_CHECK(error->line <= lines);
        ROVELIN_FUZZ_CHECK(!error->message.empty());
        return 0;
    }
    const auto& script = std::get<rovelin::replay::Script>(parsed);
    ROVELIN_FUZZ_CHECK(!script.setup.displays.empty());
    double lastTime = 0;
    std::size_t lastLine = 0;
    for (const auto& step : script.steps) {
        // Times are finite, never negative, never going back; lines in order.
        ROVELIN_FUZZ_CHECK(std::isfinite(step.t) && step.t >= 0 && step.t >= lastTime);
        ROVELIN_FUZZ_CHECK(step.line > lastLine && step.line <= lines);
        lastTime = step.t;
        lastLine = step.line;
    }
    for (const auto& display : script.setup.displays) {
        ROVELIN_FUZZ_CHECK(display.bounds.width > 0 && display.bounds.height > 0);
        ROVELIN_FUZZ_CHECK(std::isfinite(display.framesPerSecond) && display.framesPerSecond > 0);
    }
    return 0;
}
