#pragma once

// The application in front on GNOME (Wayland): Rovelin's GNOME Shell
// extension calls our session-bus receiver with the focused application and
// the pointer's monitor. GNOME loads extensions only when the user enables
// them, so at start we ask the Shell what it makes of ours and, unless it
// runs, say what to do.

#include "DesktopBusReceiver.h"
#include "FrontmostSource.h"
#include "GnomeExtensionStatus.h"

#include <QStringList>

#include <memory>

namespace rovelin {

// What the Shell on this bus says of the extension variant it loads; `dataDirs`
// are searched for an installed copy (XDG data home first).
GnomeExtensionFacts readGnomeExtensionFacts(QDBusConnection& bus, const QStringList& dataDirs);

class GnomeShellSource final : public FrontmostSource {
public:
    // Nothing when the receiver's name cannot be taken.
    static std::unique_ptr<GnomeShellSource> open(QDBusConnection bus);
    ~GnomeShellSource() override;
    GnomeShellSource(const GnomeShellSource&) = delete;
    GnomeShellSource& operator=(const GnomeShellSource&) = delete;

    QString kind() const override { return QStringLiteral("GNOME Shell extension"); }
    // Once the Shell says the extension runs, or it has reported.
    bool isWatching() const override {
        return verdict_.status == GnomeExtensionStatus::working || receiver_->hasReport();
    }
    std::optional<std::string> frontAppId() const override { return receiver_->frontAppId(); }
    std::optional<ScreenHint> pointerScreen() const override { return receiver_->pointerScreen(); }
    QString setupHint() const override {
        return isWatching() ? QString() : QString::fromStdString(verdict_.advice);
    }
    void waitForFirstReport(int milliseconds) override;

    const GnomeExtensionVerdict& extensionVerdict() const { return verdict_; }

private:
    explicit GnomeShellSource(std::unique_ptr<DesktopBusReceiver> receiver);
    std::unique_ptr<DesktopBusReceiver> receiver_;
    GnomeExtensionVerdict verdict_;
};

} // namespace rovelin
