// The Wayland desktops' own helpers and our receiver: the KWin script and the
// GNOME Shell extension run under node with stand-ins for their hosts (the
// harness prints every call they make); the calls are then sent, as the
// helpers send them, to our receiver on a private session bus.

#include "DesktopBusReceiver.h"
#include "DesktopWorkspace.h"
#include "GnomeShellSource.h"
#include "KWinScriptSource.h"
#include "QtDisplays.h"

#include "FakeGnomeShell.h"
#include "FakeKWin.h"
#include "TestSupport.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace rovelin {
namespace {

using test::fixturePath;
using test::runLoopUntil;

TEST(DesktopBusReceiver, ReadsWhatTheHelpersReport) {
    struct Row {
        const char* name;
        QString reported;
        // No value means the report is refused, which is not the same as a report that there is no
        // window: that one is accepted.
        std::optional<std::string> id;
    };
    // A trailing ".desktop" is cut off, while upper and lower case are kept. The length limit is
    // tested on both sides: 255 characters pass and 256 do not.
    const Row rows[] = {
        {"desktop-entry id", "org.example.Notes", "org.example.Notes"},
        {"desktop file name", "org.gnome.Nautilus.desktop", "org.gnome.Nautilus"},
        {"window class", "XTerm", "XTerm"},
        {"no window", "", ""},
        {"a space", "a b", std::nullopt},
        {"a slash", "../etc/passwd", std::nullopt},
        {"a control character", "a\nb", std::nullopt},
        {"too long", QString(256, QLatin1Char('a')), std::nullopt},
        {"longest", QString(255, QLatin1Char('a')), std::string(255, 'a')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reportedAppId(row.reported), row.id);
    }
    // Bounds of zero size are dropped, and the name alone is enough for a hint.
    EXPECT_EQ(reportedScreen("DP-1", 0, 0, 0, 0), (ScreenHint{"DP-1", std::nullopt}));
    EXPECT_EQ(reportedScreen("", 1920, 0, 1280, 1024), (ScreenHint{"", Rect{1920, 0, 1280, 1024}}));
    EXPECT_EQ(reportedScreen("", 0, 0, 0, 100), std::nullopt) << "neither a name nor bounds";
    // A control character in the name refuses the whole report, although the bounds of 10 by 10
    // would do by themselves.
    EXPECT_EQ(reportedScreen("a\nb", 0, 0, 10, 10), std::nullopt);
}

// The calls a helper made in the harness's scripted session; nothing when
// node is missing.
std::optional<std::vector<QJsonArray>> helperCalls(const QString& kind, const QString& helper) {
    // No value lets the caller skip its test. A harness that ran and failed gives an empty list
    // instead, with the failure already recorded.
    if (!test::onPath("node")) return std::nullopt;
    QProcess node;
    node.start("node", {QStringLiteral(ROVELIN_HELPERS_HARNESS), kind, helper});
    if (!node.waitForFinished(20000) || node.exitCode() != 0) {
        // A non-fatal failure, since a fatal one returns without a value and cannot be used in a
        // function that has a result.
        ADD_FAILURE() << node.readAllStandardError().toStdString();
        return std::vector<QJsonArray>{};
    }
    std::vector<QJsonArray> calls;
    // Each line is one JSON array: the method's name, then its arguments. The newline after the
    // last call leaves an empty piece at the end, which is passed over.
    for (const QByteArray& line : node.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty()) calls.push_back(QJsonDocument::fromJson(line).array());
    }
    return calls;
}

