#include "CheckCommand.h"

#include "HelpPage.h"
#include "InputConnection.h"
#include "ProcessStart.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "SetupCheck.h"
#include "SingleInstance.h"
#include "UnsentNote.h"
#include "WheelPathLines.h"

#include <DesktopWorkspace.h>
#include <FrontmostSource.h>
#include <InputRoute.h>
#include <InputServiceClient.h>
#include <LibinputDetection.h>
#include <LinuxInputBackend.h>
#include <SessionWheelPath.h>
#include <QtDisplays.h>
#include <StatusQuery.h>
#include <X11ModifierSource.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <memory>
#include <optional>

namespace rovelin {
namespace {

QStringList wheelPathFacts();

// --check's input facts where the input service answers, is installed but
// does not, or refuses; nothing when none is installed.
std::optional<SetupFacts> serviceFacts() {
    const std::string path = InputConnection::socketPathFromEnvironment();
    // A query of its own: answered beside a running app, taking no one's place.
    const ServiceAnswer answer = queryServiceStatus(path, 1000);
    InputRouteFacts mode;
    mode.socketPath = path;
    mode.problem = answer.problem;
    mode.refusal = answer.refusal;
    mode.status = answer.status.value_or(wire::Status{});
    switch (answer.kind) {
    case ServiceAnswer::Kind::answered: mode.mode = InputRoute::service; break;
    case ServiceAnswer::Kind::refused: mode.mode = InputRoute::serviceRefused; break;
    case ServiceAnswer::Kind::lost: mode.mode = InputRoute::serviceLost; break;
    case ServiceAnswer::Kind::unreachable:
        if (!InputConnection::anyExists(InputConnection::defaultUnitPaths())) return std::nullopt;
        mode.mode = InputRoute::serviceNotRunning;
        break;
    }
    const InputRouteReport report = describeInputRoute(mode);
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
    options.modifiersFromSession = modifiers != nullptr;
    options.hotplug = LinuxInputOptions::Hotplug::automatic;
    LinuxInputBackend input(options);
    SetupFacts facts = inputFacts(input.describeSetup());
    InputRouteFacts mode;
    mode.mode = InputRoute::inProcess;
    for (const std::string& line : describeInputRoute(mode).lines) facts.inputLines.prepend(QString::fromStdString(line));
    return facts;
}

// --check's input facts, and how glide starts are shaped for libinput here.
SetupFacts inputSetupFacts(std::unique_ptr<X11ModifierSource> modifiers) {
    SetupFacts facts = devicesFacts(std::move(modifiers));
    facts.inputLines << plainGlideStart(sessionFrontLoading().reason);
    facts.inputLines << wheelPathFacts();
    if (const std::optional<std::uint64_t> unsent = readUnsentNote(SingleInstance::defaultFolder().path))
        facts.inputLines << unsentLine(*unsent);
    return facts;
}

// The user's choices as stored, read without the store: a check never
// writes, not even the copy of an unreadable file.
SmoothingChoices storedChoices() {
    const settingsfile::ReadResult read =
        settingsfile::readRegularFile(QFile::encodeName(SettingsStore::defaultPath()).toStdString());
    QSettings::SettingsMap map;
    if (read.kind == settingsfile::ReadResult::read) {
        QByteArray bytes = QByteArray::fromStdString(read.bytes);
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::ReadOnly) || !readJsonSettings(buffer, map)) map.clear();
    }
    return choicesFromStored(map.value(keys::smoothedAnyway), map.value(keys::smoothWholeNotches));
}

// What the desktop passes on of a glide, and what is left alone for it.
QStringList wheelPathFacts() {
    const WheelPathVerdict verdict = readSessionWheelPath(qEnvironmentVariable("WAYLAND_DISPLAY").toStdString(),
                                                          qEnvironmentVariable("DISPLAY").toStdString());
    const SmoothingChoices stored = storedChoices();
    return wheelPathLines(verdict, stored.smoothWholeNotches, selfSmoothingApplications(), stored.smoothedAnyway);
}

} // namespace

int runCheck(int argc, char** argv) {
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
        for (const std::string& line : QtDisplays({.followSession = false}).frameSourceLines())
            facts.inputLines << QString::fromStdString(line);
        facts.frontmostKnowable = workspace.watchesActiveWindow();
        facts.frontmostSource = workspace.frontmostSourceName();
        facts.frontmostProblem = workspace.frontmostProblem();
        if (const std::optional<RunningApplication> front = workspace.frontmostApplication()) {
            facts.frontmostNow = QString::fromStdString(front->desktopEntryId.value_or(front->displayName));
        }
    }
    facts.helpPage = permissionsPage().toLocalFile();

    const SetupReport report = evaluateSetup(facts);
    print(stdout, report.lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return report.canStart ? 0 : 1;
}

} // namespace rovelin
