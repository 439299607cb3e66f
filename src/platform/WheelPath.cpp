#include "WheelPath.h"

#include <algorithm>

namespace rovelin {

namespace {

// wl_pointer.axis_value120 came with wl_seat 8: the one event that carries a
// step of less than a notch as a step of the wheel.
constexpr std::uint32_t seatVersionWithValue120 = 8;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Calls `each` with every part of `text` between separators.
template <typename Each>
void forEachPart(std::string_view text, std::string_view separator, Each each) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(separator, at);
        if (end == std::string_view::npos) end = text.size();
        each(text.substr(at, end - at));
        at = end + separator.size();
    }
}

} // namespace

CompositorFamily compositorFamily(const std::vector<std::string>& interfaces) {
    const auto offers = [&interfaces](std::string_view prefix) {
        return std::any_of(interfaces.begin(), interfaces.end(),
                           [prefix](const std::string& name) { return startsWith(name, prefix); });
    };
    if (offers("zwlr_")) return CompositorFamily::wlroots;
    if (offers("org_kde_kwin_") || offers("org_kde_plasma_")) return CompositorFamily::kwin;
    if (offers("gtk_shell1")) return CompositorFamily::mutter;
    return CompositorFamily::unknown;
}

std::string desktopName(const WaylandSeatFacts& facts) {
    std::string name;
    if (facts.processName == "kwin_wayland") name = "KWin";
    else if (facts.processName == "gnome-shell") name = "GNOME Shell";
    else name = facts.processName;
    if (name.empty()) return "this desktop";
    if (!facts.version.empty()) name += " " + facts.version;
    return name;
}

WheelPathVerdict waylandWheelPath(const WaylandSeatFacts& facts) {
    const std::string desktop = desktopName(facts);
    if (facts.seatVersion == 0) return {WheelPath::unknown, desktop + " offers no seat to read"};
    if (facts.seatVersion >= seatVersionWithValue120) {
        return {WheelPath::hiRes, desktop + " passes hi-res wheel steps to applications (wl_seat " +
                                      std::to_string(facts.seatVersion) + ")"};
    }
    switch (facts.family) {
    case CompositorFamily::wlroots:
    case CompositorFamily::kwin:
        // Both took the wheel from libinput's notch event until they offered
        // wl_seat 8, and that event comes once a whole notch (libinput 1.19
        // and later; before it, libinput read no hi-res wheel at all). Seen on
        // sway 1.7: one axis_discrete a notch, when the notch was complete.
        return {WheelPath::wholeNotches, desktop + " passes only whole notches to applications"};
    case CompositorFamily::mutter:
    case CompositorFamily::unknown:
        // mutter sends smooth scroll as plain axis values to older seats;
        // whether a hi-res wheel gets there is not known.
        break;
    }
    return {WheelPath::unknown, desktop + " offers wl_seat " + std::to_string(facts.seatVersion) +
                                    "; whether it passes hi-res wheel steps to applications is not known"};
}

WheelPathVerdict x11WheelPath(const X11ScrollFacts& facts) {
    // Only devices of a known driver say anything: the core and XTEST
    // pointers, and Xvfb's, have none.
    bool anyHiRes = false;
    std::string limit;
    for (const X11PointerFacts& pointer : facts.pointers) {
        if (pointer.driver == X11PointerDriver::unknown) continue;
        if (pointer.driver == X11PointerDriver::libinput && pointer.highResolutionWheel.value_or(false) &&
            pointer.verticalIncrement) {
            anyHiRes = true;
            continue;
        }
        if (!limit.empty()) continue;
        if (!pointer.verticalIncrement) {
            limit = "the X server passes only whole notches to applications (" + pointer.name +
                    " has no scroll valuator)";
        } else if (pointer.driver == X11PointerDriver::evdev) {
            limit = "the X server's evdev driver passes only whole notches to applications";
        } else if (pointer.highResolutionWheel) {
            limit = "the X server passes only whole notches to applications (libinput's High Resolution Wheel "
                    "Scroll is off for " + pointer.name + ")";
        } else {
            limit = "the X server's libinput driver predates hi-res wheels and passes only whole notches to "
                    "applications";
        }
    }
    if (anyHiRes) return {WheelPath::hiRes, "the X server's libinput driver passes hi-res wheel steps to applications"};
    if (!limit.empty()) return {WheelPath::wholeNotches, limit};
    return {WheelPath::unknown, "the X server's pointer drivers could not be told; whether it passes hi-res wheel "
                                "steps to applications is not known"};
}

std::string compositorPackage(std::string_view processName) {
    struct Known {
        std::string_view process;
        std::string_view package;
    };
    static constexpr Known known[] = {
        {"sway", "sway"},           {"kwin_wayland", "kwin-wayland"}, {"gnome-shell", "gnome-shell"},
        {"labwc", "labwc"},         {"wayfire", "wayfire"},           {"river", "river"},
        {"Hyprland", "hyprland"},   {"weston", "weston"},             {"cage", "cage"},
        {"niri", "niri"},
    };
    for (const Known& entry : known) {
        if (entry.process == processName) return std::string(entry.package);
    }
    return {};
}

std::optional<std::string> installedPackageVersion(std::string_view status, std::string_view package) {
    // Stanzas are separated by blank lines; fields are "Name: value" lines.
    std::optional<std::string> found;
    forEachPart(status, "\n\n", [&](std::string_view stanza) {
        bool ours = false;
        bool installed = false;
        std::string version;
        forEachPart(stanza, "\n", [&](std::string_view field) {
            if (startsWith(field, "Package:")) ours = trimmed(field.substr(8)) == package;
            else if (startsWith(field, "Status:")) installed = trimmed(field.substr(7)).ends_with(" installed");
            else if (startsWith(field, "Version:")) version = trimmed(field.substr(8));
        });
        if (ours && installed && !version.empty() && !found) found = version;
    });
    return found;
}

std::string upstreamVersion(std::string_view debianVersion) {
    std::string_view version = debianVersion;
    if (const auto colon = version.find(':'); colon != std::string_view::npos) version.remove_prefix(colon + 1);
    if (const auto dash = version.rfind('-'); dash != std::string_view::npos) version = version.substr(0, dash);
    // "1.7+git…", "5.27.5~rc1": the release it is a form of.
    if (const auto extra = version.find_first_of("+~"); extra != std::string_view::npos) version = version.substr(0, extra);
    return std::string(version);
}

} // namespace rovelin