// Gives each test its own bus daemon with three connections to it: one for our receiver, one that
// plays the helper, and one that carries the fake KWin or GNOME Shell. Calls between them travel
// over the bus as they would between programs, and nothing touches the user's own session.
class HelpersOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test's body from running, so the tests can
        // use the connections without checking them. TearDown still runs, perhaps with pointers
        // that were never set.
        if (!test::onPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        daemon_ = test::DBusDaemon::start();
        ASSERT_TRUE(daemon_) << "dbus-daemon did not start";
        const QString address = QString::fromStdString(daemon_->address());
        // Qt keeps connections by the name given here and returns the existing one when a name is
        // used again. TearDown must therefore disconnect the same three names, or the next test
        // would be given a connection to a daemon that is gone.
        rovelinBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "rovelin"));
        helperBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "helper"));
        kwinBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "kwin"));
        ASSERT_TRUE(rovelinBus_->isConnected() && helperBus_->isConnected() && kwinBus_->isConnected());
    }
    void TearDown() override {
        // Our own handles go first, because Qt closes a connection only when its last reference is
        // dropped.
        rovelinBus_.reset();
        helperBus_.reset();
        kwinBus_.reset();
        for (const char* name : {"rovelin", "helper", "kwin"})
            QDBusConnection::disconnectFromBus(name);
    }

    // Sends one harness line as the helper sends it, and waits for the answer.
    void send(const QJsonArray& call) {
        QDBusMessage message = QDBusMessage::createMethodCall(desktopBusService, desktopBusPath, desktopBusInterface,
                                                              call.at(0).toString());
        // D-Bus checks argument types, and JSON knows only one kind of number, so numbers are sent
        // explicitly as integers. For example, a call with a string and four numbers goes out as
        // one string and four ints.
        for (qsizetype i = 1; i < call.size(); ++i) {
            if (call.at(i).isString()) message << call.at(i).toString();
            else message << call.at(i).toInt();
        }
        // The receiver lives in this same process, so the call is asynchronous and the event loop
        // runs until the answer is in. Just waiting here could keep the receiver from ever
        // answering.
        QDBusPendingCall pending = helperBus_->asyncCall(message, 2000);
        ASSERT_TRUE(runLoopUntil([&] { return pending.isFinished(); }));
        // A fatal failure leaves only this method: a caller such as play() goes on with its next
        // call.
        ASSERT_FALSE(pending.isError()) << pending.error().message().toStdString();
    }

    // Fixed fixture dirs and a fixed locale keep the installed applications and the language of
    // the machine out of the results.
    static DesktopWorkspace::Options optionsWith(std::shared_ptr<FrontmostSource> source) {
        DesktopWorkspace::Options options;
        options.dataDirs = {fixturePath("data-home"), fixturePath("data-system")};
        options.locale = "C";
        options.frontSource = std::move(source);
        return options;
    }

    struct Seen {
        // One element for each activation, in order; an element without a value means that no
        // application was in front.
        std::vector<std::optional<RunningApplication>> fronts;
        std::optional<ScreenHint> screen;
    };
    // Plays the calls to a workspace on `source`; what the workspace told.
    Seen play(const std::vector<QJsonArray>& calls, std::shared_ptr<FrontmostSource> source) {
        DesktopWorkspace workspace(optionsWith(source));
        // A local struct cannot use the variables of the function around it, so the workspace and
        // the result are handed over as pointers.
        struct Observer final : WorkspaceObserver {
            DesktopWorkspace* workspace = nullptr;
            Seen* seen = nullptr;
            // Asks at the moment of the notice, so each element holds the application of that
            // switch and not the one in front at the end.
            void applicationActivated() override { seen->fronts.push_back(workspace->frontmostApplication()); }
            void sessionInterrupted() override {}
        };
        Seen seen;
        Observer observer;
        observer.workspace = &workspace;
        observer.seen = &seen;
        workspace.addObserver(&observer);
        for (const QJsonArray& call : calls)
            send(call);
        // A last "no window" stands once no other report follows it.
        test::runLoopFor(3 * emptyActivationSettleMilliseconds);
        // Read only after all calls, so it is the last screen reported.
        seen.screen = workspace.pointerScreen();
        // The observer is declared after the workspace and so is destroyed before it; the
        // workspace must not be left with a pointer to it.
        workspace.removeObserver(&observer);
        return seen;
    }

    // Declared before the connections, so it is destroyed after them and the daemon outlives its
    // clients.
    std::unique_ptr<test::DBusDaemon> daemon_;
    std::unique_ptr<QDBusConnection> rovelinBus_, helperBus_, kwinBus_;
};

