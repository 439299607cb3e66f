/*
 * Finds this process's session object through asynchronous D-Bus calls to logind and turns its
 * notices into Qt signals. The constructor subscribes to sleep notices and starts the search;
 * askSession hands a found path to watchSession, which subscribes to property changes. Pushed
 * values and the answers fetched by readActive both end in activeIs, which keeps the last known
 * state and decides what to emit.
 */
#include "LogindWatcher.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

namespace rovelin {

LogindWatcher::LogindWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    bus_.connect(service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                 SLOT(onPrepareForSleep(bool)));
    // "auto": the caller's own session, else the user's graphical one (for a
    // program started outside any session, by a user service manager).
    askSession(QStringLiteral("GetSession"), QStringLiteral("auto"), false);
}

// One step of the search. When the method fails and lastTry is false, the answer handler calls
// this again with lastTry true, so at most two calls are made and a second failure leaves
// sessionPath_ empty.
void LogindWatcher::askSession(const QString& method, const QVariant& argument, bool lastTry) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, managerPath, managerInterface, method);
    call << argument;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, lastTry](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (!reply.isError()) {
            watchSession(reply.value().path());
        } else if (!lastTry) {
            // The cast fixes the D-Bus type: the method takes an unsigned 32-bit number, while
            // pid_t is signed.
            askSession(QStringLiteral("GetSessionByPID"), QVariant::fromValue(static_cast<uint>(::getpid())), true);
        }
    });
}

void LogindWatcher::watchSession(const QString& path) {
    sessionPath_ = path;
    bus_.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                 this, SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    emit sessionFound();
}

void LogindWatcher::onPrepareForSleep(bool start) {
    // Waking up (false) interrupts nothing: the glide was cancelled going to sleep.
    if (start) emit sleepStarting();
}

void LogindWatcher::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                               const QStringList& invalidated) {
    if (interface != QLatin1String(sessionInterface)) return;
    if (const auto active = changed.constFind(QStringLiteral("Active")); active != changed.constEnd()) {
        activeIs(active->toBool());
    } else if (invalidated.contains(QStringLiteral("Active"))) {
        // The notice may name a property as invalidated without carrying its value, so the value
        // has to be fetched.
        readActive();
    }
}

// Needs the path that watchSession stored. A failed call leaves the last known state untouched.
void LogindWatcher::readActive() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, sessionPath_, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(sessionInterface) << QStringLiteral("Active");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        if (!reply.isError()) activeIs(reply.value().variant().toBool());
    });
}

// An unknown state differs from both values: a first false emits sessionDeactivated and
// activeChanged(false), a second false emits nothing, and a true after it emits only
// activeChanged(true).
void LogindWatcher::activeIs(bool active) {
    // A repeated "inactive" is the same switch, not another one.
    const bool wasInactive = active_ == false;
    const bool changed = active_ != active;
    // Stored before the signals go out, so a slot that calls active() sees the new value.
    active_ = active;
    if (!active && !wasInactive) emit sessionDeactivated();
    if (changed) emit activeChanged(active);
}

} // namespace rovelin
