/*
 * Decides whether glide starts are front-loaded, from the user's setting and what is known of the
 * installed libinput. An explicit on or off wins; otherwise the version, found by scanning the
 * library's bytes for a documentation path, is held against a range. The functions touch neither
 * files nor the environment, so they can be tested with plain values.
 */
#include "LibinputStartRule.h"

#include <charconv>

namespace rovelin {

std::string LibinputVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Takes exactly three numbers: "1.20.0" passes, while "1.20" and "1.20.0." give nothing.
std::optional<LibinputVersion> parseLibinputVersion(std::string_view text) {
    LibinputVersion version;
    int* parts[3] = {&version.major, &version.minor, &version.patch};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '.') return std::nullopt;
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, *parts[i]);
        // from_chars accepts a minus sign, so negative parts are turned away here; a number too
        // large for int comes back as an error.
        if (error != std::errc() || next == at || *parts[i] < 0) return std::nullopt;
        at = next;
    }
    if (at != end) return std::nullopt;
    return version;
}

// Looks for text such as "/libinput/doc/1.25.0/" and takes up to 16 digits and dots after the
// marker. An occurrence without a full version is skipped and the search goes on.
std::optional<LibinputVersion> libinputVersionInLibrary(std::string_view bytes) {
    static constexpr std::string_view marker = "/libinput/doc/";
    for (std::size_t at = bytes.find(marker); at != std::string_view::npos; at = bytes.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        std::size_t stop = start;
        while (stop < bytes.size() && stop - start < 16 &&
               ((bytes[stop] >= '0' && bytes[stop] <= '9') || bytes[stop] == '.')) {
            ++stop;
        }
        if (auto version = parseLibinputVersion(bytes.substr(start, stop - start))) return version;
    }
    return std::nullopt;
}

// The upper end is excluded: 1.20.0 is in the range, 1.29.0 is not.
bool libinputHoldsClonesSmallSteps(const LibinputVersion& version) {
    return version >= LibinputVersion{1, 20, 0} && version < LibinputVersion{1, 29, 0};
}

// Exact, lower-case words only; "ON" gives nothing, which the caller can tell from the empty
// text's automatic.
std::optional<FrontLoadingSetting> parseFrontLoadingSetting(std::string_view text) {
    if (text.empty() || text == "auto") return FrontLoadingSetting::automatic;
    if (text == "on") return FrontLoadingSetting::on;
    if (text == "off") return FrontLoadingSetting::off;
    return std::nullopt;
}

FrontLoadingDecision decideFrontLoading(FrontLoadingSetting setting, const InstalledLibinput& libinput) {
    switch (setting) {
    case FrontLoadingSetting::on: return {true, "front-loading on (set)"};
    case FrontLoadingSetting::off: return {false, "front-loading off (set)"};
    case FrontLoadingSetting::automatic: break;
    }
    if (!libinput.found) return {false, "front-loading off: no libinput installed"};
    // A library whose version cannot be read is treated like one inside the range, unlike a
    // library that is not there.
    if (!libinput.version) return {true, "front-loading on: libinput of unknown version at " + libinput.path};
    const std::string version = libinput.version->text();
    if (libinputHoldsClonesSmallSteps(*libinput.version)) {
        return {true, "front-loading on: libinput " + version + " holds the start of a scroll"};
    }
    return {false, "front-loading off: libinput " + version + " passes our wheel steps through"};
}

} // namespace rovelin
