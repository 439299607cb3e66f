#pragma once

// What GNOME Shell says of Rovelin's extension, read over D-Bus
// (org.gnome.Shell.Extensions.GetExtensionInfo) and from the data dirs, and
// what the user can do about it. The reading is GnomeShellSource's; the
// judging is here, on plain facts.

#include <optional>
#include <string>
#include <string_view>

namespace rovelin {

// Two variants of the extension, installed side by side: GNOME 42 to 44 load
// extensions as scripts, 45 and later as modules, and one file cannot be both.
inline constexpr const char* gnomeExtensionUuid = "rovelin@rovelin.org";               // 45 and later
inline constexpr const char* gnomeLegacyExtensionUuid = "rovelin-gnome42@rovelin.org"; // 42 to 44

// The Shell's major version from its ShellVersion ("43.9", "46.rc", "48.beta");
// nothing when it cannot be read.
std::optional<int> gnomeShellMajor(std::string_view shellVersion);

// The variant this Shell loads: the 45-and-later one when the version is unknown.
const char* gnomeExtensionUuidFor(std::optional<int> shellMajor);

enum class GnomeExtensionStatus {
    shellSilent,       // no GNOME Shell answered on the session bus
    notInstalled,      // neither the Shell nor the data dirs know it
    restartNeeded,     // installed after the Shell started: it loads extensions at start only
    disabled,          // loaded, not enabled
    userExtensionsOff, // all user extensions are switched off
    outOfDate,         // not written for this Shell's version
    failed,            // enable() or loading threw; the Shell keeps the error
    busy,              // being downloaded, enabled or disabled right now
    working,
};

struct GnomeExtensionFacts {
    std::string uuid;
    // The Shell's version as it says it ("43.9"); empty when it did not.
    std::string shellVersion;
    bool shellAnswered = false;
    // GetExtensionInfo's "state" (GNOME's ExtensionState); nothing for its
    // empty answer, given for an extension the Shell has not loaded.
    std::optional<int> state;
    std::string error;
    // metadata.json of this uuid in a data dir's gnome-shell/extensions.
    bool installedOnDisk = false;
    // The Shell's UserExtensionsEnabled.
    bool userExtensionsEnabled = true;
};

struct GnomeExtensionVerdict {
    GnomeExtensionStatus status = GnomeExtensionStatus::shellSilent;
    // One sentence: what is, and what to do; for `rovelin --check` and the
    // exclusions page. Empty when working.
    std::string advice;
};

GnomeExtensionVerdict judgeGnomeExtension(const GnomeExtensionFacts& facts);

} // namespace rovelin
