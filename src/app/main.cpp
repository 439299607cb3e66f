// rovelin: smooth scrolling for a notched mouse wheel, as a tray application.
// See `rovelin --help`.

#include "AppDelegate.h"
#include "CommandLine.h"
#include "HelpPage.h"
#include "InputConnection.h"
#include "SessionRecording.h"
#include "SetupCheck.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include <DesktopSession.h>
#include <DesktopWorkspace.h>
#include <FrontmostSource.h>
#include <InputMode.h>
#include <LibinputDetection.h>
#include <InputServiceClient.h>
#include <LinuxInputBackend.h>
#include <MonotonicClock.h>
#include <QtDisplays.h>
#include <QtRunLoop.h>
#include <StatusQuery.h>
#include <X11Activation.h>
#include <X11Connection.h>
#include <X11ModifierSource.h>
#include <X11TrayWatcher.h>

#include <SettingsWindowController.h>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <optional>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace rovelin {
namespace {

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QString missingDisplay(const QStringList& arguments) {
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt aborts on an X server it cannot reach (a stale DISPLAY over ssh or
    // sudo); ask it first so that we can say so.
    const bool reachable = !onlyX11Display(display, wayland, platform, arguments) ||
                           X11Connection::open(display.toStdString()) != nullptr;
    return missingDisplayReason(display, wayland, platform, arguments, reachable);
}

// Qt ends the process (qFatal) when no platform plugin can start: a Wayland
// session without Qt's Wayland plugin, say. Until the application object
// stands, its messages are held; a fatal one becomes our one line instead.
struct PlatformStart {
    static inline QtMessageHandler previous = nullptr;
    static inline QList<std::tuple<QtMsgType, QString, QString>> held;
    static inline std::function<void(const QString&)> failed;

    explicit PlatformStart(std::function<void(const QString&)> onFailure) {
        failed = std::move(onFailure);
        previous = qInstallMessageHandler(&PlatformStart::handle);
    }
    // The application stands: the held messages were not about a failure.
    ~PlatformStart() {
        qInstallMessageHandler(previous);
        for (const auto& [type, category, message] : held) {
            const QByteArray name = category.toUtf8();
            const QMessageLogContext context(nullptr, 0, nullptr, name.constData());
            if (previous) previous(type, context, message);
            else print(stderr, qFormatLogMessage(type, context, message) + QLatin1Char('\n'));
        }
        held.clear();
    }
    PlatformStart(const PlatformStart&) = delete;
    PlatformStart& operator=(const PlatformStart&) = delete;

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtFatalMsg) {
            std::fflush(stdout);
            failed(platformProblem());
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(1);
        }
        held.append({type, QString::fromUtf8(context.category ? context.category : ""), message});
    }

    static QString platformProblem() {
        const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
        const QString display = qEnvironmentVariable("DISPLAY");
        const QString where = !wayland.isEmpty() ? QStringLiteral("WAYLAND_DISPLAY=") + wayland
                                                 : QStringLiteral("DISPLAY=") + display;
        // Qt's own first word on it: a missing plugin, or a display that is not there.
        QString why;
        for (const auto& [type, category, message] : held) {
            if (type != QtDebugMsg && type != QtInfoMsg) {
                why = message.section(QLatin1Char('\n'), 0, 0).trimmed();
                break;
            }
        }
        return QStringLiteral("no display could be opened on %1 (%2); Rovelin needs Qt's Wayland plugin "
                              "(qt6-wayland) on Wayland and a running compositor or X server")
            .arg(where, why.isEmpty() ? QStringLiteral("no Qt platform plugin could start") : why);
    }
};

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

