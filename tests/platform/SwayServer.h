#pragma once

// A headless sway (wlroots) for one test: no GPU, no input devices, one
// 1280x720 output. sway refuses to run as root, so under root it runs as the
// unprivileged user `rovelin-test` (scripts/install-deps.sh makes it); root
// can still connect to its sockets.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace rovelin::test {

class SwayServer {
public:
    // Nothing when sway is missing, the test user is missing under root, or
    // sway does not come up within ten seconds.
    static std::unique_ptr<SwayServer> start();
    ~SwayServer();

    // An absolute WAYLAND_DISPLAY.
    QString display() const { return runtime_.path() + QStringLiteral("/wayland-1"); }
    const QString& runtimeDir() const { return runtimePath_; }
    // Runs a sway command (`[app_id="x"] focus`) over its IPC socket.
    bool command(const QString& command);

    // How many windows with this app_id sway has mapped.
    int windowCount(const QString& appId);

    // Starts a Wayland client window with this app_id; killed with the server.
    bool startClient(const QString& appId);

private:
    QTemporaryDir runtime_;
    QString runtimePath_;
    QString ipcSocket_;
    QProcess sway_;
    std::vector<std::unique_ptr<QProcess>> clients_;
};

} // namespace rovelin::test
