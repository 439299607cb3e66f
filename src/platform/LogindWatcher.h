#pragma once

// Sleep and session switches as logind announces them on the system bus.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace rovelin {

class LogindWatcher final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* managerPath = "/org/freedesktop/login1";
    static constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* sessionInterface = "org.freedesktop.login1.Session";

    // Subscribes at once and finds this process's session without blocking
    // the loop. A bus that is not connected gives no notices.
    explicit LogindWatcher(QDBusConnection bus, QObject* parent = nullptr);

    // The session object being watched, once found (empty before).
    QString sessionPath() const { return sessionPath_; }
    // Whether the session is the active one; unknown until logind tells.
    std::optional<bool> active() const { return active_; }
    // Asks logind now (after sessionFound), for a watcher that needs the
    // state from the start; the answer comes as activeChanged.
    void askActive() { readActive(); }

signals:
    // The machine is about to sleep.
    void sleepStarting();
    // This session stopped being the active one (another user's session, a
    // text console, the lock screen's greeter session).
    void sessionDeactivated();
    // The session was found and its notices are subscribed.
    void sessionFound();
    // The session became active or inactive (first told, or changed).
    void activeChanged(bool active);

private slots:
    void onPrepareForSleep(bool start);
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);

private:
    void askSession(const QString& method, const QVariant& argument, bool lastTry);
    void watchSession(const QString& path);
    void readActive();
    void activeIs(bool active);

    QDBusConnection bus_;
    QString sessionPath_;
    // Unknown until logind first tells.
    std::optional<bool> active_;
};

} // namespace rovelin
