#pragma once

// Where a Wayland desktop tells which application is in front and which
// screen the pointer is on. A Wayland client sees neither on its own: each
// kind of compositor has its own source (wlroots' foreign-toplevel protocol,
// a KWin script, a GNOME Shell extension). Main thread only.

#include <rovelin/Geometry.h>

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace rovelin {

// The screen the pointer is on, as a source knows it: the output's name (as
// QScreen::name gives it), its bounds in the desktop's logical pixels, or both.
struct ScreenHint {
    std::string outputName;
    std::optional<Rect> bounds;
    friend bool operator==(const ScreenHint&, const ScreenHint&) = default;
};

class FrontmostSource {
public:
    virtual ~FrontmostSource() = default;

    // Named by `rovelin --check`: "wlroots foreign-toplevel", "KWin script"...
    virtual QString kind() const = 0;
    // Whether the desktop answers now: the app in front is known.
    virtual bool isWatching() const = 0;
    // What the desktop calls the application in front: a Wayland app_id, or a
    // desktop-entry id; nothing when no window is active.
    virtual std::optional<std::string> frontAppId() const = 0;
    // The pointer's screen, or nothing when the source has not said.
    virtual std::optional<ScreenHint> pointerScreen() const = 0;
    // What the user can do to make this source work (enable the extension),
    // in one sentence; empty when nothing is to be done.
    virtual QString setupHint() const { return {}; }
    // Runs the Qt loop until the first report came in or `milliseconds` have
    // passed; for one-off questions (`rovelin --check`).
    virtual void waitForFirstReport(int milliseconds) { (void)milliseconds; }

    // Called after the app in front may have changed (the workspace compares).
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

protected:
    void announceChange() {
        if (changed_) changed_();
    }

private:
    std::function<void()> changed_;
};

} // namespace rovelin
