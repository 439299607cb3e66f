/*
 * Works out whether the settings window is light or dark and whether contrast is raised, from
 * command-line arguments and the desktop portal's values on D-Bus. The free functions keep no
 * state; the monitor owns the bus traffic and the last known values. Those values come in by two
 * routes, replies to read() and the SettingChanged signal, and both end in store(), which emits
 * changed() only when a number differs. Until start() has run and an answer has arrived, both
 * values are absent.
 */
#include "Appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace rovelin {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString contrastKey = QStringLiteral("contrast");

constexpr std::uint32_t prefersDark = 1;
constexpr std::uint32_t prefersLight = 2;
constexpr std::uint32_t higherContrast = 1;

} // namespace

AppearanceOverride appearanceOverride(const QStringList& arguments) {
    if (arguments.contains(QStringLiteral("--preview-dark"))) return AppearanceOverride::dark;
    if (arguments.contains(QStringLiteral("--preview-light"))) return AppearanceOverride::light;
    return AppearanceOverride::none;
}

// An absent value compares unequal to both numbers, so it needs no test of its own. With no
// override, a colorScheme of 0, or of 3 and above, also gives nothing.
std::optional<DesignAppearance> windowAppearance(AppearanceOverride override, const PortalAppearance& portal) {
    switch (override) {
    case AppearanceOverride::dark: return DesignAppearance::dark;
    case AppearanceOverride::light: return DesignAppearance::light;
    case AppearanceOverride::none: break;
    }
    if (portal.colorScheme == prefersDark) return DesignAppearance::dark;
    if (portal.colorScheme == prefersLight) return DesignAppearance::light;
    return std::nullopt;
}

// The types are matched exactly because QVariant's own conversion is too generous: toUInt() would
// turn the string "1" into 1.
std::optional<std::uint32_t> portalNumber(QVariant value) {
    // Read wraps the value in one variant more than ReadOne does.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.metaType() == QMetaType::fromType<uint>()) return value.toUInt();
    // A negative int is refused, since the cast would turn -1 into 4294967295.
    if (value.metaType() == QMetaType::fromType<int>() && value.toInt() >= 0) {
        return static_cast<std::uint32_t>(value.toInt());
    }
    return std::nullopt;
}

bool increasedContrast(const PortalAppearance& portal) { return portal.contrast == higherContrast; }

bool auraVisible(DesignAppearance appearance, bool increaseContrast, bool reduceTransparency) {
    return appearance == DesignAppearance::light && !increaseContrast && !reduceTransparency;
}

DesktopAppearanceMonitor::DesktopAppearanceMonitor(QObject* parent)
    : DesktopAppearanceMonitor(QDBusConnection::sessionBus(), parent) {}

DesktopAppearanceMonitor::DesktopAppearanceMonitor(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

void DesktopAppearanceMonitor::start() {
    // Without a bus, current() stays empty and changed() is not emitted.
    if (!bus_.isConnected()) return;
    // Subscribed before the reads go out, so a change made while they are pending is still heard.
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QDBusMessage)));
    read(colorSchemeKey);
    read(contrastKey);
}

void DesktopAppearanceMonitor::read(const QString& key) {
    // ReadOne is the portal's current method; older portals only have Read.
    const auto call = [this, key](const QString& method, auto onError) {
        QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        message << appearanceNamespace << key;
        // The watcher is a child of the monitor, so a call still pending when the monitor is
        // destroyed cannot call back into it.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, onError](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                store(key, reply.arguments().constFirst());
            } else {
                onError();
            }
        });
    };
    // The fallback holds a copy of the lambda because it runs when the reply comes, after read()
    // has returned. Any error or empty reply leads to Read; if that fails too, the value stays as
    // it was.
    call(QStringLiteral("ReadOne"), [call] { call(QStringLiteral("Read"), [] {}); });
}

void DesktopAppearanceMonitor::store(const QString& key, const QVariant& value) {
    const auto number = portalNumber(value);
    if (!number) return;
    if (key == colorSchemeKey) {
        // An absent value differs from every number, so the first answer is reported even when it
        // is 0.
        if (current_.colorScheme == *number) return;
        current_.colorScheme = *number;
    } else if (key == contrastKey) {
        if (current_.contrast == *number) return;
        current_.contrast = *number;
    } else {
        return;
    }
    emit changed();
}

void DesktopAppearanceMonitor::settingChanged(const QDBusMessage& message) {
    // SettingChanged(s namespace, s key, v value)
    const QList<QVariant> arguments = message.arguments();
    // The signal also covers other namespaces. The count is tested first because the arguments are
    // indexed next.
    if (arguments.size() != 3 || arguments[0].toString() != appearanceNamespace) return;
    store(arguments[1].toString(), arguments[2]);
}

} // namespace rovelin
