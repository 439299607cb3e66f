// What the desktop passes on of a hi-res wheel, from what its readers found.

#include "WheelPath.h"

#include <gtest/gtest.h>

namespace rovelin {
namespace {

// The facts are, in order, the wl_seat version, the compositor family, the process name and the
// version, which is empty when not known.
struct WaylandCase {
    const char* name;
    WaylandSeatFacts facts;
    WheelPath path;
    const char* reason;
};

// A seat of version 8 or later means hi-res whatever the family. Below that, wlroots and KWin are
// taken to pass whole notches, while mutter and unknown compositors stay undecided. Version 0
// stands for no seat and is undecided even for wlroots. The reason names KWin and GNOME Shell by
// their product names, other compositors by their process, and says "this desktop" when there is
// no process name; an empty version is left out.
const WaylandCase waylandCases[] = {
    // Debian 12: measured, one axis_discrete a notch when the notch completed.
    {"Sway17", {7, CompositorFamily::wlroots, "sway", "1.7"}, WheelPath::wholeNotches,
     "sway 1.7 passes only whole notches to applications"},
    {"Sway110", {9, CompositorFamily::wlroots, "sway", "1.10"}, WheelPath::hiRes,
     "sway 1.10 passes hi-res wheel steps to applications (wl_seat 9)"},
    {"SeatEightIsEnough", {8, CompositorFamily::unknown, "", ""}, WheelPath::hiRes,
     "this desktop passes hi-res wheel steps to applications (wl_seat 8)"},
    {"WlrootsWithoutAVersion", {7, CompositorFamily::wlroots, "labwc", ""}, WheelPath::wholeNotches,
     "labwc passes only whole notches to applications"},
    {"WlrootsUnnamed", {5, CompositorFamily::wlroots, "", ""}, WheelPath::wholeNotches,
     "this desktop passes only whole notches to applications"},
    {"OldKWin", {7, CompositorFamily::kwin, "kwin_wayland", "5.23.5"}, WheelPath::wholeNotches,
     "KWin 5.23.5 passes only whole notches to applications"},
    {"KWin527", {8, CompositorFamily::kwin, "kwin_wayland", "5.27.5"}, WheelPath::hiRes,
     "KWin 5.27.5 passes hi-res wheel steps to applications (wl_seat 8)"},
    // mutter sends smooth axis values to older seats: not known to be notches.
    {"OldMutter", {7, CompositorFamily::mutter, "gnome-shell", "42.9"}, WheelPath::unknown,
     "GNOME Shell 42.9 offers wl_seat 7; whether it passes hi-res wheel steps to applications is not known"},
    {"UnknownCompositorSeven", {7, CompositorFamily::unknown, "weston", "10.0.1"}, WheelPath::unknown,
     "weston 10.0.1 offers wl_seat 7; whether it passes hi-res wheel steps to applications is not known"},
    {"NoSeat", {0, CompositorFamily::wlroots, "sway", "1.7"}, WheelPath::unknown, "sway 1.7 offers no seat to read"},
};

TEST(WheelPathVerdict, WaylandFromTheSeatVersionAndTheCompositor) {
    for (const WaylandCase& row : waylandCases) {
        // The rows share one test, so the trace tells which one failed, and the EXPECT checks let
        // the later rows run.
        SCOPED_TRACE(row.name);
        const WheelPathVerdict verdict = waylandWheelPath(row.facts);
        EXPECT_EQ(verdict.path, row.path);
        EXPECT_EQ(verdict.reason, row.reason);
        // An undecided path must not read as whole notches, so wholeNotches() has to be false for
        // unknown as well as for hiRes.
        EXPECT_EQ(verdict.wholeNotches(), row.path == WheelPath::wholeNotches);
    }
}

struct FamilyCase {
    const char* name;
    std::vector<std::string> interfaces;
    CompositorFamily family;
};

// wl_seat is in every row that offers anything, so it cannot tell families apart; the desktop's
// own protocols do. The two KDE rows share no such global, and either set is enough for kwin.
// Standard globals alone, or an empty list, leave the family unknown.
TEST(WheelPathVerdict, TheFamilyComesFromTheGlobalsOffered) {
    const FamilyCase rows[] = {
        {"Sway", {"wl_compositor", "wl_seat", "zwlr_layer_shell_v1", "zxdg_output_manager_v1"}, CompositorFamily::wlroots},
        {"KWin", {"wl_seat", "org_kde_kwin_blur_manager", "org_kde_plasma_shell"}, CompositorFamily::kwin},
        {"Plasma", {"wl_seat", "org_kde_plasma_window_management"}, CompositorFamily::kwin},
        {"Mutter", {"wl_seat", "gtk_shell1", "gtk_primary_selection_device_manager"}, CompositorFamily::mutter},
        {"Plain", {"wl_compositor", "wl_seat", "xdg_wm_base"}, CompositorFamily::unknown},
        {"Nothing", {}, CompositorFamily::unknown},
    };
    for (const FamilyCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(compositorFamily(row.interfaces), row.family);
    }
}

// An empty increment means the device has no scroll valuator. An empty highResolution means the
// driver has no such setting, which is not the same as false, where the setting exists but is off;
// the two lead to different reasons.
X11PointerFacts pointer(const char* name, X11PointerDriver driver, std::optional<double> increment,
                        std::optional<bool> highResolution) {
    return X11PointerFacts{name, driver, increment, highResolution};
}

struct X11Case {
    const char* name;
    std::vector<X11PointerFacts> pointers;
    WheelPath path;
    const char* reason;
};

TEST(WheelPathVerdict, X11FromTheScrollValuatorsAndTheDriver) {
    // The server's own virtual pointer, with no known driver. Next to a real mouse it must not
    // change the verdict, and alone it leaves the path unknown.
    const auto xtest = pointer("Virtual core XTEST pointer", X11PointerDriver::unknown, std::nullopt, std::nullopt);
    // Hi-res takes both a scroll valuator and the setting switched on: "Old mouse" has the setting
    // on but no valuator, and still counts as whole notches. In OneOfSeveral the touchpad alone
    // would give whole notches, as in LibinputBeforeOneTwo, but the mouse after it lifts the
    // verdict, so the search cannot stop at the first device.
    const X11Case rows[] = {
        {"LibinputHiRes", {xtest, pointer("Mouse", X11PointerDriver::libinput, 15.0, true)}, WheelPath::hiRes,
         "the X server's libinput driver passes hi-res wheel steps to applications"},
        {"LibinputHiResOff", {pointer("Mouse", X11PointerDriver::libinput, 15.0, false)}, WheelPath::wholeNotches,
         "the X server passes only whole notches to applications (libinput's High Resolution Wheel Scroll is off "
         "for Mouse)"},
        {"LibinputBeforeOneTwo", {pointer("Mouse", X11PointerDriver::libinput, 15.0, std::nullopt)},
         WheelPath::wholeNotches,
         "the X server's libinput driver predates hi-res wheels and passes only whole notches to applications"},
        {"Evdev", {pointer("Mouse", X11PointerDriver::evdev, -1.0, std::nullopt)}, WheelPath::wholeNotches,
         "the X server's evdev driver passes only whole notches to applications"},
        {"NoScrollValuator", {pointer("Old mouse", X11PointerDriver::libinput, std::nullopt, true)},
         WheelPath::wholeNotches,
         "the X server passes only whole notches to applications (Old mouse has no scroll valuator)"},
        // The clone goes by the mouse's rules; one device that reads hi-res is enough.
        {"OneOfSeveral",
         {pointer("Touchpad", X11PointerDriver::libinput, 15.0, std::nullopt),
          pointer("Mouse", X11PointerDriver::libinput, 15.0, true)},
         WheelPath::hiRes, "the X server's libinput driver passes hi-res wheel steps to applications"},
        {"OnlyVirtualDevices", {xtest}, WheelPath::unknown,
         "the X server's pointer drivers could not be told; whether it passes hi-res wheel steps to applications is "
         "not known"},
        {"NoDevices", {}, WheelPath::unknown,
         "the X server's pointer drivers could not be told; whether it passes hi-res wheel steps to applications is "
         "not known"},
    };
    for (const X11Case& row : rows) {
        SCOPED_TRACE(row.name);
        const WheelPathVerdict verdict = x11WheelPath(X11ScrollFacts{row.pointers});
        EXPECT_EQ(verdict.path, row.path);
        EXPECT_EQ(verdict.reason, row.reason);
    }
}

TEST(WheelPathVerdict, TheCompositorsVersionComesFromItsInstalledPackage) {
    // Text in the form of dpkg's status file: stanzas parted by blank lines, with an indented line
    // continuing the field above. The gnome-shell stanza has Version before Status and no newline
    // at its end, so a version can only be accepted once the whole stanza is read, and the end of
    // the text must close a stanza too.
    const std::string status = "Package: sway-backgrounds\nStatus: install ok installed\nVersion: 1.7-1\n\n"
                               "Package: sway\nStatus: install ok installed\nPriority: optional\nVersion: 1.7-1\n"
                               "Description: i3-compatible\n tiling\n\n"
                               "Package: kwin-wayland\nStatus: deinstall ok config-files\nVersion: 4:5.27.5-2\n\n"
                               "Package: gnome-shell\nVersion: 43.9-0+deb12u2\nStatus: install ok installed";
    EXPECT_EQ(installedPackageVersion(status, "sway"), "1.7-1");
    EXPECT_EQ(installedPackageVersion(status, "kwin-wayland"), std::nullopt) << "removed, its files kept";
    EXPECT_EQ(installedPackageVersion(status, "gnome-shell"), "43.9-0+deb12u2") << "the last stanza, fields in any order";
    // A package that is not listed and an empty database give the same answer, no version.
    EXPECT_EQ(installedPackageVersion(status, "labwc"), std::nullopt);
    EXPECT_EQ(installedPackageVersion("", "sway"), std::nullopt);

    // Drops the epoch up to the colon, the Debian revision after the hyphen, and a "~" suffix:
    // "4:5.27.5-2" becomes "5.27.5" and "1.8~rc2-1" becomes "1.8". A version with none of these
    // comes back unchanged.
    EXPECT_EQ(upstreamVersion("1.7-1"), "1.7");
    EXPECT_EQ(upstreamVersion("4:5.27.5-2"), "5.27.5");
    EXPECT_EQ(upstreamVersion("43.9-0+deb12u2"), "43.9");
    EXPECT_EQ(upstreamVersion("1.10"), "1.10");
    EXPECT_EQ(upstreamVersion("1.8~rc2-1"), "1.8");

    // The process and its package can differ in spelling, as kwin_wayland and kwin-wayland do. A
    // program that is no known compositor gives an empty name, not its own.
    EXPECT_EQ(compositorPackage("sway"), "sway");
    EXPECT_EQ(compositorPackage("kwin_wayland"), "kwin-wayland");
    EXPECT_EQ(compositorPackage("bash"), "");
}

} // namespace
} // namespace rovelin
