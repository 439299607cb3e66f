#include "GnomeShellSource.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QVariantMap>

namespace rovelin {

namespace {
// GNOME Shell's ExtensionState: ENABLED (ACTIVE since GNOME 46) is 1.
constexpr double enabledState = 1;
constexpr int callTimeout = 2000; // ms
} // namespace

QString gnomeExtensionHint() {
    return QStringLiteral("enable Rovelin's GNOME Shell extension: run `gnome-extensions enable %1` "
                          "(log out and back in first if Rovelin was just installed)")
        .arg(QLatin1String(gnomeExtensionUuid));
}

std::unique_ptr<GnomeShellSource> GnomeShellSource::open(QDBusConnection bus) {
    auto receiver = std::make_unique<DesktopBusReceiver>(bus);
    if (!receiver->registerOn()) return nullptr;
    auto source = std::unique_ptr<GnomeShellSource>(new GnomeShellSource(std::move(receiver)));
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
    ask << QLatin1String(gnomeExtensionUuid);
    const QDBusReply<QVariantMap> info = bus.call(ask, QDBus::Block, callTimeout);
    source->extensionEnabled_ = info.isValid() && info.value().value(QStringLiteral("state")).toDouble() == enabledState;
    return source;
}

GnomeShellSource::GnomeShellSource(std::unique_ptr<DesktopBusReceiver> receiver) : receiver_(std::move(receiver)) {
    receiver_->onFrontChanged = [this] { announceChange(); };
}

GnomeShellSource::~GnomeShellSource() = default;

void GnomeShellSource::waitForFirstReport(int milliseconds) {
    if (!extensionEnabled_) return;
    const QDeadlineTimer deadline(milliseconds);
    while (!receiver_->hasReport() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, static_cast<int>(deadline.remainingTime()));
    }
}

} // namespace rovelin
