// rovelin: smooth scrolling for a notched mouse wheel, as a tray application.
// See `rovelin --help`.

#include "AppDelegate.h"
#include "CheckCommand.h"
#include "CommandLine.h"
#include "HelpPage.h"
#include "InputConnection.h"
#include "ProcessStart.h"
#include "SessionRecording.h"
#include "SetupAdvice.h"
#include "SingleInstance.h"
#include "UnsentNote.h"
#include "TerminationSignals.h"
#include "TrayMenus.h"

#include <DesktopSession.h>
#include <DesktopWorkspace.h>
#include <InputRoute.h>
#include <MonotonicClock.h>
#include <QtDisplays.h>
#include <QtRunLoop.h>
#include <SessionWheelPath.h>
#include <X11Activation.h>
#include <X11ModifierSource.h>
#include <X11TrayWatcher.h>

#include <SettingsWindowController.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#include <unistd.h>
#include <functional>
#include <memory>

namespace rovelin {
namespace {

// The launcher's token for bringing our window forward: taken before Qt
// starts (it consumes DESKTOP_STARTUP_ID on X11) and handed to a running
// instance, which spends it.
QString launchActivationToken() {
    const QString wayland = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return wayland.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : wayland;
}

// Brings the window forward with a later launch's token: on Wayland Qt spends
// XDG_ACTIVATION_TOKEN on the next activation (xdg-activation); on X11 the
// startup id's time goes with _NET_ACTIVE_WINDOW.
void activateWithToken(QWidget& window, const QString& token) {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        window.activateWindow();
        // Spent, or refused by a compositor without xdg-activation: either
        // way no program we open may inherit it.
        qunsetenv("XDG_ACTIVATION_TOKEN");
        return;
    }
    window.activateWindow();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        activateWithStartupId(x11DisplayFromEnvironment(), static_cast<std::uint32_t>(window.winId()),
                              token.toStdString());
    }
}

// The real platform on a Linux desktop. Needs a QGuiApplication. Input comes
// through the input service (or the same service on a thread of ours); the
// pointer position and the X server's modifier state are read here, on the
// GUI thread, only for the events that need them.
class DesktopPlatform final {
public:
    DesktopPlatform()
        : workspace_(DesktopWorkspace::Options::fromEnvironment()),
          modifiers_(openModifierSource()),
          input_(connectionOptions(displays_, modifiers_.get())) {
        if (modifiers_) {
            input_.events().setModifierFlags(modifiers_->current());
            modifiers_->setChangeHandler([this](EventFlags flags) { input_.events().setModifierFlags(flags); });
        }
        // On Wayland the desktop's source knows the pointer's screen.
        displays_.setPointerScreenSource([this] { return workspace_.pointerScreen(); });
    }
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    EnginePlatform platform() { return EnginePlatform{input_.events(), workspace_, clock_, displays_, runLoop_}; }
    InputConnection& input() { return input_; }
    // Whether Ctrl, Alt and Super reach the engine: from the X server, or
    // from keyboards the input service reads. Unknown until it answers: yes.
    bool modifiersBypass() {
        if (modifiers_) return true;
        const InputRouteFacts facts = input_.facts();
        const bool told = facts.mode == InputRoute::service || facts.mode == InputRoute::inProcess;
        return !told || facts.status.keyboards > 0;
    }
    DesktopWorkspace& workspace() { return workspace_; }

private:
    static InputConnection::Options connectionOptions(QtDisplays& displays, X11ModifierSource* modifiers) {
        InputConnection::Options options;
        options.client.pointerLocation = [&displays] { return displays.pointerLocation(); };
        if (modifiers) options.client.readModifierFlags = [modifiers] { return modifiers->current(); };
        // In process, keyboards are read only where the X server cannot tell.
        options.input.readKeyboards = modifiers == nullptr;
        return options;
    }

    MonotonicClock clock_;
    QtRunLoop runLoop_;
    QtDisplays displays_;
    DesktopWorkspace workspace_;
    std::unique_ptr<X11ModifierSource> modifiers_;
    InputConnection input_;
};

