#pragma once

// The application in front on GNOME (Wayland): Rovelin's GNOME Shell
// extension calls our session-bus receiver with the focused application and
// the pointer's monitor. GNOME loads extensions only when the user enables
// them, so without it we say how.

#include "DesktopBusReceiver.h"
#include "FrontmostSource.h"

#include <memory>

namespace rovelin {

inline constexpr const char* gnomeExtensionUuid = "rovelin@rovelin.org";

// What to do when the extension is not enabled, in one sentence.
QString gnomeExtensionHint();

class GnomeShellSource final : public FrontmostSource {
public:
    // Nothing when the receiver's name cannot be taken.
    static std::unique_ptr<GnomeShellSource> open(QDBusConnection bus);
    ~GnomeShellSource() override;
    GnomeShellSource(const GnomeShellSource&) = delete;
    GnomeShellSource& operator=(const GnomeShellSource&) = delete;

    QString kind() const override { return QStringLiteral("GNOME Shell extension"); }
    // Once the extension is enabled or has reported.
    bool isWatching() const override { return extensionEnabled_ || receiver_->hasReport(); }
    std::optional<std::string> frontAppId() const override { return receiver_->frontAppId(); }
    std::optional<ScreenHint> pointerScreen() const override { return receiver_->pointerScreen(); }
    QString setupHint() const override { return isWatching() ? QString() : gnomeExtensionHint(); }
    void waitForFirstReport(int milliseconds) override;

private:
    explicit GnomeShellSource(std::unique_ptr<DesktopBusReceiver> receiver);
    std::unique_ptr<DesktopBusReceiver> receiver_;
    bool extensionEnabled_ = false;
};

} // namespace rovelin
