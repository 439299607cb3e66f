#pragma once

// The workspace seam on a Linux desktop: the application in front (from the
// X server's active window, or on Wayland from the compositor's own source),
// and the notices that interrupt scrolling (sleep and session switches from
// logind, display changes from Qt's screens).

#include "FrontmostSource.h"

#include <rovelin/Platform.h>

#include <QString>

#include <QDBusConnection>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rovelin {

class DesktopWorkspace final : public Workspace {
public:
    struct Options {
        // The X display whose active window is the frontmost application.
        // Nothing where the session cannot tell (Wayland, no X): then there is
        // no frontmost application. An empty name means $DISPLAY.
        std::optional<std::string> x11Display;
        // Where desktop entries are looked for, most important first.
        std::vector<std::filesystem::path> dataDirs;
        // The locale of application names ("de_DE.UTF-8").
        std::string locale;
        // The bus logind is on; nothing for no sleep and session notices.
        std::optional<QDBusConnection> logindBus;
        // On Wayland: what tells the application in front, and why nothing
        // does when there is none.
        std::shared_ptr<FrontmostSource> frontSource;
        QString frontSourceProblem;

        // The session's own: $DISPLAY on X11 only, the XDG data dirs,
        // LC_MESSAGES, the system bus, and on Wayland the desktop's source
        // (from XDG_CURRENT_DESKTOP, on the session bus).
        static Options fromEnvironment();
    };

    // Needs a QGuiApplication; lives on the main thread.
    explicit DesktopWorkspace(Options options);
    ~DesktopWorkspace() override;
    DesktopWorkspace(const DesktopWorkspace&) = delete;
    DesktopWorkspace& operator=(const DesktopWorkspace&) = delete;

    // The application of the X server's active window (_NET_ACTIVE_WINDOW),
    // read now, or the one the Wayland source last reported: its
    // desktop-entry id and name; nothing when no window is active, the window
    // is gone, or nothing can be asked.
    std::optional<RunningApplication> frontmostApplication() override;

    // applicationActivated when another application comes to the front (a
    // change of window within one application is none; a window whose
    // application cannot be read counts as a change); sessionInterrupted on
    // sleep, on this session going inactive, and on a screen added, removed
    // or changing its geometry or refresh rate. Observers may add and remove
    // observers from inside a notice.
    void addObserver(WorkspaceObserver* observer) override;
    void removeObserver(WorkspaceObserver* observer) override;

    // Whether an X display or a Wayland source tells the application in front.
    bool watchesActiveWindow() const;
    // What tells it ("X11 active window", "wlroots foreign-toplevel"…); empty for nothing.
    QString frontmostSourceName() const;
    // Why nothing tells it, or what the user can do so that it does; empty when all is well.
    QString frontmostProblem() const;
    // The pointer's screen as the Wayland source knows it.
    std::optional<ScreenHint> pointerScreen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace rovelin
