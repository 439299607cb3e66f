/*
 * Runs a real KWin or GNOME Shell without a screen, on a bus of its own, and lets a test open
 * windows and move the focus between them. A start() calls prepare(), launch() and waitUntilUp()
 * in that order, then waits until the compositor also takes commands. A step that fails puts its
 * reason in whyNot, and the half-built server is cleaned up by its destructor. Sockets, log, home
 * and configuration lie in one temporary folder, which is handed to a separate user when the tests
 * run as root. Focus is moved over D-Bus: by a small script in KWin, by evaluated code in GNOME
 * Shell.
 */
#include "RealDesktops.h"

#include "TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVariantMap>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace rovelin::test {

namespace {

// Used when the tests run as root; otherwise the desktop runs as the current user.
constexpr const char* testUser = "rovelin-test";
// A compositor comes up in about 5 s on an idle machine (ms).
constexpr int startTimeout = 30000;
// In milliseconds, for one D-Bus call and for `gnome-shell --version`.
constexpr int callTimeout = 5000;

// True only if the whole text was written and the permissions were set. Others may read the file,
// since the desktop may run as another user than the test.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const bool written = file.write(text) == text.size();
    file.close();
    return written && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// A bus that lets every user of this machine in: the test runs as root, the
// desktop as its user.
QByteArray busConfiguration(const char* type, const QString& socket) {
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%1</type>
  <listen>unix:path=%2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
        .arg(QLatin1String(type), socket)
        .toUtf8();
}

// Makes each connection's name unique in this process: Qt keeps bus connections by name and would
// hand out the earlier one for a name already in use.
int connectionNumber = 0;

} // namespace

RealDesktop::RealDesktop() = default;

// Ends the windows first, then the bus connection, then the compositor with its whole process
// group, so the clients do not outlive the display they draw on.
RealDesktop::~RealDesktop() {
    for (auto& client : clients_) {
        client->kill();
        client->waitForFinished(2000);
    }
    // Qt closes a connection only when no QDBusConnection refers to it any more, so our object
    // goes before the name is released.
    bus_.reset();
    if (!busName_.isEmpty()) QDBusConnection::disconnectFromBus(busName_);
    if (server_.state() != QProcess::NotRunning) {
        // Read while the server runs, because processId() is 0 afterwards and kill() with 0 would
        // hit the test's own group. The pid is also the group's id, as launch() makes the server a
        // group leader.
        const auto group = static_cast<pid_t>(server_.processId());
        ::kill(-group, SIGTERM);
        // Five seconds to end in good order, then the group is killed.
        if (!server_.waitForFinished(5000)) ::kill(-group, SIGKILL);
        server_.waitForFinished(2000);
        // What outlived the leader (a bus daemon, Xwayland) goes too.
        ::kill(-group, SIGKILL);
    }
}

