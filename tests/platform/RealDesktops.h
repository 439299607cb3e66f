#pragma once

// The real compositors of KDE Plasma and GNOME for one test, headless, each
// with a session bus of its own that the test joins. Under root they run as
// the unprivileged user `rovelin-test` (scripts/install-deps.sh makes it),
// like SwayServer; root can still connect to their sockets and buses.
// Everything they start is one process group, ended with them.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace rovelin::test {

class RealDesktop {
public:
    virtual ~RealDesktop();
    RealDesktop(const RealDesktop&) = delete;
    RealDesktop& operator=(const RealDesktop&) = delete;

    // An absolute WAYLAND_DISPLAY.
    QString display() const { return runtime_.filePath(QStringLiteral("wayland-1")); }
    QString busAddress() const { return QStringLiteral("unix:path=") + runtime_.filePath(QStringLiteral("bus")); }
    // A connection of the test's own to the session bus.
    QDBusConnection& bus() { return *bus_; }
    // What the compositor printed, for failure messages (its last lines).
    QString logTail() const;

    // Starts an xdg-shell window with this app_id; killed with the server.
    bool startClient(const QString& appId);
    // Makes the window with this app_id the active one, as a click would.
    virtual bool activate(const QString& appId) = 0;
    // A copy of `file` that the compositor's user can read (the checkout may
    // sit under a home only its owner can enter); empty with `whyNot` said.
    QString readableCopy(const QString& file, QString* whyNot) const;

protected:
    RealDesktop();
    // Prepares the runtime dir (0700, the user's) with a home and a bus
    // configuration; false with `whyNot` said.
    bool prepare(QString* whyNot);
    // Starts `command` (argv) as the user with `environment` added to a
    // clean one, in a process group of its own, output to the log.
    bool launch(const QStringList& command, const QStringList& environment, QString* whyNot);
    // Waits until the Wayland socket is there and `service` is on the bus.
    bool waitUntilUp(const QString& service, int milliseconds, QString* whyNot);
    // Hands a file made by root to the user.
    bool giveToUser(const QString& path) const;
    QString path(const QString& relative) const { return runtime_.filePath(relative); }

private:
    QTemporaryDir runtime_;
    uint userId_ = 0;
    uint groupId_ = 0;
    bool asUser_ = false;
    QProcess server_;
    std::unique_ptr<QDBusConnection> bus_;
    QString busName_;
    std::vector<std::unique_ptr<QProcess>> clients_;
};

// kwin_wayland --virtual in dbus-run-session, from a copy of the binary: the
// packaged one carries a file capability (cap_sys_resource) that a bounding
// set without it makes the kernel refuse; a copy carries none.
class KWinServer final : public RealDesktop {
public:
    static bool installed();
    // Nothing with `whyNot` said when it does not come up within 30 s.
    static std::unique_ptr<KWinServer> start(QString* whyNot);
    // Through a one-off KWin script (Plasma 5's and 6's API).
    bool activate(const QString& appId) override;

private:
    int scripts_ = 0;
};

// gnome-shell --headless with a virtual monitor, a private system bus (GNOME
// 43 aborts without one), Rovelin's two extension variants installed for the
// user as the package installs them, and a test helper extension that lets
// the test Eval (to leave the overview and to switch windows).
class GnomeShellServer final : public RealDesktop {
public:
    static bool installed();
    static std::unique_ptr<GnomeShellServer> start(QString* whyNot);
    const QString& shellVersion() const { return version_; }
    bool enableExtension(const QString& uuid);
    // GetExtensionInfo's "state"; -1 when the Shell does not answer.
    int extensionState(const QString& uuid);
    // The Shell's Eval; nothing when it fails.
    std::optional<QString> eval(const QString& code);
    bool activate(const QString& appId) override;

private:
    QString version_;
};

} // namespace rovelin::test
