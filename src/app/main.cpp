// rovelin: smooth scrolling for a notched mouse wheel, as a tray application.
// See `rovelin --help`.

#include "AppDelegate.h"
#include "CommandLine.h"
#include "HelpPage.h"
#include "InputConnection.h"
#include "SetupCheck.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include <DesktopSession.h>
#include <DesktopWorkspace.h>
#include <InputMode.h>
#include <InputServiceClient.h>
#include <LinuxInputBackend.h>
#include <MonotonicClock.h>
#include <QtDisplays.h>
#include <QtRunLoop.h>
#include <X11Connection.h>
#include <X11ModifierSource.h>

#include <SettingsWindowController.h>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <optional>

#include <cstdio>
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
class DesktopPlatform final : public WorkspaceObserver {
public:
    DesktopPlatform()
        : workspace_(DesktopWorkspace::Options::fromEnvironment()),
          modifiers_(openModifierSource()),
          input_(connectionOptions(displays_, modifiers_.get())) {
        if (modifiers_) {
            input_.events().setModifierFlags(modifiers_->current());
            modifiers_->setChangeHandler([this](EventFlags flags) { input_.events().setModifierFlags(flags); });
        }
        workspace_.addObserver(this);
    }
    ~DesktopPlatform() { workspace_.removeObserver(this); }
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    EnginePlatform platform() { return EnginePlatform{input_.events(), workspace_, clock_, displays_, runLoop_}; }
    InputConnection& input() { return input_; }

    // The engine drops its glide on these; posting forgets what it borrowed.
    void applicationActivated() override { input_.events().cancelPosting(); }
    void sessionInterrupted() override { input_.events().cancelPosting(); }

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
    std::unique_ptr<InputServiceClient> client = InputServiceClient::connect(path, InputClientOptions{});
    InputModeFacts mode;
    mode.socketPath = path;
    mode.problem = client->problem();
    mode.refusal = client->refusal();
    mode.status = client->status();
    switch (client->state()) {
    case InputServiceClient::State::connected: mode.mode = InputMode::service; break;
    case InputServiceClient::State::refused: mode.mode = InputMode::serviceRefused; break;
    case InputServiceClient::State::lost: mode.mode = InputMode::serviceLost; break;
    case InputServiceClient::State::unreachable:
        if (!InputConnection::anyExists(InputConnection::defaultUnitPaths())) return std::nullopt;
        mode.mode = InputMode::serviceNotRunning;
        break;
    }
    const InputModeReport report = describeInputMode(mode);
    SetupFacts facts;
    for (const std::string& line : report.lines) facts.inputLines << QString::fromStdString(line);
    facts.inputBlocker = QString::fromStdString(report.blocker);
    // What the service can do is its own affair; only what it says counts.
    facts.uinputNode = QStringLiteral("/dev/uinput");
    facts.uinputPresent = facts.uinputWritable = true;
    facts.wheelMice = static_cast<int>(mode.status.wheelMice);
    facts.readableWheelMice = static_cast<int>(mode.status.wheelMice - mode.status.unreadableMice);
    facts.inputTrusted = client->isTrusted();
    return facts;
}

int check(int argc, char** argv) {
    const QStringList arguments = argumentList(argc, argv);
    const bool display = missingDisplay(arguments).isEmpty();
    std::unique_ptr<QCoreApplication> app;
    if (display) app = std::make_unique<QGuiApplication>(argc, argv);
    else app = std::make_unique<QCoreApplication>(argc, argv);

    SetupFacts facts;
    if (std::optional<SetupFacts> service = serviceFacts()) {
        facts = *service;
    } else {
        // No service installed: the app takes the devices over itself, on a thread of its own.
        std::unique_ptr<X11ModifierSource> modifiers = display ? openModifierSource() : nullptr;
        LinuxInputOptions options;
        options.readKeyboards = modifiers == nullptr;
        options.hotplug = LinuxInputOptions::Hotplug::automatic;
        LinuxInputBackend input(options);
        if (modifiers) input.setModifierFlags(modifiers->current());
        facts = inputFacts(input.describeSetup());
        InputModeFacts mode;
        mode.mode = InputMode::inProcess;
        for (const std::string& line : describeInputMode(mode).lines) facts.inputLines.prepend(QString::fromStdString(line));
    }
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
        DesktopWorkspace workspace(std::move(workspaceOptions));
        facts.frontmostKnowable = workspace.watchesActiveWindow();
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

int run(int argc, char** argv) {
    QApplication app(argc, argv);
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

    SingleInstance instance(SingleInstance::defaultDirectory());
    switch (instance.claim()) {
    case SingleInstance::Role::primary:
        break;
    case SingleInstance::Role::secondary:
        return 0;
    case SingleInstance::Role::unanswered:
        print(stderr, QStringLiteral("rovelin: another Rovelin is running but does not answer\n"));
        return 1;
    }

    DesktopPlatform desktop;
    AppDelegate::Options options;
    options.makeWindow = windowFactory(QApplication::arguments());
    options.permissionsPage = permissionsPage();
    options.ownIdentifier = QGuiApplication::desktopFileName();
    options.inputAccess = [&desktop] {
        return QString::fromStdString(inputAccessAdvice(desktop.input().facts()));
    };
    AppDelegate delegate(desktop.platform(), std::move(options));

    running = &delegate;
    instance.setReopenHandler([&delegate] { delegate.applicationShouldHandleReopen(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&delegate] { delegate.applicationWillTerminate(); });

    delegate.applicationDidFinishLaunching();
    app.exec();
    return 0;
}

} // namespace
} // namespace rovelin

int main(int argc, char** argv) {
    using namespace rovelin;
    const QStringList arguments = argumentList(argc, argv);
    const CommandLine line = parseCommandLine(arguments);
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
    return run(argc, argv);
}
