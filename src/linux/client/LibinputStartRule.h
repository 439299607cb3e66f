#pragma once

// Whether glides need front-loading (WheelPoster) in this session: decided
// from a setting and the libinput installed, both handed in as plain data.

#include <optional>
#include <string>
#include <string_view>

namespace rovelin {

struct LibinputVersion {
    int major = 0, minor = 0, patch = 0;
    friend auto operator<=>(const LibinputVersion&, const LibinputVersion&) = default;
    std::string text() const;
};

// "1.22.1" → {1, 22, 1}; anything else, nothing.
std::optional<LibinputVersion> parseLibinputVersion(std::string_view text);

// The version a libinput library names in its documentation links
// ("…/libinput/doc/1.22.1"), from the bytes of the library file. Pre-releases
// link ".../doc/latest": nothing then.
std::optional<LibinputVersion> libinputVersionInLibrary(std::string_view bytes);

// Releases 1.20 to 1.28 hold the first small hi-res steps of every scroll
// sequence on every wheel; 1.29 passes virtual devices (our clones) through,
// and releases before 1.20 had no such rule.
bool libinputHoldsClonesSmallSteps(const LibinputVersion& version);

// What the session has, as read by findInstalledLibinput().
struct InstalledLibinput {
    bool found = false;                     // a libinput library is installed
    std::string path;                       // which one
    std::optional<LibinputVersion> version; // when it can be told
};

// The setting: ROVELIN_FRONT_LOADING=auto|on|off (auto when unset).
enum class FrontLoadingSetting { automatic, on, off };
std::optional<FrontLoadingSetting> parseFrontLoadingSetting(std::string_view text);

struct FrontLoadingDecision {
    bool on = true;
    std::string reason; // one line for --check and the log
};

// auto: on where libinput 1.20–1.28 reads the clones, or where a libinput of
// unknown version is installed (a held start is worse than a front-loaded
// one); off where no libinput is installed or it passes clones through.
FrontLoadingDecision decideFrontLoading(FrontLoadingSetting setting, const InstalledLibinput& libinput);

} // namespace rovelin
