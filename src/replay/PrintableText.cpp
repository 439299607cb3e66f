// Text from a script made safe to show in one line of an error message.

#include "Replay.h"

#include <cstdio>

namespace rovelin::replay {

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

} // namespace rovelin::replay