QString RealDesktop::logTail() const {
    QFile log(runtime_.filePath(QStringLiteral("log")));
    if (!log.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = log.readAll();
    // The last 3000 bytes, enough for an error message without flooding the test's output. A log
    // that cannot be opened gives an empty text.
    return QString::fromLocal8Bit(text.right(3000));
}

// Without root there is no other user and nothing to do, which counts as success. The ids are
// filled in by prepare(), so that must have run first.
bool RealDesktop::giveToUser(const QString& path) const {
    if (!asUser_) return true;
    return ::chown(QFile::encodeName(path).constData(), userId_, groupId_) == 0;
}

// Settles which user the desktop runs as, checks that this user can reach the runtime folder, and
// makes the folders and bus configuration that launch() relies on. It starts nothing.
bool RealDesktop::prepare(QString* whyNot) {
    if (!runtime_.isValid()) {
        *whyNot = QStringLiteral("no temporary folder");
        return false;
    }
    asUser_ = ::geteuid() == 0;
    if (asUser_) {
        const passwd* user = ::getpwnam(testUser);
        if (!user) {
            *whyNot = QStringLiteral("as root the desktops run as the user rovelin-test, which is missing "
                                     "(scripts/install-deps.sh makes it)");
            return false;
        }
        // Copied, because getpwnam's record may be overwritten by a later lookup.
        userId_ = user->pw_uid;
        groupId_ = user->pw_gid;
    }
    // The user must get through every folder above its runtime dir.
    if (asUser_) {
        // Starts at the parent: the runtime folder itself is private to its maker until launch()
        // gives it away. For /tmp/x the folders checked are /tmp and then /.
        for (QDir up = QFileInfo(runtime_.path()).dir(); ; ) {
            const QFileInfo folder(up.path());
            // A folder will do if others may search it or if it belongs to the user; one that
            // fails both shuts off everything below it.
            if (!folder.permission(QFile::ExeOther) && folder.ownerId() != userId_) {
                *whyNot = QStringLiteral("the desktops run as the user rovelin-test, which cannot enter %1 (not searchable "
                                         "by others): set TMPDIR to a folder it can reach")
                              .arg(folder.filePath());
                return false;
            }
            // Ends after the root has been checked, or when there is no way further up.
            if (up.isRoot() || !up.cdUp()) break;
        }
    }
    // Made now so that launch() finds them when it changes the owner of everything in the runtime
    // folder.
    for (const char* dir : {"home", "home/.config", "home/.cache", "data"}) QDir(runtime_.path()).mkpath(dir);
    if (!writeFile(path("bus.conf"), busConfiguration("session", path("bus")))) {
        *whyNot = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    return true;
}

// Returns the copy's path, or an empty string with the reason in whyNot. The copy lies in the
// runtime folder, which the desktop's user can enter, whatever the rights on the original's
// folders are.
QString RealDesktop::readableCopy(const QString& file, QString* whyNot) const {
    const QString copy = path(QStringLiteral("shared-") + QFileInfo(file).fileName());
    // QFile::copy refuses to overwrite, so a copy from an earlier call has to go first.
    QFile::remove(copy);
    if (!QFile::copy(file, copy)) {
        *whyNot = QStringLiteral("cannot copy %1 to %2 for the user rovelin-test to read").arg(file, copy);
        return {};
    }
    // The owner is set here because this may be called after launch(), whose pass over the folder
    // would miss a new file.
    if (!QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther) || !giveToUser(copy)) {
        *whyNot = QStringLiteral("cannot hand %1 to the user rovelin-test").arg(copy);
        return {};
    }
    return copy;
}

// Starts the command in a clean environment and in its own process group, as the test user if we
// are root. Success means that the first program ran, not that the compositor is up; waitUntilUp()
// finds that out.
bool RealDesktop::launch(const QStringList& command, const QStringList& environment, QString* whyNot) {
    // Everything under the runtime dir is the user's.
    if (asUser_) {
        // Hidden entries must be asked for, or .config and .cache would stay root's and the
        // desktop could not write there.
        QDirIterator it(runtime_.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) giveToUser(it.next());
        giveToUser(runtime_.path());
    }
    QStringList arguments;
    // Both ids change and the supplementary groups are dropped, so the desktop keeps none of
    // root's group rights.
    if (asUser_) {
        arguments << QStringLiteral("--reuid") << QString::fromLatin1(testUser) << QStringLiteral("--regid")
                  << QString::fromLatin1(testUser) << QStringLiteral("--clear-groups");
    }
    // `env -i` starts from nothing, so the display, bus and settings of the session running the
    // tests do not leak in. The caller's variables come last and would override these, since env
    // applies them in order.
    arguments << QStringLiteral("env") << QStringLiteral("-i") << QStringLiteral("PATH=/usr/bin:/bin")
              << QStringLiteral("HOME=") + path("home") << QStringLiteral("XDG_RUNTIME_DIR=") + runtime_.path()
              << QStringLiteral("XDG_CONFIG_HOME=") + path("home/.config")
              << QStringLiteral("XDG_CACHE_HOME=") + path("home/.cache") << QStringLiteral("XDG_DATA_HOME=") + path("data")
              << QStringLiteral("NO_AT_BRIDGE=1") << environment << command;
    server_.setStandardOutputFile(path("log"));
    // Both streams share one file; opening it a second time without Append would empty it.
    server_.setStandardErrorFile(path("log"), QIODevice::Append);
    // Runs in the child before it executes the program. The new group takes the child's pid as its
    // id, which is what the destructor signals.
    server_.setChildProcessModifier([] { ::setpgid(0, 0); });
    if (asUser_) {
        server_.start(QStringLiteral("setpriv"), arguments);
    } else {
        // Without setpriv the list begins with `env`, which then is the program itself.
        const QString program = arguments.takeFirst();
        server_.start(program, arguments);
    }
    if (!server_.waitForStarted(5000)) {
        *whyNot = QStringLiteral("cannot start ") + command.join(QLatin1Char(' '));
        return false;
    }
    return true;
}

// Waits for three things in turn: the Wayland and bus sockets exist, the bus accepts our
// connection, and the service has its name on it. The connection stays open in bus_ for the calls
// that follow.
bool RealDesktop::waitUntilUp(const QString& service, int milliseconds, QString* whyNot) {
    busName_ = QStringLiteral("real-desktop-%1").arg(++connectionNumber);
    const bool up = runLoopUntil(
        [&] {
            // A server that has quit ends the wait early; the check after the loop tells this from
            // success.
            if (server_.state() == QProcess::NotRunning) return true;
            if (!QFile::exists(display()) || !QFile::exists(path("bus"))) return false;
            if (!bus_ || !bus_->isConnected()) {
                // A failed attempt stays registered under its name, so the name is released before
                // trying again; otherwise Qt would return the same dead connection.
                QDBusConnection::disconnectFromBus(busName_);
                bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress(), busName_));
            }
            // If the question itself fails, value() is false and the wait goes on.
            return bus_->isConnected() && bus_->interface()->isServiceRegistered(service).value();
        },
        milliseconds);
    if (server_.state() == QProcess::NotRunning) {
        *whyNot = QStringLiteral("it quit at start: ") + logTail();
        return false;
    }
    if (!up) {
        *whyNot = QStringLiteral("%1 is not on its bus after %2 s: ").arg(service).arg(milliseconds / 1000) + logTail();
        return false;
    }
    return true;
}