// The two applications that both the KWin and the GNOME sessions are expected to bring to the
// front, so the two tests compare with the same values.
const RunningApplication notes{"org.example.Notes", "Notes"};
const RunningApplication xterm{"xterm", "XTerm"};

TEST_F(HelpersOnPrivateBus, KWinScriptReportsEachApplicationOnceAndTheCursorsScreen) {
    // Both versions run on the same daemon and the same connection, so each pass has to leave the
    // bus as it found it.
    for (const bool plasma6 : {true, false}) {
        SCOPED_TRACE(plasma6 ? "Plasma 6" : "Plasma 5");
        const auto calls = helperCalls(plasma6 ? "kwin6" : "kwin5", QStringLiteral(ROVELIN_KWIN_SCRIPT));
        // Leaves the whole test and not only this pass.
        if (!calls) GTEST_SKIP() << "node is not installed";
        // An empty list means the harness failed; playing it would only add misleading errors.
        ASSERT_FALSE(calls->empty());

        test::FakeKWinThread served(*kwinBus_, plasma6);
        test::FakeKWinScripting& kwin = served.kwin;
        ASSERT_TRUE(kwin.registerOn());
        std::shared_ptr<FrontmostSource> source(KWinScriptSource::open(*rovelinBus_, "/usr/share/rovelin/kwin/x.js"));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->kind(), "KWin script");
        const QString name = QLatin1String(kwinScriptName);
        // The order counts: a script of that name left over from an earlier run is unloaded before
        // ours is loaded, and it is started last. The calls are compared right after open(),
        // without running the loop, so they must all have been made by then.
        EXPECT_EQ(kwin.calls, (QStringList{"unloadScript " + name, "loadScript " + name + " /usr/share/rovelin/kwin/x.js",
                                           "run"}))
            << "a leftover of a crash goes first";

        const Seen seen = play(*calls, source);
        // Two windows of Notes are one switch; then xterm; then no window. The
        // empty activation KWin sends before each is no switch.
        EXPECT_EQ(seen.fronts, (std::vector<std::optional<RunningApplication>>{notes, xterm, std::nullopt}));
        ASSERT_TRUE(seen.screen);
        // The bounds are the same for both versions, whereas the output name expected below
        // depends on the version.
        EXPECT_EQ(seen.screen->bounds, (Rect{0, 0, 1920, 1080})) << "the cursor's last screen";
        EXPECT_EQ(seen.screen->outputName, plasma6 ? "DP-1" : "");

        // Drops the calls made while opening, so the comparison below sees only what letting go of
        // the source causes.
        kwin.calls.clear();
        // This is the last owner: play() had its own copies, but they went with its workspace when
        // it returned.
        source.reset();
        EXPECT_EQ(kwin.calls, QStringList{"unloadScript " + name}) << "the script goes when we go";
        // Frees the service name and the object paths for the next pass. The script's path differs
        // between the versions, so it is chosen the same way as the fake's.
        kwinBus_->unregisterService("org.kde.KWin");
        kwinBus_->unregisterObject("/Scripting");
        kwinBus_->unregisterObject(plasma6 ? "/Scripting/Script3" : "/3");
    }
}

TEST_F(HelpersOnPrivateBus, AKWinThatRefusesTheScriptIsNoSource) {
    test::FakeKWinThread served(*kwinBus_, true);
    test::FakeKWinScripting& kwin = served.kwin;
    // Set before the source is opened, as the refusal has to meet the load call made there.
    kwin.refuse = true;
    ASSERT_TRUE(kwin.registerOn());
    EXPECT_EQ(KWinScriptSource::open(*rovelinBus_, "/nowhere.js"), nullptr);
    EXPECT_EQ(KWinScriptSource::open(*helperBus_, "/nowhere.js"), nullptr) << "no KWin answers: none either";
}

