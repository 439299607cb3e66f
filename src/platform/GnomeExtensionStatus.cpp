/*
 * Turns what was learnt about the extension into one status and one sentence of advice. The
 * version helpers choose which of the two extension variants to ask about; the judge then works on
 * the collected facts alone, with no D-Bus or disk access. Its tests run from the broadest
 * obstacle to the narrowest, and the first that applies decides, so their order is part of the
 * result.
 */
#include "GnomeExtensionStatus.h"

#include <charconv>

namespace rovelin {

namespace {

// GNOME Shell's ExtensionState. 1 and 2 were renamed ACTIVE and INACTIVE in
// 46; 7 and 8 came with 45.
constexpr int stateEnabled = 1;
constexpr int stateDisabled = 2;
constexpr int stateError = 3;
constexpr int stateOutOfDate = 4;
constexpr int stateDownloading = 5;
constexpr int stateInitialized = 6;
constexpr int stateDisabling = 7;
constexpr int stateEnabling = 8;
constexpr int stateUninstalled = 99;

constexpr int firstModuleShell = 45;
// The error text is the Shell's; a runaway one is cut (bytes).
constexpr std::size_t longestError = 300;

std::string quoted(const std::string& command) { return "`" + command + "`"; }

} // namespace

// Takes the leading digits and accepts them only at the end of the text or before a dot: "46.rc"
// gives 46, "46rc" nothing. Empty text fails in from_chars, and zero or a negative number is
// refused as well. The end test comes before `*end`, which must not be read past the view.
std::optional<int> gnomeShellMajor(std::string_view shellVersion) {
    int major = 0;
    const auto [end, error] = std::from_chars(shellVersion.data(), shellVersion.data() + shellVersion.size(), major);
    if (error != std::errc{} || major <= 0) return std::nullopt;
    if (end != shellVersion.data() + shellVersion.size() && *end != '.') return std::nullopt;
    return major;
}

// 44 gets the legacy variant, 45 the module one. An empty optional short-circuits to the module
// one before it is dereferenced.
const char* gnomeExtensionUuidFor(std::optional<int> shellMajor) {
    return shellMajor && *shellMajor < firstModuleShell ? gnomeLegacyExtensionUuid : gnomeExtensionUuid;
}

GnomeExtensionVerdict judgeGnomeExtension(const GnomeExtensionFacts& facts) {
    const std::string enable = quoted("gnome-extensions enable " + facts.uuid);
    const std::string shell = facts.shellVersion.empty() ? "GNOME Shell" : "GNOME Shell " + facts.shellVersion;
    // Must come before the state test: a silent Shell leaves `state` empty too, and would
    // otherwise be judged as not having the extension installed.
    if (!facts.shellAnswered) {
        return {GnomeExtensionStatus::shellSilent,
                "GNOME Shell did not answer on the session bus about Rovelin's extension; once it runs, " + enable};
    }
    // No state and "uninstalled" both mean the Shell does not have it; only the copy on disk tells
    // whether a new login is enough or an installation is needed first.
    if (!facts.state || *facts.state == stateUninstalled) {
        if (facts.installedOnDisk) {
            return {GnomeExtensionStatus::restartNeeded,
                    "Rovelin's GNOME Shell extension was installed after " + shell +
                        " started, and the Shell loads extensions only at start: log out and back in, then run " +
                        enable};
        }
        return {GnomeExtensionStatus::notInstalled,
                "Rovelin's GNOME Shell extension " + facts.uuid +
                    " is not installed: install Rovelin's package (or copy the extension to "
                    "~/.local/share/gnome-shell/extensions/" +
                    facts.uuid + "), log out and back in, then run " + enable};
    }
    switch (*facts.state) {
    // Returns before the user-extensions switch is looked at, so that switch cannot overrule an
    // extension that the Shell reports as enabled.
    case stateEnabled:
        return {GnomeExtensionStatus::working, {}};
    case stateOutOfDate:
        return {GnomeExtensionStatus::outOfDate,
                "Rovelin's GNOME Shell extension " + facts.uuid + " is not written for " + shell +
                    " (it is for GNOME 42 to 51), so the Shell does not load it; a Rovelin for this GNOME is needed"};
    case stateError: {
        std::string error = facts.error.empty() ? std::string("no error given") : facts.error;
        if (error.size() > longestError) error = error.substr(0, longestError) + "…";
        return {GnomeExtensionStatus::failed,
                "Rovelin's GNOME Shell extension failed in " + shell + ": \"" + error +
                    "\"; log out and back in to load it afresh, and report this error if it stays"};
    }
    case stateDownloading:
    case stateDisabling:
    case stateEnabling:
        return {GnomeExtensionStatus::busy,
                "GNOME Shell is switching Rovelin's extension on or off just now; check again in a moment"};
    // Loaded but not running. These two alone leave the switch, to find out below which setting
    // keeps the extension off.
    case stateDisabled:
    case stateInitialized:
        break;
    // Also takes the -1 that readGnomeExtensionFacts stores for a number outside its range.
    default:
        return {GnomeExtensionStatus::failed, shell + " reports Rovelin's extension in a state Rovelin does not know (" +
                                                  std::to_string(*facts.state) + "); log out and back in, then run " +
                                                  enable};
    }
    // Asked before the plain "disabled" verdict, because the advice then has to name two steps:
    // the global switch, then the extension itself.
    if (!facts.userExtensionsEnabled) {
        return {GnomeExtensionStatus::userExtensionsOff,
                "GNOME's user extensions are switched off: turn on Extensions in the Extensions app (or run "
                "`gsettings set org.gnome.shell disable-user-extensions false`), then run " +
                    enable};
    }
    return {GnomeExtensionStatus::disabled, "Rovelin's GNOME Shell extension is off: run " + enable};
}

} // namespace rovelin