// The window's program runs as the test's own user with the test's environment, pointed at this
// compositor. True means the process started; its window may come later, so callers have to repeat
// activate() until it works.
bool RealDesktop::startClient(const QString& appId) {
    auto client = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WAYLAND_DISPLAY", display());
    env.insert("QT_QPA_PLATFORM", "wayland");
    // Without an X display to fall back on, the client must use Wayland.
    env.remove("DISPLAY");
    client->setProcessEnvironment(env);
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->start(QStringLiteral(ROVELIN_WAYLAND_TEST_CLIENT), {appId});
    if (!client->waitForStarted(5000)) return false;
    // Kept so that the process lives on: destroying a QProcess kills what it runs. The destructor
    // ends it.
    clients_.push_back(std::move(client));
    return true;
}

// KWin

bool KWinServer::installed() { return !QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")).isEmpty(); }

// Returns a KWin that already answers scripting calls, or nullptr with the reason. An early return
// destroys the server object, which stops whatever was started.
std::unique_ptr<KWinServer> KWinServer::start(QString* whyNot) {
    auto server = std::unique_ptr<KWinServer>(new KWinServer);
    if (!server->prepare(whyNot)) return nullptr;
    const QString copy = server->path(QStringLiteral("kwin_wayland"));
    // The copy is made before launch(), which hands it to the test user with the rest of the
    // folder. The permissions are set explicitly because the user must be able to read and execute
    // it.
    if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), copy) ||
        !QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther)) {
        *whyNot = QStringLiteral("cannot copy kwin_wayland");
        return nullptr;
    }
    // The private bus uses our configuration, so it listens on the known socket that waitUntilUp()
    // looks for. The 1280x800 size is what the tests expect as the screen's bounds.
    const QStringList command{QStringLiteral("dbus-run-session"),
                              QStringLiteral("--config-file=") + server->path(QStringLiteral("bus.conf")),
                              QStringLiteral("--"),
                              copy,
                              QStringLiteral("--virtual"),
                              QStringLiteral("--no-lockscreen"),
                              QStringLiteral("--no-global-shortcuts"),
                              QStringLiteral("--socket"),
                              QStringLiteral("wayland-1"),
                              QStringLiteral("--width"),
                              QStringLiteral("1280"),
                              QStringLiteral("--height"),
                              QStringLiteral("800")};
    if (!server->launch(command, {}, whyNot)) return nullptr;
    if (!server->waitUntilUp(QStringLiteral("org.kde.KWin"), startTimeout, whyNot)) return nullptr;
    // KWin takes its name before its scripting is there.
    const bool scripting = runLoopUntil(
        [&] {
            // Asks about a script that was never loaded. The answer "no" is as good as "yes": any
            // valid reply shows that the scripting interface is there.
            const QDBusReply<bool> answer = server->bus().call(
                QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                               QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"))
                    << QStringLiteral("none"),
                QDBus::Block, callTimeout);
            return answer.isValid();
        },
        startTimeout);
    if (!scripting) {
        *whyNot = QStringLiteral("KWin's scripting is not on its bus: ") + server->logTail();
        return nullptr;
    }
    return server;
}