TEST_F(HelpersOnPrivateBus, GnomeExtensionReportsTheFocusedAppAndThePointersMonitor) {
    // Each Shell with the variant it loads.
    const std::pair<const char*, const char*> runs[] = {
        {"gnome43", gnomeLegacyExtensionUuid}, {"gnome45", gnomeExtensionUuid}, {"gnome48", gnomeExtensionUuid},
        {"gnome51", gnomeExtensionUuid}};
    for (const auto& [shell, uuid] : runs) {
        SCOPED_TRACE(shell);
        // The variant's uuid is also the name of its folder, so it fills the %1 in the path.
        const auto calls = helperCalls(shell, QStringLiteral(ROVELIN_GNOME_EXTENSIONS "/%1/extension.js").arg(uuid));
        if (!calls) GTEST_SKIP() << "node is not installed";
        // A new source for each Shell. It is released at the end of the pass, which lets the next
        // pass open one although only one may exist at a time.
        std::shared_ptr<FrontmostSource> source(GnomeShellSource::open(*rovelinBus_));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->kind(), "GNOME Shell extension");
        // No Shell is on this bus, so at first nothing vouches for the extension and the setup
        // hint is shown. The reports played below are enough to turn both answers around.
        EXPECT_FALSE(source->isWatching()) << "no GNOME Shell says the extension is on";
        EXPECT_TRUE(source->setupHint().contains("gnome-extensions enable rovelin@rovelin.org"));
        EXPECT_EQ(GnomeShellSource::open(*helperBus_), nullptr) << "one receiver per session";

        const Seen seen = play(*calls, source);
        EXPECT_EQ(seen.fronts, (std::vector<std::optional<RunningApplication>>{notes, xterm, std::nullopt}));
        EXPECT_TRUE(source->isWatching()) << "a report shows the extension works";
        EXPECT_TRUE(source->setupHint().isEmpty());
        ASSERT_TRUE(seen.screen);
        EXPECT_EQ(seen.screen->bounds, (Rect{1920, 0, 1280, 1024}));
        // The offscreen test screens are "left" and "right": found by bounds.
        const std::vector<DisplayArea> areas{{1, {0, 0, 1920, 1080}, "left"}, {2, {1920, 0, 1280, 1024}, "right"}};
        // The hint's bounds start at x 1920 and measure 1280 by 1024, which is exactly the second
        // area, so its id 2 is returned.
        EXPECT_EQ(displayForHint(areas, *seen.screen), 2u);
    }
}