// Where this Rovelin runs from: a build in the repository has the help page
// beside it (copied there by the build); an installed one does not.
SetupPlace setupPlace() {
    SetupPlace place;
    const QString here = QCoreApplication::applicationDirPath();
    place.installed = !QFileInfo::exists(here + QStringLiteral("/permissions.html"));
#ifdef ROVELIN_SOURCE_DIR
    const QString source = QStringLiteral(ROVELIN_SOURCE_DIR);
    if (!place.installed && QFileInfo::exists(source + QStringLiteral("/scripts/install-deps.sh"))) place.sourceDir = source;
#endif
    return place;
}

// Whether this executable is the one `rovelin` finds on PATH, as the
// autostart entry would start it.
bool isInstalledProgram() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("rovelin"));
    return !onPath.isEmpty() &&
           QFileInfo(onPath).canonicalFilePath() == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

AppDelegate::WindowFactory windowFactory(const QStringList& arguments) {
    return [arguments](SettingsCoordinator& coordinator) -> std::unique_ptr<SettingsWindow> {
        return std::make_unique<SettingsWindowController>(coordinator, arguments);
    };
}

int run(int argc, char** argv, const QString& activationToken) {
    std::unique_ptr<QApplication> made;
    {
        PlatformStart start([](const QString& problem) { print(stderr, QStringLiteral("rovelin: ") + problem + QLatin1Char('\n')); });
        made = std::make_unique<QApplication>(argc, argv);
    }
    QApplication& app = *made;
    QApplication::setApplicationName(QStringLiteral("rovelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Rovelin"));
    QApplication::setApplicationVersion(QLatin1String(versionString));
    QGuiApplication::setDesktopFileName(QStringLiteral("rovelin"));
    // Closing the settings window leaves the program in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // SIGTERM, SIGINT and SIGHUP quit like the menu: the loop ends, the
    // termination callback stops the engine, and the exit status is 0.
    // Installed first; a signal that comes early is handled once the loop runs.
    AppDelegate* running = nullptr;
    TerminationSignals signalHandlers([&running](int) {
        if (running) running->quitApp();
        else QCoreApplication::quit();
    });

    SingleInstance instance(SingleInstance::defaultFolder());
    instance.setActivationToken(activationToken);
    switch (instance.claim()) {
    case SingleInstance::Role::primary:
        // Running, but a later launch cannot reach us: say so once.
        if (!instance.problem().isEmpty()) print(stderr, QStringLiteral("rovelin: ") + instance.problem() + QLatin1Char('\n'));
        break;
    case SingleInstance::Role::secondary:
        // Session recording: the running instance does not take the file.
        if (!parseCommandLine(QApplication::arguments()).recordPath.isEmpty())
            print(stderr, QStringLiteral("rovelin: Rovelin is already running; nothing is recorded. Quit it first, "
                                         "or use its menu item \u201cRecord a Session\u2026\u201d\n"));
        return 0;
    case SingleInstance::Role::unanswered:
    case SingleInstance::Role::noFolder:
        print(stderr, QStringLiteral("rovelin: ") + instance.problem() + QLatin1Char('\n'));
        return 1;
    }

    DesktopPlatform desktop;
    // Session recording: the engine's seams pass through the recorder.
    const CommandLine line = parseCommandLine(QApplication::arguments());
    SessionRecording::Options recordingOptions;
    recordingOptions.recorder.applicationIds = line.recordApplications;
    SessionRecording recording(desktop.platform(), std::move(recordingOptions));

    AppDelegate::Options options;
    options.makeWindow = windowFactory(QApplication::arguments());
    options.permissionsPage = permissionsPage();
    options.ownIdentifier = QGuiApplication::desktopFileName();
    options.activateWindow = activateWithToken;
    // On X11 the tray is followed from the server's notices, so that the
    // health check asks the server nothing.
    const std::unique_ptr<X11TrayWatcher> trays = QGuiApplication::platformName() == QLatin1String("xcb")
                                                      ? X11TrayWatcher::open(x11DisplayFromEnvironment())
                                                      : nullptr;
    if (trays) options.trayAvailable = [watcher = trays.get()] { return watcher->available(); };
    options.trayShowsMenus = [] { return trayShowsMenus(readTrayHostFacts()); };
    options.autostartProgram = autostartProgramFor(QCoreApplication::applicationFilePath(), isInstalledProgram());
    options.atLogin = parseCommandLine(QApplication::arguments()).atLogin;
    if (!desktop.workspace().watchesActiveWindow()) {
        const QString problem = desktop.workspace().frontmostProblem();
        options.exclusionsNotice = QStringLiteral("Rovelin cannot tell which app is in front on this desktop, so "
                                                  "exclusions have no effect here") +
                                   (problem.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (") + problem + QStringLiteral(")."));
    }
    const SetupPlace place = setupPlace();
    options.setupAdvice = [&desktop, place] {
        SetupPlace now = place;
        now.uinputPresent = QFileInfo::exists(QStringLiteral("/dev/uinput"));
        return setupAdvice(desktop.input().facts(), now);
    };
    options.modifiersBypass = [&desktop] { return desktop.modifiersBypass(); };
    // What a full socket kept from the service, for --check; a note an
    // earlier run left is gone first.
    const QString runtimeFolder = SingleInstance::defaultFolder().path;
    writeUnsentNote(runtimeFolder, 0);
    options.healthChecked = [&desktop, runtimeFolder, written = std::uint64_t{0}]() mutable {
        const std::uint64_t unsent = desktop.input().events().unsentMessages();
        if (unsent != written && writeUnsentNote(runtimeFolder, unsent)) written = unsent;
    };
    options.inputPending = [&desktop] { return desktop.input().answerPending(); };
    options.selfSmoothing = selfSmoothingApplications();
    options.wheelPath = [] {
        return readSessionWheelPath(qEnvironmentVariable("WAYLAND_DISPLAY").toStdString(),
                                    qEnvironmentVariable("DISPLAY").toStdString());
    };
    AppDelegate delegate(recording.platform(), std::move(options));
    // The service's answer decides at once what the launch waited for, and a
    // lost or restored connection pauses or resumes smoothing at once.
    desktop.input().setChangedHandler([&delegate] { delegate.inputChanged(); });

    running = &delegate;
    instance.setReopenHandler(
        [&delegate](const ActivationRequest& request) { delegate.showForLaunch(request.token); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&delegate] { delegate.shutDown(); });

    delegate.launch();
    // Session recording: the menu item, and --record FILE.
    recording.attach(delegate);
    if (!line.recordPath.isEmpty()) {
        if (const QString problem = recording.start(line.recordPath); !problem.isEmpty())
            print(stderr, QStringLiteral("rovelin: cannot record to %1: %2\n").arg(line.recordPath, problem));
    }
    app.exec();
    writeUnsentNote(runtimeFolder, 0);
    return 0;
}

} // namespace
} // namespace rovelin
int main(int argc, char** argv) {
    using namespace rovelin;
    const QString activationToken = launchActivationToken();
    const QStringList arguments = argumentList(argc, argv);
    const CommandLine line = parseCommandLine(arguments);
    // A mistyped option neither starts nor raises anything.
    if (!line.unknownOption.isEmpty()) {
        print(stderr, unknownOptionText(line.unknownOption));
        return 2;
    }
    if (!line.problem.isEmpty()) {
        print(stderr, QStringLiteral("rovelin: ") + line.problem + QLatin1Char('\n'));
        return 2;
    }
    // Started at login by an entry a build in the repository wrote, once
    // Rovelin is installed: the installed one starts instead (and, running,
    // rewrites the entry to start itself).
    if (line.atLogin) {
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString installed = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("rovelin"))).canonicalFilePath();
        const auto isBuild = [](const QString& program) {
            return QFileInfo::exists(QFileInfo(program).absolutePath() + QStringLiteral("/permissions.html"));
        };
        if (!self.isEmpty() && !installed.isEmpty() && installed != self && isBuild(self) && !isBuild(installed)) {
            const QByteArray program = QFile::encodeName(installed);
            argv[0] = const_cast<char*>(program.constData());
            ::execv(program.constData(), argv);
            // Not started: this build goes on.
        }
    }
    switch (line.action) {
    case CommandLine::Action::help:
        print(stdout, usageText());
        return 0;
    case CommandLine::Action::version:
        print(stdout, QStringLiteral("rovelin %1\n").arg(QLatin1String(versionString)));
        return 0;
    case CommandLine::Action::check:
        return runCheck(argc, argv);
    case CommandLine::Action::run:
        break;
    }
    if (const QString reason = missingDisplay(arguments); !reason.isEmpty()) {
        print(stderr, reason + QLatin1Char('\n'));
        return 1;
    }
    return run(argc, argv, activationToken);
}