// KWin is told to switch by loading a script that looks for the window by its desktop file name or
// class and makes it active. True means the script was started, not that it found the window, so
// the caller must check who is in front.
bool KWinServer::activate(const QString& appId) {
    // A new name for each call, since KWin refuses to load a second script under a name still in
    // use.
    const QString name = QStringLiteral("rovelin-test-activate-%1").arg(++scripts_);
    const QString file = path(name + QStringLiteral(".js"));
    // Plasma 6 has windows, Plasma 5 clients.
    const QString script = QStringLiteral(R"(const wanted = "%1";
const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (const w of windows) {
    if (String(w.desktopFileName) === wanted || String(w.resourceClass) === wanted) {
        if (workspace.windowList) workspace.activeWindow = w; else workspace.activeClient = w;
        break;
    }
}
)")
                               .arg(appId);
    // The file is written after launch() changed the owners, so it is handed over separately.
    if (!writeFile(file, script.toUtf8()) || !giveToUser(file)) return false;
    const auto scripting = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                           QStringLiteral("org.kde.kwin.Scripting"), method);
        call.setArguments(arguments);
        return bus().call(call, QDBus::Block, callTimeout);
    };
    const QDBusReply<int> loaded = scripting(QStringLiteral("loadScript"), {file, name});
    // KWin answers with the script's number, and a negative one means it was not loaded.
    if (!loaded.isValid() || loaded.value() < 0) return false;
    const bool started = scripting(QStringLiteral("start"), {}).type() == QDBusMessage::ReplyMessage;
    // Unloaded whether or not the start worked, so scripts do not pile up over repeated attempts.
    scripting(QStringLiteral("unloadScript"), {name});
    return started;
}

// GNOME Shell

bool GnomeShellServer::installed() { return !QStandardPaths::findExecutable(QStringLiteral("gnome-shell")).isEmpty(); }

