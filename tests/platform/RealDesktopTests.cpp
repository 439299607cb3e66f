// The application in front on the real compositors of KDE Plasma and GNOME,
// headless: two windows, the focus switched both ways, what the workspace
// says after each switch, and `rovelin --check` naming the one in front.

#include "DesktopWorkspace.h"
#include "GnomeShellSource.h"
#include "KWinScriptSource.h"
#include "RealDesktops.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace rovelin {
namespace {

using test::fixturePath;
using test::runLoopUntil;

// These serve both as the app ids the test windows carry and as the desktop entry ids the
// workspace should report for them.
const std::string notes = "org.example.Notes";
const std::string nedit = "nedit";

// Writes down what is in front at each activation the workspace announces. It registers itself in
// its constructor and leaves in its destructor, so it must be destroyed before the workspace;
// declaring it after the workspace ensures that.
struct Fronts final : WorkspaceObserver {
    explicit Fronts(DesktopWorkspace& w) : workspace(w) { workspace.addObserver(this); }
    ~Fronts() { workspace.removeObserver(this); }
    void applicationActivated() override { seen.push_back(now()); }
    void sessionInterrupted() override {}
    // Empty both when no application is in front and when the one in front has no desktop entry
    // id.
    std::optional<std::string> now() const {
        const std::optional<RunningApplication> front = workspace.frontmostApplication();
        return front ? front->desktopEntryId : std::nullopt;
    }
    DesktopWorkspace& workspace;
    // One entry for each activation told, in order. An empty entry is a "none", which the
    // comparison at the end does not accept between two windows.
    std::vector<std::optional<std::string>> seen;
};

// Two windows opened and then switched both ways; every change the
// workspace told is one switch.
void followTheFocusBothWays(test::RealDesktop& desktop, std::shared_ptr<FrontmostSource> source) {
    DesktopWorkspace::Options options;
    // Applications are looked up in the fixtures, so the result does not depend on what this
    // machine has installed.
    options.dataDirs = {fixturePath("data-home"), fixturePath("data-system")};
    options.locale = "C";
    // This moves only the function's own share of the source; a caller that keeps its pointer can
    // still ask for the pointer's screen afterwards.
    options.frontSource = std::move(source);
    DesktopWorkspace workspace(std::move(options));
    Fronts fronts(workspace);
    // Asked again every half second: a window just started may not be mapped
    // yet, and GNOME does not always give a new window the focus.
    const auto bringToFront = [&](const std::string& id) {
        QElapsedTimer asked;
        return runLoopUntil(
            [&] {
                // Looked at before asking, so a window that already has the focus is not activated
                // again.
                if (fronts.now() == id) return true;
                // A new QElapsedTimer is invalid, so the first round asks at once; after that a
                // request goes out only when 500 ms have passed since the last.
                if (!asked.isValid() || asked.hasExpired(500)) {
                    desktop.activate(QString::fromStdString(id));
                    asked.start();
                }
                return false;
            },
            15000);
    };

    ASSERT_TRUE(desktop.startClient(QString::fromStdString(notes)));
    ASSERT_TRUE(bringToFront(notes)) << desktop.logTail().toStdString();
    ASSERT_TRUE(desktop.startClient(QString::fromStdString(nedit)));
    ASSERT_TRUE(bringToFront(nedit)) << desktop.logTail().toStdString();
    ASSERT_TRUE(bringToFront(notes)) << "back to the first";
    ASSERT_TRUE(bringToFront(nedit)) << "and to the second again";
    // Time for a delayed "none" or a surplus change to arrive and be recorded before the list is
    // compared.
    test::runLoopFor(3 * emptyActivationSettleMilliseconds);

    // Before the first window there may be a "none".
    std::vector<std::optional<std::string>> switches = fronts.seen;
    while (!switches.empty() && !switches.front()) switches.erase(switches.begin());
    EXPECT_EQ(switches, (std::vector<std::optional<std::string>>{notes, nedit, notes, nedit}))
        << "one change per switch, no \"none\" between";
}

// `rovelin --check`'s output on this desktop.
QString check(test::RealDesktop& desktop, const char* currentDesktop) {
    QTemporaryDir home;
    QDir(home.path()).mkpath("runtime");
    // The runtime directory must belong to its user alone, mode 0700, as the XDG rules demand.
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited values could lead the program to another display or platform than the compositor
    // under test, so they go before the Wayland settings are put in.
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "ROVELIN_DIAGNOSTICS"}) env.remove(name);
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    // Never the input service that may run on this machine: a socket no one serves.
    env.insert("ROVELIN_INPUTD_SOCKET", home.filePath("runtime/no-inputd.sock"));
    env.insert("XDG_DATA_HOME", QString::fromStdString(fixturePath("data-home")));
    env.insert("XDG_DATA_DIRS", QString::fromStdString(fixturePath("data-system")));
    env.insert("WAYLAND_DISPLAY", desktop.display());
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("XDG_CURRENT_DESKTOP", currentDesktop);
    env.insert("DBUS_SESSION_BUS_ADDRESS", desktop.busAddress());
    QProcess check;
    check.setProcessEnvironment(env);
    check.start(ROVELIN_EXECUTABLE, {"--check"});
    if (!check.waitForFinished(20000)) {
        // The process is ended and waited for before its QProcess goes out of scope. The text
        // returned contains none of the phrases the callers look for, so their checks fail and
        // print it.
        check.kill();
        check.waitForFinished(2000);
        return QStringLiteral("(no answer in 20 s)");
    }
    // Standard error is added so that a failed expectation shows the program's complaints as well.
    return QString::fromLocal8Bit(check.readAllStandardOutput() + check.readAllStandardError());
}

