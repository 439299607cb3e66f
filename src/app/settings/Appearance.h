#pragma once

// Light or dark for the settings window: forced by a command-line option, or
// following the desktop. The desktop's wish is read from the XDG desktop
// portal's appearance settings where the session offers them; without them
// the design system falls back to the application palette.

#include "DesignTokens.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace rovelin {

enum class AppearanceOverride { none, light, dark };

// "--preview-light" forces light, "--preview-dark" dark; with both, dark.
// Only exact arguments count.
AppearanceOverride appearanceOverride(const QStringList& arguments);

// The portal's org.freedesktop.appearance values; absent when not offered.
// color-scheme: 0 no preference, 1 dark, 2 light. contrast: 0 normal, 1 higher.
struct PortalAppearance {
    std::optional<std::uint32_t> colorScheme;
    std::optional<std::uint32_t> contrast;
};

// The appearance to force on the window: the option's, else the portal's
// dark or light preference; nothing lets the palette decide.
std::optional<DesignAppearance> windowAppearance(AppearanceOverride override, const PortalAppearance& portal);

bool increasedContrast(const PortalAppearance& portal);

// A portal reply or signal value as a number: the integer inside however many
// variants wrap it; nothing for any other type.
std::optional<std::uint32_t> portalNumber(QVariant value);

// The heading aura shows only on the light appearance without increased
// contrast or reduced transparency.
bool auraVisible(DesignAppearance appearance, bool increaseContrast, bool reduceTransparency);

// Reads the portal's appearance settings and follows their changes. Without a
// session bus or a portal it keeps reporting nothing. Main thread only.
class DesktopAppearanceMonitor final : public QObject {
    Q_OBJECT
public:
    // Listens on the session bus, or on the given connection.
    explicit DesktopAppearanceMonitor(QObject* parent = nullptr);
    DesktopAppearanceMonitor(const QDBusConnection& bus, QObject* parent = nullptr);
    // Starts the asynchronous reads and the change subscription.
    void start();
    const PortalAppearance& current() const { return current_; }

signals:
    void changed();

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void read(const QString& key);
    void store(const QString& key, const QVariant& value);

    QDBusConnection bus_;
    PortalAppearance current_;
};

} // namespace rovelin
