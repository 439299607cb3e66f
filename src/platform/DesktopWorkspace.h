#pragma once

// The workspace seam on a Linux desktop: the application in front (from the
// X server's active window), and the notices that interrupt scrolling (sleep
// and session switches from logind, display changes from Qt's screens).

#include <rovelin/Platform.h>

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

        // The session's own: $DISPLAY on X11 only, the XDG data dirs,
        // LC_MESSAGES, the system bus.
        static Options fromEnvironment();
    };

    // Needs a QGuiApplication; lives on the main thread.
    explicit DesktopWorkspace(Options options);
    ~DesktopWorkspace() override;
    DesktopWorkspace(const DesktopWorkspace&) = delete;
    DesktopWorkspace& operator=(const DesktopWorkspace&) = delete;

    // The application of the X server's active window (_NET_ACTIVE_WINDOW),
    // read now: its desktop-entry id and name; nothing when no window is
    // active, the window is gone, or there is no X display to ask.
    std::optional<RunningApplication> frontmostApplication() override;

    // applicationActivated on every change of the active window;
    // sessionInterrupted on sleep, on this session going inactive, and on a
    // screen added, removed or changing its geometry. Observers may add and
    // remove observers from inside a notice.
    void addObserver(WorkspaceObserver* observer) override;
    void removeObserver(WorkspaceObserver* observer) override;

    // Whether an X display is watched for the active window.
    bool watchesActiveWindow() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace rovelin
