#pragma once

// `rovelin --check`: whether smoothing could start on this machine, and why
// not. The entry point gathers the facts (the input backend's own report, the
// screens, the workspace) and evaluateSetup() judges them; the tests call it
// with made-up facts.

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace rovelin {

struct DeviceAccessReport;

struct ScreenFacts {
    QString name;
    QRect geometry;
    double refreshRate = 0; // Hz
};

struct SetupFacts {
    // Input, as the backend reports it: its own lines (uinput, the mice,
    // modifier keys, hot-plug) and what they add up to.
    QStringList inputLines;
    QString uinputNode;
    bool uinputPresent = false;
    bool uinputWritable = false;
    // False where the input service did not tell (refused, not running):
    // the mice are then unknown, not absent.
    bool devicesKnown = true;
    int wheelMice = 0;
    int readableWheelMice = 0;
    // Whether the backend may take input over: what enabling smoothing asks.
    bool inputTrusted = false;
    // What keeps the input service from serving us, with the command that
    // fixes it (not installed, not running, refused); empty when nothing does.
    QString inputBlocker;

    // False without a display: the display facts below are then empty.
    bool displayAvailable = false;
    // Why there is none; empty when neither DISPLAY nor WAYLAND_DISPLAY is set.
    QString displayProblem;
    QString displayPlatform; // Qt's platform name: xcb, wayland, offscreen…
    std::vector<ScreenFacts> screens;
    // Whether the session tells which application is in front, and which is now.
    bool frontmostKnowable = false;
    std::optional<QString> frontmostNow;
    // What tells it ("X11 active window", "KWin script"…), and what keeps it
    // from telling or what the user can do about it.
    QString frontmostSource;
    QString frontmostProblem;

    // Where the permissions help is, for the closing hint.
    QString helpPage;
};

// The input part of the facts from the backend's report.
SetupFacts inputFacts(const DeviceAccessReport& setup);

struct SetupReport {
    QStringList lines;
    bool canStart = false;
};

SetupReport evaluateSetup(const SetupFacts& facts);

// How glide starts are shaped for libinput here, in plain words for --check.
QString plainGlideStart(const std::string& reason);

} // namespace rovelin
