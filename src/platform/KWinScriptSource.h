#pragma once

// The application in front on KDE Plasma (Wayland): Rovelin's KWin script,
// loaded into KWin over D-Bus at start and unloaded again when we go, calls
// back on our session-bus receiver with every activation and with the screen
// the cursor moves to.

#include "DesktopBusReceiver.h"
#include "FrontmostSource.h"

#include <memory>

namespace rovelin {

// The name KWin knows the script by; a leftover of a crashed run is
// unloaded before ours is loaded.
inline constexpr const char* kwinScriptName = "rovelin-workspace";

class KWinScriptSource final : public FrontmostSource {
public:
    // Nothing when the name cannot be taken or KWin does not load the script.
    static std::unique_ptr<KWinScriptSource> open(QDBusConnection bus, const QString& scriptPath);
    ~KWinScriptSource() override;
    KWinScriptSource(const KWinScriptSource&) = delete;
    KWinScriptSource& operator=(const KWinScriptSource&) = delete;

    QString kind() const override { return QStringLiteral("KWin script"); }
    bool isWatching() const override { return true; }
    std::optional<std::string> frontAppId() const override { return receiver_->frontAppId(); }
    std::optional<ScreenHint> pointerScreen() const override { return receiver_->pointerScreen(); }
    void waitForFirstReport(int milliseconds) override;

private:
    explicit KWinScriptSource(std::unique_ptr<DesktopBusReceiver> receiver);
    std::unique_ptr<DesktopBusReceiver> receiver_;
};

} // namespace rovelin
