/*
 * Runs a headless sway for one test, in a temporary runtime directory that holds its config and
 * sockets. start() returns a server only once both the Wayland and the IPC socket exist; the other
 * methods then reach sway through swaymsg on that IPC socket or start clients on its display. The
 * destructor ends the clients first and the compositor after them.
 */
#include "SwayServer.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

namespace rovelin::test {

namespace {
constexpr const char* testUser = "rovelin-test";
}

std::unique_ptr<SwayServer> SwayServer::start() {
    if (!onPath("sway") || !onPath("swaymsg")) return nullptr;
    auto server = std::unique_ptr<SwayServer>(new SwayServer);
    if (!server->runtime_.isValid()) return nullptr;
    server->runtimePath_ = server->runtime_.path();
    const bool root = ::geteuid() == 0;
    const passwd* user = root ? ::getpwnam(testUser) : nullptr;
    if (root && !user) return nullptr;
    // The temporary directory belongs to root with access for its owner only, so sway under the
    // other user could not create its sockets there without this.
    if (root && ::chown(QFile::encodeName(server->runtimePath_).constData(), user->pw_uid, user->pw_gid) != 0) {
        return nullptr;
    }
    QFile config(server->runtime_.filePath("config"));
    if (!config.open(QIODevice::WriteOnly)) return nullptr;
    config.write("output HEADLESS-1 mode 1280x720@60Hz\n");
    config.close();
    // Under root the file stays root's, and sway reads it as another user, hence the read
    // permission for others.
    config.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);

    // Built from nothing, so no display variable of the surrounding session reaches sway.
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("XDG_RUNTIME_DIR", server->runtimePath_);
    env.insert("WLR_BACKENDS", "headless");
    env.insert("WLR_RENDERER", "pixman");
    env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    server->sway_.setProcessEnvironment(env);
    server->sway_.setProcessChannelMode(QProcess::MergedChannels);
    server->sway_.setStandardOutputFile(QProcess::nullDevice());
    const QStringList swayArguments{"-c", server->runtime_.filePath("config")};
    if (root) {
        // setpriv replaces itself with sway, so sway_ tracks the compositor itself and terminate()
        // reaches it. Clearing the groups drops root's supplementary ones.
        server->sway_.start("setpriv", QStringList{"--reuid", testUser, "--regid", testUser, "--clear-groups", "sway"} +
                                           swayArguments);
    } else {
        server->sway_.start("sway", swayArguments);
    }
    if (!server->sway_.waitForStarted(5000)) return nullptr;
    const bool up = runLoopUntil(
        [&] {
            // The IPC socket's name contains the process id, hence the pattern. QDir::System is
            // needed because entryList otherwise leaves sockets out.
            const QStringList sockets = QDir(server->runtimePath_).entryList({"sway-ipc.*.sock"}, QDir::System);
            if (sockets.isEmpty() || !QFile::exists(server->display())) return false;
            server->ipcSocket_ = server->runtime_.filePath(sockets.first());
            return true;
        },
        10000);
    if (!up) return nullptr;
    return server;
}

SwayServer::~SwayServer() {
    for (auto& client : clients_) {
        client->kill();
        client->waitForFinished(2000);
    }
    if (sway_.state() != QProcess::NotRunning) {
        // Asks sway to quit and kills it only if it is still running after 5 seconds.
        sway_.terminate();
        if (!sway_.waitForFinished(5000)) {
            sway_.kill();
            sway_.waitForFinished(2000);
        }
    }
}

bool SwayServer::command(const QString& command) {
    QProcess swaymsg;
    swaymsg.start("swaymsg", {"-s", ipcSocket_, command});
    // False covers a swaymsg that did not start, one that timed out and a command that sway
    // rejected.
    return swaymsg.waitForFinished(5000) && swaymsg.exitCode() == 0;
}

int SwayServer::windowCount(const QString& appId) {
    QProcess swaymsg;
    swaymsg.start("swaymsg", {"-s", ipcSocket_, "-r", "-t", "get_tree"});
    if (!swaymsg.waitForFinished(5000)) return -1;
    // Counts matches in the raw JSON text, so it relies on swaymsg's spacing after the colon. Two
    // windows with the same id give 2, none gives 0, and -1 is kept for a swaymsg that did not
    // finish.
    return static_cast<int>(swaymsg.readAllStandardOutput().count("\"app_id\": \"" + appId.toUtf8() + "\""));
}

bool SwayServer::startClient(const QString& appId) {
    auto client = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WAYLAND_DISPLAY", display());
    env.insert("QT_QPA_PLATFORM", "wayland");
    // Without DISPLAY the client can't end up on an X server of the surrounding session.
    env.remove("DISPLAY");
    client->setProcessEnvironment(env);
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->start(QStringLiteral(ROVELIN_WAYLAND_TEST_CLIENT), {appId});
    if (!client->waitForStarted(5000)) return false;
    // From here the destructor kills the client. True means only that the process runs; its window
    // may appear later.
    clients_.push_back(std::move(client));
    return true;
}

} // namespace rovelin::test