TEST(RovelinOnKWin, TheScriptFollowsTheFocusAndCheckNamesIt) {
    // A missing compositor skips the test, but one that is installed and does not start fails it.
    if (!test::KWinServer::installed()) GTEST_SKIP() << "kwin_wayland is not installed (package kwin-wayland)";
    QString whyNot;
    auto kwin = test::KWinServer::start(&whyNot);
    ASSERT_TRUE(kwin) << whyNot.toStdString();

    // KWin reads the script as its own user, which may not reach the checkout.
    const QString script = kwin->readableCopy(QStringLiteral(ROVELIN_KWIN_SCRIPT), &whyNot);
    ASSERT_FALSE(script.isEmpty()) << whyNot.toStdString();
    // Shared, because the workspace needs the source during the focus test and this test questions
    // it afterwards.
    std::shared_ptr<FrontmostSource> source(KWinScriptSource::open(kwin->bus(), script));
    ASSERT_TRUE(source) << "KWin loads and runs the script; " << kwin->logTail().toStdString();
    followTheFocusBothWays(*kwin, source);
    ASSERT_TRUE(source->pointerScreen()) << "the cursor's screen is told as well";
    // The size of the virtual screen KWinServer::start() asks for.
    EXPECT_EQ(source->pointerScreen()->bounds, (Rect{0, 0, 1280, 800}));
    // The workspace is gone by now, so this drops the last reference and closes the source before
    // `rovelin --check` opens its own.
    source.reset();

    const QString out = check(*kwin, "KDE");
    // The last switch went to nedit and nothing has moved the focus since, so a separate process
    // must name the same application.
    EXPECT_TRUE(out.contains("frontmost app: known (now nedit); app exclusions work")) << out.toStdString();
    EXPECT_TRUE(out.contains("source: KWin script")) << out.toStdString();
}

TEST(RovelinOnGnomeShell, TheExtensionFollowsTheFocusAndCheckNamesIt) {
    if (!test::GnomeShellServer::installed()) GTEST_SKIP() << "gnome-shell is not installed (package gnome-shell)";
    QString whyNot;
    auto gnome = test::GnomeShellServer::start(&whyNot);
    ASSERT_TRUE(gnome) << whyNot.toStdString();
    const std::optional<int> major = gnomeShellMajor(gnome->shellVersion().toStdString());
    ASSERT_TRUE(major) << gnome->shellVersion().toStdString();
    const QString uuid = QLatin1String(gnomeExtensionUuidFor(major));
    // Both variants are installed for this Shell; this is the one that its version does not call
    // for.
    const QString other = QLatin1String(uuid == gnomeExtensionUuid ? gnomeLegacyExtensionUuid : gnomeExtensionUuid);
    // State 4 is the one the status tests judge as out of date.
    EXPECT_EQ(gnome->extensionState(other), 4) << "the other variant is out of date here";

    {
        const auto source = GnomeShellSource::open(gnome->bus());
        ASSERT_TRUE(source);
        // The extension is installed but not yet enabled, so the verdict is "disabled" and the
        // hint must name the variant that fits this Shell. The surrounding block closes this
        // source before the extension is switched on.
        EXPECT_EQ(source->extensionVerdict().status, GnomeExtensionStatus::disabled)
            << source->extensionVerdict().advice;
        EXPECT_TRUE(source->setupHint().contains("`gnome-extensions enable " + uuid + "`"))
            << source->setupHint().toStdString();
    }
    const QString off = check(*gnome, "GNOME");
    EXPECT_TRUE(off.contains("to fix: Rovelin's GNOME Shell extension is off: run `gnome-extensions enable " + uuid + "`"))
        << off.toStdString();

    ASSERT_TRUE(gnome->enableExtension(uuid));
    // A yes from enableExtension() is not yet a running extension, so the state is polled until it
    // is 1, enabled.
    ASSERT_TRUE(runLoopUntil([&] { return gnome->extensionState(uuid) == 1; }, 10000))
        << "state " << gnome->extensionState(uuid) << "; " << gnome->logTail().toStdString();

    // Opened anew, so the verdict below comes from a source that has known the extension only as
    // enabled.
    std::shared_ptr<GnomeShellSource> source(GnomeShellSource::open(gnome->bus()));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->extensionVerdict().status, GnomeExtensionStatus::working) << source->extensionVerdict().advice;
    followTheFocusBothWays(*gnome, source);
    ASSERT_TRUE(source->pointerScreen()) << "the pointer's monitor is told as well";
    EXPECT_EQ(source->pointerScreen()->bounds, (Rect{0, 0, 1280, 800}));
    source.reset();

    const QString out = check(*gnome, "GNOME");
    EXPECT_TRUE(out.contains("frontmost app: known (now nedit); app exclusions work")) << out.toStdString();
    EXPECT_TRUE(out.contains("source: GNOME Shell extension")) << out.toStdString();
}

} // namespace
} // namespace rovelin
