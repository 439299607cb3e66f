/*
 * Checks what desktop helpers report over D-Bus and keeps the last accepted front application and
 * pointer screen. Both slots pass their raw arguments through a validating function first, and a
 * rejected report leaves the stored state as it was. Front changes go through applyFront, at once
 * or after the settle timer, which needs a running Qt event loop.
 */
#include "DesktopBusReceiver.h"

#include <QDBusConnectionInterface>

#include <algorithm>

namespace rovelin {

namespace {

constexpr qsizetype longestId = 255;

bool plausibleName(const QByteArray& bytes) {
    return bytes.size() <= longestId && std::none_of(bytes.begin(), bytes.end(), [](char c) {
               // As a signed char, a UTF-8 byte from 0x80 up would be negative and fail as a
               // control character.
               const auto u = static_cast<unsigned char>(c);
               return u < 0x20 || u == 0x7f || c == ' ' || c == '/';
           });
}

} // namespace

std::optional<std::string> reportedAppId(const QString& reported) {
    QByteArray bytes = reported.toUtf8();
    if (bytes.endsWith(".desktop")) bytes.chop(8);
    if (!plausibleName(bytes)) return std::nullopt;
    return bytes.toStdString();
}

std::optional<ScreenHint> reportedScreen(const QString& output, int x, int y, int width, int height) {
    const QByteArray name = output.toUtf8();
    if (!plausibleName(name)) return std::nullopt;
    ScreenHint hint{name.toStdString(), std::nullopt};
    if (width > 0 && height > 0) {
        hint.bounds = Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                           static_cast<double>(height)};
    }
    if (hint.outputName.empty() && !hint.bounds) return std::nullopt;
    return hint;
}

DesktopBusReceiver::DesktopBusReceiver(QDBusConnection bus) : bus_(std::move(bus)) {
    emptySettle_.setSingleShot(true);
    emptySettle_.setInterval(emptyActivationSettleMilliseconds);
    connect(&emptySettle_, &QTimer::timeout, this, [this] { applyFront(std::nullopt); });
}

DesktopBusReceiver::~DesktopBusReceiver() {
    if (!registered_) return;
    bus_.unregisterObject(QLatin1String(desktopBusPath));
    bus_.unregisterService(QLatin1String(desktopBusService));
}

bool DesktopBusReceiver::registerOn() {
    if (!bus_.isConnected()) return false;
    // Object before name: whoever sees the name appear can already call the object.
    if (!bus_.registerObject(QLatin1String(desktopBusPath), this, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    if (!bus_.registerService(QLatin1String(desktopBusService))) {
        bus_.unregisterObject(QLatin1String(desktopBusPath));
        return false;
    }
    registered_ = true;
    return true;
}

void DesktopBusReceiver::Activated(const QString& appId) {
    std::optional<std::string> id = reportedAppId(appId);
    if (!id) return;
    // An empty report waits only while an application is in front; a first report applies at once.
    // A running timer is not restarted, so repeated empty reports cannot put off the settling.
    if (id->empty() && reported_ && front_) {
        if (!emptySettle_.isActive()) emptySettle_.start();
        return;
    }
    emptySettle_.stop();
    applyFront(id->empty() ? std::nullopt : std::move(id));
}

void DesktopBusReceiver::applyFront(std::optional<std::string> front) {
    // The first report counts as a change even when it is empty, since front_ starts out empty
    // too.
    const bool changed = !reported_ || front != front_;
    reported_ = true;
    front_ = std::move(front);
    if (changed && onFrontChanged) onFrontChanged();
}

void DesktopBusReceiver::PointerScreen(const QString& output, int x, int y, int width, int height) {
    if (std::optional<ScreenHint> hint = reportedScreen(output, x, y, width, height)) screen_ = std::move(hint);
}

} // namespace rovelin