// Installs both extension variants and a helper, starts a private system bus and then the Shell,
// and returns once the helper runs, startup is over and the overview is closed. The order matters:
// the last two steps go through eval(), which needs the helper.
std::unique_ptr<GnomeShellServer> GnomeShellServer::start(QString* whyNot) {
    auto server = std::unique_ptr<GnomeShellServer>(new GnomeShellServer);
    if (!server->prepare(whyNot)) return nullptr;
    QProcess versionOf;
    versionOf.start(QStringLiteral("gnome-shell"), {QStringLiteral("--version")});
    // False also when the program could not be started, not just when it is slow.
    if (!versionOf.waitForFinished(callTimeout)) {
        *whyNot = QStringLiteral("gnome-shell --version does not answer");
        return nullptr;
    }
    const QRegularExpressionMatch version =
        QRegularExpression(QStringLiteral("GNOME Shell ([0-9][^\\s]*)")).match(QString::fromLocal8Bit(versionOf.readAllStandardOutput()));
    server->version_ = version.captured(1);
    // "43.9" gives 43 and "45.rc" gives 45. If the version was not recognised this is 0.
    const int major = server->version_.section(QLatin1Char('.'), 0, 0).toInt();

    // Both of Rovelin's variants, where the package puts them for a user.
    const QString extensions = server->path(QStringLiteral("data/gnome-shell/extensions"));
    // Installing both lets the Shell judge the one that does not fit its version, which the tests
    // look at as well.
    for (const char* uuid : {"rovelin@rovelin.org", "rovelin-gnome42@rovelin.org"}) {
        QDir(extensions).mkpath(QLatin1String(uuid));
        for (const char* file : {"/metadata.json", "/extension.js"}) {
            if (!QFile::copy(QStringLiteral(ROVELIN_GNOME_EXTENSIONS "/") + QLatin1String(uuid) + QLatin1String(file),
                             extensions + QLatin1Char('/') + QLatin1String(uuid) + QLatin1String(file))) {
                *whyNot = QStringLiteral("cannot install the extension ") + QLatin1String(uuid);
                return nullptr;
            }
        }
    }
    // The helper: the Shell evaluates the test's code only in unsafe mode.
    const QString helper = extensions + QStringLiteral("/rovelin-test-eval@rovelin.org");
    QDir(extensions).mkpath(QStringLiteral("rovelin-test-eval@rovelin.org"));
    // Up to GNOME 44 an extension is a script whose init() returns an object with enable and
    // disable.
    const QByteArray legacyHelper = "function init() {\n"
                                    "    return {enable() { global.context.unsafe_mode = true; },\n"
                                    "            disable() { global.context.unsafe_mode = false; }};\n"
                                    "}\n";
    // From GNOME 45 extensions are modules that export a class, so the same helper is needed in a
    // second form.
    const QByteArray moduleHelper = "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n"
                                    "export default class extends Extension {\n"
                                    "    enable() { global.context.unsafe_mode = true; }\n"
                                    "    disable() { global.context.unsafe_mode = false; }\n"
                                    "}\n";
    // The helper's metadata names just the major that is running, so the Shell does not turn it
    // down as out of date. The chain stops at the first file that cannot be written.
    if (!writeFile(helper + QStringLiteral("/extension.js"), major >= 45 ? moduleHelper : legacyHelper) ||
        !writeFile(helper + QStringLiteral("/metadata.json"),
                   QStringLiteral(R"({"uuid": "rovelin-test-eval@rovelin.org", "name": "Rovelin's tests", )"
                                  R"("description": "Lets the tests evaluate code.", "shell-version": ["%1"]})")
                       .arg(major)
                       .toUtf8()) ||
        !writeFile(server->path(QStringLiteral("system.conf")),
                   busConfiguration("system", server->path(QStringLiteral("system_bus"))))) {
        *whyNot = QStringLiteral("cannot write the test files");
        return nullptr;
    }

    // The system bus first: the Shell starts once it listens (it prints its address then).
    const QString shell = QStringLiteral(
                              "dbus-daemon --config-file=%1 --nofork --print-address | "
                              "{ read -r address; exec dbus-run-session --config-file=%2 -- gnome-shell --headless "
                              "--wayland --no-x11 --virtual-monitor 1280x800 --wayland-display wayland-1; }")
                              .arg(server->path(QStringLiteral("system.conf")), server->path(QStringLiteral("bus.conf")));
    // The Shell gets our own system bus, not the machine's. Settings kept in memory start from
    // their defaults, so no extension is enabled from an earlier run.
    const QStringList environment{QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + server->path(QStringLiteral("system_bus")),
                                  QStringLiteral("GSETTINGS_BACKEND=memory")};
    // A shell run with -c has no job control, so both sides of the pipe stay in its process group
    // and the destructor reaches the bus daemon as well as the Shell.
    if (!server->launch({QStringLiteral("sh"), QStringLiteral("-c"), shell}, environment, whyNot)) return nullptr;
    if (!server->waitUntilUp(QStringLiteral("org.gnome.Shell"), startTimeout, whyNot)) return nullptr;

    // Extensions load once the Shell has started up.
    const QString helperUuid = QStringLiteral("rovelin-test-eval@rovelin.org");
    // Enabling is repeated along with the state check, because a request can come before the Shell
    // has loaded its extensions. The state is asked only once enabling was accepted.
    if (!runLoopUntil([&] { return server->enableExtension(helperUuid) && server->extensionState(helperUuid) == 1; },
                      startTimeout)) {
        *whyNot = QStringLiteral("the test helper extension did not start: ") + server->logTail();
        return nullptr;
    }
    // GNOME opens the overview, where no window has the focus, at the end of
    // its startup animation.
    if (!runLoopUntil([&] { return server->eval(QStringLiteral("Main.layoutManager._startingUp")) == QStringLiteral("false"); },
                      startTimeout)) {
        *whyNot = QStringLiteral("the Shell's startup does not end");
        return nullptr;
    }
    // The answer is not used; whether the overview has really gone is polled next, as hiding takes
    // time.
    server->eval(QStringLiteral("Main.overview.hide()"));
    if (!runLoopUntil([&] { return server->eval(QStringLiteral("Main.overview.visible")) == QStringLiteral("false"); },
                      10000)) {
        *whyNot = QStringLiteral("the overview stays");
        return nullptr;
    }
    return server;
}

