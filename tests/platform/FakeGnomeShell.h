#pragma once

// GNOME Shell's bus object as far as Rovelin reads it: its version, whether
// user extensions are on, and GetExtensionInfo for one extension. Served from
// a thread of its own, as the Shell answers from its own process while
// Rovelin waits.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

namespace rovelin::test {

class FakeShellObject : public QObject {
    Q_OBJECT
public:
    QString version;
    bool userExtensionsEnabled = true;
    // The answer for whatever uuid is asked; empty for "not loaded".
    QVariantMap info;
    // Read only while no call is under way.
    QStringList askedFor;
};

class FakeShellAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell")
    Q_PROPERTY(QString ShellVersion READ shellVersion)
public:
    explicit FakeShellAdaptor(FakeShellObject* shell) : QDBusAbstractAdaptor(shell), shell_(shell) {}
    QString shellVersion() const { return shell_->version; }

private:
    FakeShellObject* shell_;
};

class FakeShellExtensionsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.Extensions")
    Q_PROPERTY(bool UserExtensionsEnabled READ userExtensionsEnabled)
public:
    explicit FakeShellExtensionsAdaptor(FakeShellObject* shell) : QDBusAbstractAdaptor(shell), shell_(shell) {}
    bool userExtensionsEnabled() const { return shell_->userExtensionsEnabled; }

public slots:
    QVariantMap GetExtensionInfo(const QString& uuid) {
        shell_->askedFor << uuid;
        return shell_->info;
    }

private:
    FakeShellObject* shell_;
};

// The fake on its own thread, registered on `bus`, for as long as this lives.
class FakeGnomeShellThread {
public:
    explicit FakeGnomeShellThread(QDBusConnection bus) : shell(new FakeShellObject), bus_(std::move(bus)) {
        new FakeShellAdaptor(shell);
        new FakeShellExtensionsAdaptor(shell);
    }
    ~FakeGnomeShellThread() {
        bus_.unregisterObject("/org/gnome/Shell");
        bus_.unregisterService("org.gnome.Shell");
        // Taken down in its own thread, where QtDBus watches it.
        QMetaObject::invokeMethod(shell, [object = shell] { delete object; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    FakeGnomeShellThread(const FakeGnomeShellThread&) = delete;
    FakeGnomeShellThread& operator=(const FakeGnomeShellThread&) = delete;
    bool start() {
        shell->moveToThread(&thread_);
        thread_.start();
        return bus_.registerService("org.gnome.Shell") &&
               bus_.registerObject("/org/gnome/Shell", shell, QDBusConnection::ExportAdaptors);
    }
    // Set before start(); read only while no call is under way.
    FakeShellObject* shell;

private:
    QDBusConnection bus_;
    QThread thread_;
};

} // namespace rovelin::test
