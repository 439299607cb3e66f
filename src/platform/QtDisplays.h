#pragma once

// The displays seam on Qt: screens, their bounds and refresh rates, the
// pointer, and precise timers on the main loop. On X11 and Wayland desktops
// a screen whose card can be read gets a display link on its vblank; the
// others a timer at the screen's rate.

#include "FrontmostSource.h"

#include <rovelin/FrameClockPlatform.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QScreen;

namespace rovelin {

class DisplayLinks;
struct ScreenIdentity;

// A screen as the pure helpers below see it.
struct DisplayArea {
    DisplayID id = 0;
    Rect bounds;
    // QScreen::name: the output's name ("HDMI-A-1").
    std::string name;
};

// The display a source's hint names: by output name first, else the one
// whose bounds hold the centre of the hinted bounds. Nothing when none fits.
std::optional<DisplayID> displayForHint(std::span<const DisplayArea> displays, const ScreenHint& hint);

// The first display whose bounds hold the point (half-open), or nothing.
std::optional<DisplayID> displayContainingPoint(std::span<const DisplayArea> displays, Point point);

// A refresh rate a timer can run at: what the screen reports, or 60 Hz when
// it reports nothing usable (0, negative, not a number).
double usableRefreshRate(double reportedFramesPerSecond);

// Whether Qt can tell where the pointer is on the whole desktop: not on
// Wayland, where a client sees the pointer only over its own windows.
bool sessionGivesPointer(std::string_view qtPlatformName, bool waylandSession);

// Needs a QGuiApplication; every call but isMainThread on the main thread.
class QtDisplays final : public FrameClockPlatform {
public:
    struct Options {
        // Follow the screens' vblank where the desktop allows (only on xcb
        // and Wayland, never on offscreen or minimal).
        bool displayLinks = true;
        // Ask logind whether the session is active (off for --check, which
        // asks the system bus nothing).
        bool followSession = true;
    };
    QtDisplays() : QtDisplays(Options{}) {}
    explicit QtDisplays(Options options);
    ~QtDisplays() override;
    QtDisplays(const QtDisplays&) = delete;
    QtDisplays& operator=(const QtDisplays&) = delete;

    std::optional<DisplayID> displayContaining(Point point) override;
    // The primary screen's display; 0 when there is no screen.
    DisplayID mainDisplay() override;
    // Global coordinates (Qt's device-independent pixels, the space of
    // QCursor::pos); an empty rectangle for an unknown display.
    Rect displayBounds(DisplayID display) override;

    // Valid until the next call.
    std::span<const ScreenInfo> screens() override;
    std::optional<ScreenInfo> mainScreen() override;

    // Whether display links are followed at all here.
    bool supportsDisplayLinks() override;
    // Only for a screen whose vblank can be read now.
    bool supportsDisplayLink(const ScreenInfo& screen) override;
    // On the vblank supportsDisplayLink found; a timer at the range's
    // preferred rate where it found none.
    std::unique_ptr<ScheduledCallback> makeDisplayLink(const ScreenInfo& screen, FrameRateRange range,
                                                       std::function<void()> frame) override;
    // On the grid of the screen's vblanks where they were seen lately.
    std::unique_ptr<ScheduledCallback> makeFrameTimer(const std::optional<ScreenInfo>& screen, double intervalSeconds,
                                                      double toleranceSeconds, std::function<void()> action) override;
    // A PreciseRepeatingTimer. The tolerance is not needed: the timerfd fires
    // within the process's timer slack (50 µs by default).
    std::unique_ptr<ScheduledCallback> makeRepeatingTimer(double intervalSeconds, double toleranceSeconds,
                                                          std::function<void()> action) override;

    bool isMainThread() override;

    // Where the pointer is: QCursor::pos where the session tells it, else the
    // centre of the screen the desktop's source names, else the centre of
    // the main display; nothing when there is no screen at all.
    std::optional<Point> pointerLocation();

    // On Wayland: asked for the pointer's screen (the workspace's source).
    void setPointerScreenSource(std::function<std::optional<ScreenHint>()> source) {
        pointerScreen_ = std::move(source);
    }

    // The display id of a screen: a number of its own, the same for the
    // screen's whole life, never 0.
    static DisplayID displayID(QScreen* screen);

    // What times the frames of a screen, in words ("frame clock: vblank of
    // card0 DP-1 at 59.95 Hz", "timer: the card cannot be read"): asked now
    // when nothing served it yet.
    std::string frameSource(DisplayID display) override;
    // The same for every screen, for --check: one line each, naming the
    // screen where there are several.
    std::vector<std::string> frameSourceLines();

    // The card, connector and mode facts Qt gives of a screen.
    static ScreenIdentity identityOf(QScreen* screen);

private:
    std::vector<DisplayArea> areas() const;

    QScreen* screenOf(DisplayID display) const;
    void watchScreens(bool followSession);

    std::vector<ScreenInfo> screens_;
    std::unique_ptr<DisplayLinks> links_;
    // Parent of the screen and session connections; gone with this object.
    std::unique_ptr<QObject> watching_;
    bool waylandSession_ = false;
    std::function<std::optional<ScreenHint>()> pointerScreen_;
};

} // namespace rovelin
