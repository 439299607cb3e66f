#pragma once

// What the desktop passes on to applications of a glide posted as hi-res
// wheel steps: each step as it comes (wl_seat 8's axis_value120, XInput 2
// smooth-scroll valuators fed by a driver that reads hi-res wheels), or only
// whole notches, which turn a glide into one late jump per notch. The readers
// (WaylandSeatReader, X11ScrollReader) hand over what the desktop says; the
// functions here decide. The standard library only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rovelin {

// Whose code a Wayland compositor runs, as its registry shows it.
enum class CompositorFamily { unknown, wlroots, kwin, mutter };

struct WaylandSeatFacts {
    // The wl_seat version the registry offers; 0 when it offers none.
    std::uint32_t seatVersion = 0;
    CompositorFamily family = CompositorFamily::unknown;
    // The compositor's process ("sway", "kwin_wayland"), from the socket's
    // peer; empty when it cannot be told.
    std::string processName;
    // Its upstream version ("1.7") from the package that installed it; empty
    // when it cannot be told.
    std::string version;
};

enum class X11PointerDriver { unknown, libinput, evdev };

// One slave pointer of the X server, as XInput 2 describes it.
struct X11PointerFacts {
    std::string name;
    X11PointerDriver driver = X11PointerDriver::unknown;
    // The vertical scroll valuator and its increment (valuator units a
    // notch); absent: the device scrolls by buttons 4 and 5 only.
    std::optional<double> verticalIncrement;
    // "libinput High Resolution Wheel Scroll Enabled"; absent on drivers
    // before xf86-input-libinput 1.2 and on others.
    std::optional<bool> highResolutionWheel;
};

struct X11ScrollFacts {
    std::vector<X11PointerFacts> pointers;
};

enum class WheelPath {
    hiRes,        // every hi-res step reaches the applications that take it
    wholeNotches, // applications see only whole notches
    unknown,      // not known: treated as hi-res (smoothing as always)
};

struct WheelPathVerdict {
    WheelPath path = WheelPath::unknown;
    // One sentence without a full stop: "sway 1.7 passes only whole notches
    // to applications".
    std::string reason;
    bool wholeNotches() const { return path == WheelPath::wholeNotches; }
    friend bool operator==(const WheelPathVerdict&, const WheelPathVerdict&) = default;
};

// The family from the interface names of the registry's globals: wlroots
// compositors offer zwlr_* protocols, KWin org_kde_kwin_* ones, mutter
// gtk_shell1.
CompositorFamily compositorFamily(const std::vector<std::string>& interfaces);

// How the desktop is named in a sentence: "sway 1.7", "KWin", "GNOME Shell
// 43.9", or "this desktop" when nothing is known.
std::string desktopName(const WaylandSeatFacts& facts);

WheelPathVerdict waylandWheelPath(const WaylandSeatFacts& facts);
WheelPathVerdict x11WheelPath(const X11ScrollFacts& facts);

// The Debian package that ships a compositor's program, for its version;
// empty for a program we do not know.
std::string compositorPackage(std::string_view processName);
// A package's version in dpkg's status file, or nothing when it is not
// installed there.
std::optional<std::string> installedPackageVersion(std::string_view dpkgStatus, std::string_view package);
// The upstream part of a Debian version: "1.7-1" → "1.7", "4:5.27.5-2" → "5.27.5".
std::string upstreamVersion(std::string_view debianVersion);

} // namespace rovelin