TEST_F(HelpersOnPrivateBus, WhatTheShellSaysOfTheExtensionIsRead) {
    QTemporaryDir data;
    // Lays out the extension's folder as it would be below a data dir. The metadata file stays
    // empty: for the last row it is enough that it exists.
    QDir(data.path()).mkpath(QStringLiteral("gnome-shell/extensions/rovelin@rovelin.org"));
    QFile metadata(data.filePath("gnome-shell/extensions/rovelin@rovelin.org/metadata.json"));
    ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
    metadata.close();
    struct Row {
        const char* name;
        QString version;
        // What the fake Shell answers about the extension, with the state as a double. An empty
        // map stands for an extension the Shell has not loaded; then the data dirs decide between
        // "not installed" and "restart needed".
        QVariantMap info;
        bool userExtensions;
        // The last row lists a dir without the extension first, so the search has to go on to the
        // second one.
        QStringList dataDirs;
        const char* uuid;
        GnomeExtensionStatus status;
        // A piece the advice must contain, so the rest of the wording may change without breaking
        // the test.
        const char* saying;
    };
    const Row rows[] = {
        {"failed on 43", "43.9", {{"state", 3.0}, {"error", "TypeError: get_cursor_tracker is not a function"}}, true, {},
         gnomeLegacyExtensionUuid, GnomeExtensionStatus::failed, "\"TypeError: get_cursor_tracker is not a function\""},
        {"working on 46", "46.2", {{"state", 1.0}, {"error", ""}, {"enabled", true}}, true, {}, gnomeExtensionUuid,
         GnomeExtensionStatus::working, ""},
        {"user extensions off", "46.2", {{"state", 2.0}, {"enabled", true}}, false, {}, gnomeExtensionUuid,
         GnomeExtensionStatus::userExtensionsOff, "disable-user-extensions false"},
        {"not loaded, not on disk", "47.1", {}, true, {data.filePath("nowhere")}, gnomeExtensionUuid,
         GnomeExtensionStatus::notInstalled, "is not installed"},
        {"not loaded, on disk", "47.1", {}, true, {data.filePath("nowhere"), data.path()}, gnomeExtensionUuid,
         GnomeExtensionStatus::restartNeeded, "log out and back in"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake for each row, gone at the end of the pass, so no answers carry over. Its
        // values are set before start() puts it on the bus.
        test::FakeGnomeShellThread served(*kwinBus_);
        served.shell->version = row.version;
        served.shell->info = row.info;
        served.shell->userExtensionsEnabled = row.userExtensions;
        ASSERT_TRUE(served.start());
        const GnomeExtensionFacts facts = readGnomeExtensionFacts(*rovelinBus_, row.dataDirs);
        EXPECT_EQ(facts.shellVersion, row.version.toStdString());
        EXPECT_EQ(facts.uuid, row.uuid);
        // The verdict is drawn from the collected facts alone; reading the bus and the disk is
        // finished by then.
        const GnomeExtensionVerdict verdict = judgeGnomeExtension(facts);
        EXPECT_EQ(verdict.status, row.status) << verdict.advice;
        EXPECT_NE(verdict.advice.find(row.saying), std::string::npos) << verdict.advice;
    }
}

TEST(DesktopHelpers, EachShellRefusesTheOtherVariant) {
    if (!test::onPath("node")) GTEST_SKIP() << "node is not installed";
    // The pairs are swapped on purpose. GNOME Shell 45 moved extensions to ES modules, so an
    // extension written for one side of that change does not load on the other.
    const std::pair<const char*, const char*> runs[] = {
        {"gnome43", gnomeExtensionUuid}, {"gnome45", gnomeLegacyExtensionUuid}};
    for (const auto& [shell, uuid] : runs) {
        SCOPED_TRACE(shell);
        QProcess node;
        // Started directly and not through helperCalls(), which would record the non-zero exit
        // expected here as a failure.
        node.start("node", {QStringLiteral(ROVELIN_HELPERS_HARNESS), shell,
                            QStringLiteral(ROVELIN_GNOME_EXTENSIONS "/%1/extension.js").arg(uuid)});
        // The exit code means something only once the process has ended.
        ASSERT_TRUE(node.waitForFinished(20000));
        EXPECT_NE(node.exitCode(), 0);
    }
}

TEST_F(HelpersOnPrivateBus, ReportsFromAnythingButTheInterfaceAreRefused) {
    std::shared_ptr<FrontmostSource> source(GnomeShellSource::open(*rovelinBus_));
    ASSERT_TRUE(source);
    send(QJsonArray{"Activated", "org.example.Notes.desktop"});
    // The ".desktop" ending of the report is gone, as in the table of reported ids.
    EXPECT_EQ(source->frontAppId(), "org.example.Notes");
    // send() also requires an answer without an error, so an impossible id is taken off the bus
    // normally and then ignored; the helper is not told.
    send(QJsonArray{"Activated", "evil id\nwith lines"});
    EXPECT_EQ(source->frontAppId(), "org.example.Notes") << "an impossible id changes nothing";
    // Built by hand because send() treats an error reply as a failure, and here the error is the
    // expected result.
    QDBusMessage other = QDBusMessage::createMethodCall(desktopBusService, desktopBusPath, desktopBusInterface, "Quit");
    QDBusPendingCall pending = helperBus_->asyncCall(other, 2000);
    ASSERT_TRUE(runLoopUntil([&] { return pending.isFinished(); }));
    EXPECT_EQ(pending.error().type(), QDBusError::UnknownMethod) << "nothing else is served";
}

} // namespace
} // namespace rovelin