// The modifier keys from the X server where the session is X11; elsewhere the
// input backend reads them from the keyboards it is allowed to read.
std::unique_ptr<X11ModifierSource> openModifierSource() {
    if (sessionKindFromEnvironment() != SessionKind::x11) return nullptr;
    return X11ModifierSource::open(x11DisplayFromEnvironment());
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

// --check's input facts where the input service answers, is installed but
// does not, or refuses; nothing when none is installed.
std::optional<SetupFacts> serviceFacts() {
    const std::string path = InputConnection::socketPathFromEnvironment();
    // A query of its own: answered beside a running app, taking no one's place.
    const ServiceAnswer answer = queryServiceStatus(path, 1000);
    InputModeFacts mode;
    mode.socketPath = path;
    mode.problem = answer.problem;
    mode.refusal = answer.refusal;
    mode.status = answer.status.value_or(wire::Status{});
    switch (answer.kind) {
    case ServiceAnswer::Kind::answered: mode.mode = InputMode::service; break;
    case ServiceAnswer::Kind::refused: mode.mode = InputMode::serviceRefused; break;
    case ServiceAnswer::Kind::lost: mode.mode = InputMode::serviceLost; break;
    case ServiceAnswer::Kind::unreachable:
        if (!InputConnection::anyExists(InputConnection::defaultUnitPaths())) return std::nullopt;
        mode.mode = InputMode::serviceNotRunning;
        break;
    }
    const InputModeReport report = describeInputMode(mode);
    SetupFacts facts;
    for (const std::string& line : report.lines) facts.inputLines << QString::fromStdString(line);
    // What each device is needs no access to it: the service reads them, not we.
    LinuxInputOptions local;
    local.hotplug = LinuxInputOptions::Hotplug::off;
    for (const std::string& line : describeDevices(LinuxInputBackend(local).describeSetup(), false)) {
        facts.inputLines << QString::fromStdString(line);
    }
    facts.inputBlocker = QString::fromStdString(report.blocker);
    // What the service can do is its own affair; only what it says counts.
    facts.uinputNode = QStringLiteral("/dev/uinput");
    facts.uinputPresent = facts.uinputWritable = true;
    facts.devicesKnown = answer.status.has_value();
    facts.wheelMice = static_cast<int>(mode.status.wheelMice);
    facts.readableWheelMice = static_cast<int>(mode.status.wheelMice - mode.status.unreadableMice);
    facts.inputTrusted = answer.status.has_value();
    return facts;
}

// --check's input facts: from the service where one is installed, else from
// the devices as the app would take them over itself.
SetupFacts devicesFacts(std::unique_ptr<X11ModifierSource> modifiers) {
    if (std::optional<SetupFacts> service = serviceFacts()) return *service;
    LinuxInputOptions options;
    options.readKeyboards = modifiers == nullptr;
    options.hotplug = LinuxInputOptions::Hotplug::automatic;
    LinuxInputBackend input(options);
    if (modifiers) input.setModifierFlags(modifiers->current());
    SetupFacts facts = inputFacts(input.describeSetup());
    InputModeFacts mode;
    mode.mode = InputMode::inProcess;
    for (const std::string& line : describeInputMode(mode).lines) facts.inputLines.prepend(QString::fromStdString(line));
    return facts;
}

// --check's input facts, and how glide starts are shaped for libinput here.
SetupFacts inputSetupFacts(std::unique_ptr<X11ModifierSource> modifiers) {
    SetupFacts facts = devicesFacts(std::move(modifiers));
    facts.inputLines << QStringLiteral("glide start: ") + QString::fromStdString(sessionFrontLoading().reason);
    return facts;
}

int check(int argc, char** argv) {
    const QStringList arguments = argumentList(argc, argv);
    const bool display = missingDisplay(arguments).isEmpty();
    std::unique_ptr<QCoreApplication> app;
    if (display) {
        // Where no platform starts, the report still comes, without displays.
        PlatformStart start([](const QString& problem) {
            SetupFacts facts = inputSetupFacts(nullptr);
            facts.displayProblem = problem;
            facts.helpPage = permissionsPage().toLocalFile();
            print(stdout, evaluateSetup(facts).lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        });
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    SetupFacts facts = inputSetupFacts(display ? openModifierSource() : nullptr);
    facts.displayAvailable = display;
    if (!display && !qEnvironmentVariable("DISPLAY").isEmpty()) {
        facts.displayProblem = QStringLiteral("cannot connect to DISPLAY=%1").arg(qEnvironmentVariable("DISPLAY"));
    }
    if (display) {
        facts.displayPlatform = QGuiApplication::platformName();
        for (QScreen* screen : QGuiApplication::screens()) {
            facts.screens.push_back({screen->name(), screen->geometry(), screen->refreshRate()});
        }
        DesktopWorkspace::Options workspaceOptions = DesktopWorkspace::Options::fromEnvironment();
        workspaceOptions.logindBus.reset();
        // The desktop's helper (a KWin script, the Shell extension) reports
        // once it sees us; half a second is plenty for a running desktop.
        if (workspaceOptions.frontSource) workspaceOptions.frontSource->waitForFirstReport(500);
        DesktopWorkspace workspace(std::move(workspaceOptions));
        facts.frontmostKnowable = workspace.watchesActiveWindow();
        facts.frontmostSource = workspace.frontmostSourceName();
        facts.frontmostProblem = workspace.frontmostProblem();
        if (const std::optional<RunningApplication> front = workspace.frontmostApplication()) {
            facts.frontmostNow = QString::fromStdString(front->bundleIdentifier.value_or(front->localizedName));
        }
    }
    facts.helpPage = permissionsPage().toLocalFile();

    const SetupReport report = evaluateSetup(facts);
    print(stdout, report.lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return report.canStart ? 0 : 1;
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
    if (!desktop.workspace().watchesActiveWindow()) {
        const QString problem = desktop.workspace().frontmostProblem();
        options.exclusionsNotice = QStringLiteral("Rovelin cannot tell which app is in front on this desktop, so "
                                                  "exclusions have no effect here") +
                                   (problem.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (") + problem + QStringLiteral(")."));
    }
    options.inputAccess = [&desktop] {
        return QString::fromStdString(inputAccessAdvice(desktop.input().facts()));
    };
    AppDelegate delegate(recording.platform(), std::move(options));

    running = &delegate;
    instance.setReopenHandler(
        [&delegate](const ActivationRequest& request) { delegate.applicationShouldHandleReopen(request.token); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&delegate] { delegate.applicationWillTerminate(); });

    delegate.applicationDidFinishLaunching();
    // Session recording: the menu item, and --record FILE.
    recording.attach(delegate);
    if (!line.recordPath.isEmpty()) {
        if (const QString problem = recording.start(line.recordPath); !problem.isEmpty())
            print(stderr, QStringLiteral("rovelin: cannot record to %1: %2\n").arg(line.recordPath, problem));
    }
    app.exec();
    return 0;
}

} // namespace
} // namespace rovelin

int main(int argc, char** argv) {
    using namespace rovelin;
    const QString activationToken = launchActivationToken();
    const QStringList arguments = argumentList(argc, argv);
    const CommandLine line = parseCommandLine(arguments);
    if (!line.problem.isEmpty()) {
        print(stderr, QStringLiteral("rovelin: ") + line.problem + QLatin1Char('\n'));
        return 2;
    }
    switch (line.action) {
    case CommandLine::Action::help:
        print(stdout, usageText());
        return 0;
    case CommandLine::Action::version:
        print(stdout, QStringLiteral("rovelin %1\n").arg(QLatin1String(versionString)));
        return 0;
    case CommandLine::Action::check:
        return check(argc, argv);
    case CommandLine::Action::run:
        break;
    }
    if (const QString reason = missingDisplay(arguments); !reason.isEmpty()) {
        print(stderr, reason + QLatin1Char('\n'));
        return 1;
    }
    return run(argc, argv, activationToken);
}