// False both when the call fails and when the Shell declines. True means that the request was
// accepted; extensionState() tells whether the extension runs.
bool GnomeShellServer::enableExtension(const QString& uuid) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                       QStringLiteral("org.gnome.Shell.Extensions"),
                                                       QStringLiteral("EnableExtension"));
    call << uuid;
    const QDBusReply<bool> enabled = bus().call(call, QDBus::Block, callTimeout);
    return enabled.isValid() && enabled.value();
}

// Returns -1 if the call fails. A reply without a "state" entry gives 0, so neither case can be
// mistaken for 1, enabled.
int GnomeShellServer::extensionState(const QString& uuid) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                       QStringLiteral("org.gnome.Shell.Extensions"),
                                                       QStringLiteral("GetExtensionInfo"));
    call << uuid;
    const QDBusReply<QVariantMap> info = bus().call(call, QDBus::Block, callTimeout);
    if (!info.isValid()) return -1;
    // The Shell's numbers come from JavaScript and travel as doubles, hence the conversion.
    return static_cast<int>(info.value().value(QStringLiteral("state")).toDouble());
}

// Runs code inside the Shell and returns its result as JSON text, so a boolean comes back as
// "true" or "false". Empty if the call failed or the Shell reports that the code did not run, as
// it does outside unsafe mode.
std::optional<QString> GnomeShellServer::eval(const QString& code) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                       QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    call << code;
    const QDBusMessage reply = bus().call(call, QDBus::Block, callTimeout);
    // Eval answers with a success flag and the text. The count is checked first, so that neither
    // argument is read from a shorter reply.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 || !reply.arguments().at(0).toBool()) {
        return std::nullopt;
    }
    return reply.arguments().at(1).toString();
}

// The evaluated code looks for the window by class and reports whether it found one, so unlike
// KWin's version this tells a missing window from an activated one.
bool GnomeShellServer::activate(const QString& appId) {
    // A Wayland window's app_id is its WM class to Mutter.
    const std::optional<QString> done = eval(QStringLiteral(R"((() => {
    const w = global.get_window_actors().map(a => a.meta_window).find(m => m.get_wm_class() === "%1");
    if (!w) return false;
    Main.activateWindow(w);
    return true;
})())")
                                                 .arg(appId));
    // A failed evaluation is empty and a missing window gives "false"; neither equals "true", so
    // the caller can simply try again.
    return done == QStringLiteral("true");
}

} // namespace rovelin::test
