#pragma once

// The seam between the application delegate and the settings window: the
// window works for a coordinator (the delegate) and the delegate drives the
// window, each without owning the other.

#include "SetupAdvice.h"

#include <QString>

#include <string_view>

class QWidget;

namespace rovelin {

class ScrollEngine;

// What the Scrolling page says of a desktop that passes only whole notches.
struct WheelPathNotice {
    // The desktop's limit as a sentence ("sway 1.7 passes only whole notches
    // to applications."); empty where there is none.
    QString limit;
    // The user chose to smooth it all the same.
    bool smoothingAnyway = false;
};

class SettingsCoordinator {
public:
    // The live settings: enabled, excluded, stream speed/smoothing/reversed.
    virtual ScrollEngine& engine() = 0;
    // Persists all four settings after a live value has changed.
    virtual void saveSettings() = 0;
    // Turns smoothing on or off (the permission alert when it cannot start).
    virtual void toggle() = 0;
    // Opens Rovelin's help window on the setup steps.
    virtual void openPermissions() = 0;
    // Whether the process may take over input (the trust check).
    virtual bool isTrusted() = 0;
    // What the exclusions page says when this desktop does not tell which app
    // is in front (and how to change that); empty when it does.
    virtual QString exclusionsNotice() const { return {}; }
    // What keeps input from being taken over, and the commands that fix it;
    // empty when nothing does or nothing more is known.
    virtual SetupAdvice setupAdvice() { return {}; }
    // Whether an application on the exclusion list is there because it
    // smooths the wheel itself (a browser), not by the user's choice.
    virtual bool smoothsItself(std::string_view /*id*/) const { return false; }
    // The desktop's limit, if any, and what the user chose about it.
    virtual WheelPathNotice wheelPathNotice() { return {}; }
    // Smooth the wheel where the desktop passes only whole notches, or leave it alone.
    virtual void setSmoothWholeNotches(bool /*smooth*/) {}
    // Whether scrolling with Ctrl, Alt or Super held passes unsmoothed here:
    // false where no modifier key can be read.
    virtual bool modifiersBypass() { return true; }

protected:
    ~SettingsCoordinator() = default;
};

// What the delegate needs of the settings window.
class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;
    // Re-reads the permission state and the settings into the controls.
    virtual void refresh() = 0;
    // Moves both sliders to the engine's values, then refreshes.
    virtual void synchronizeControls() = 0;
    // Rebuilds the exclusion rows.
    virtual void reloadExclusions() = 0;
    virtual void showWindow() = 0;
    // The window itself, present from creation on.
    virtual QWidget* window() = 0;
};

} // namespace rovelin
