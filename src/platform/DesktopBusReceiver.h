#pragma once

// Where a desktop's own helper (Rovelin's KWin script, Rovelin's GNOME Shell
// extension) reports to us on the session bus: the application in front and
// the screen the pointer is on. Both helpers call the same two methods on
// org.rovelin.Rovelin, /org/rovelin/Workspace, org.rovelin.Workspace1:
//   Activated(s appId)                        "" when no window is active
//   PointerScreen(s output, i x, i y, i width, i height)
//                                             output may be ""; a width or
//                                             height ≤ 0 means no bounds

#include "FrontmostSource.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

namespace rovelin {

inline constexpr const char* desktopBusService = "org.rovelin.Rovelin";
inline constexpr const char* desktopBusPath = "/org/rovelin/Workspace";
inline constexpr const char* desktopBusInterface = "org.rovelin.Workspace1";

// KWin deactivates the old window just before it activates the new one
// (50 µs apart on 5.27): an empty report followed this soon by another is
// not a switch to "no window" (ms).
inline constexpr int emptyActivationSettleMilliseconds = 50;

// The application id as reported: a desktop file name loses its ".desktop"
// ("org.gnome.Nautilus.desktop" is "org.gnome.Nautilus"); "" stays "" (no
// window in front). Nothing for what cannot be an id: longer than 255 bytes,
// control characters, spaces or slashes.
std::optional<std::string> reportedAppId(const QString& reported);

// The pointer's screen as reported; nothing when neither a name nor bounds
// are given, or the name is not a plausible output name.
std::optional<ScreenHint> reportedScreen(const QString& output, int x, int y, int width, int height);

class DesktopBusReceiver final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.rovelin.Workspace1")

public:
    explicit DesktopBusReceiver(QDBusConnection bus);
    ~DesktopBusReceiver() override;

    // Takes the name and exports the object; false when the bus is not there
    // or another process holds the name.
    bool registerOn();

    bool hasReport() const { return reported_; }
    const std::optional<std::string>& frontAppId() const { return front_; }
    const std::optional<ScreenHint>& pointerScreen() const { return screen_; }
    QDBusConnection& bus() { return bus_; }

    // Called after a report changed the app in front.
    std::function<void()> onFrontChanged;

public Q_SLOTS:
    Q_SCRIPTABLE void Activated(const QString& appId);
    Q_SCRIPTABLE void PointerScreen(const QString& output, int x, int y, int width, int height);

private:
    QDBusConnection bus_;
    bool registered_ = false;
    bool reported_ = false;
    std::optional<std::string> front_;
    std::optional<ScreenHint> screen_;
    // An empty report waiting to see whether another follows at once.
    QTimer emptySettle_;
    void applyFront(std::optional<std::string> front);
};

} // namespace rovelin
