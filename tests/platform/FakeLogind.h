/*
 * Answers session look-ups on a bus and sends the signals a client would watch for. Both look-ups
 * lead to one fixed session object, and registerOn must succeed before a client can reach either
 * object. Changing the session's activeValue announces nothing, so a test that wants the change
 * noticed must also emit it.
 */
#pragma once

// logind as far as the workspace asks it: the manager's session look-up and
// its signals, a session's Active property. Served on a private bus.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace rovelin::test {

class FakeLogindSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)
public:
    bool active() const { return activeValue; }
    bool activeValue = true;
};

// QDBusContext is what lets a slot answer its caller with a D-Bus error.
class FakeLogindManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    static constexpr const char* sessionPath = "/org/freedesktop/login1/session/_32";

    explicit FakeLogindManager(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool registerOn() {
        return bus_.registerService("org.freedesktop.login1") &&
               bus_.registerObject("/org/freedesktop/login1", this, QDBusConnection::ExportAllSlots) &&
               bus_.registerObject(sessionPath, &session, QDBusConnection::ExportAllProperties);
    }

    // logind sends true before the machine sleeps and false after it wakes.
    void emitPrepareForSleep(bool start) {
        QDBusMessage signal =
            QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << start;
        bus_.send(signal);
    }

    // Changed carries new values, while invalidated carries names alone, whose values the client
    // must read again.
    void emitPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated) {
        QDBusMessage signal =
            QDBusMessage::createSignal(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << interface << changed << invalidated;
        bus_.send(signal);
    }

    FakeLogindSession session;
    QStringList calls;
    bool failGetSession = false;

public slots:
    QDBusObjectPath GetSession(const QString& id) {
        calls << "GetSession " + id;
        if (failGetSession) {
            // Once the error reply is sent, QtDBus drops the slot's return value, so the empty
            // path never reaches the caller.
            sendErrorReply("org.freedesktop.login1.NoSessionForPID", "Caller does not belong to any session.");
            return {};
        }
        return QDBusObjectPath(sessionPath);
    }
    // It succeeds even with failGetSession set, so a test can fail one look-up and let the other
    // work.
    QDBusObjectPath GetSessionByPID(uint pid) {
        calls << "GetSessionByPID " + QString::number(pid);
        return QDBusObjectPath(sessionPath);
    }

private:
    QDBusConnection bus_;
};

} // namespace rovelin::test
