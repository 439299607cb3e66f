/*
 * Looks for an event's name as a whole word in one line, steps over an optional repeat count and
 * turns the signed seconds behind it into milliseconds. A step that finds something else ends the
 * reading with nothing.
 */
#include "DebugEventsLine.h"

#include <cctype>
#include <cstdlib>

namespace rovelin::vm {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::optional<double> debugEventMilliseconds(const std::string& line, const std::string& name) {
    std::size_t at = line.find(name);
    // The name as a whole word: POINTER_SCROLL_WHEEL is no POINTER_SCROLL_WHEEL_X.
    while (at != std::string::npos && at + name.size() < line.size() && !isBlank(line[at + name.size()])) {
        at = line.find(name, at + 1);
    }
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + name.size();
    while (i < line.size() && isBlank(line[i])) ++i;
    // A repeat count, digits alone, before the signed time.
    std::size_t digits = i;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    if (digits > i && digits < line.size() && isBlank(line[digits])) {
        i = digits;
        while (i < line.size() && isBlank(line[i])) ++i;
    }
    if (i >= line.size() || (line[i] != '+' && line[i] != '-')) return std::nullopt;
    const char* start = line.c_str() + i;
    char* end = nullptr;
    const double seconds = std::strtod(start, &end);
    // strtod leaves `end` at the first character it did not use, at worst the string's closing
    // null, so this read stays inside the string.
    if (end == start || *end != 's') return std::nullopt;
    double ms = seconds * 1000;
    // More than 2^31 ms is a negative difference wrapped round: 4294967290 - 4294967296 = -6.
    if (ms > 2147483648.0) ms -= 4294967296.0;
    return ms;
}

} // namespace rovelin::vm
