// The application in front on a wlroots compositor: a headless sway with real
// Wayland clients, each with its own app_id.

#include "DesktopWorkspace.h"
#include "QtDisplays.h"
#include "WlrToplevelSource.h"

#include "SwayServer.h"
#include "TestSupport.h"

#include <rovelin/ScrollEngine.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <gtest/gtest.h>

namespace rovelin {
namespace {

using test::fixturePath;
using test::runLoopUntil;

// Gives each test a sway of its own. A missing sway skips the test, but one that is installed and
// does not start fails it; in both cases the body does not run, so the tests can use sway_ without
// checking it.
class OnHeadlessSway : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::onPath("sway")) GTEST_SKIP() << "sway is not installed";
        sway_ = test::SwayServer::start();
        ASSERT_TRUE(sway_) << "sway did not start (as root it needs the user rovelin-test)";
    }

    // The names compared below come from the desktop entries in the fixture folders, and the fixed
    // locale keeps them independent of the machine's language.
    DesktopWorkspace::Options optionsWith(std::shared_ptr<FrontmostSource> source) {
        DesktopWorkspace::Options options;
        options.dataDirs = {fixturePath("data-home"), fixturePath("data-system")};
        options.locale = "C";
        options.frontSource = std::move(source);
        return options;
    }

    std::unique_ptr<test::SwayServer> sway_;
};

// Counts the switches reported, because the application in front alone would not show a repeated
// report.
struct Counting final : WorkspaceObserver {
    int activations = 0;
    void applicationActivated() override { ++activations; }
    void sessionInterrupted() override {}
};

TEST_F(OnHeadlessSway, FocusIsReportedWithTheDesktopEntryIdAndExclusionsFollow) {
    std::shared_ptr<FrontmostSource> source(WlrToplevelSource::open(sway_->display().toStdString()));
    ASSERT_TRUE(source) << "sway offers foreign-toplevel management";
    EXPECT_EQ(source->kind(), "wlroots foreign-toplevel");
    EXPECT_TRUE(source->isWatching());
    EXPECT_EQ(source->frontAppId(), std::nullopt) << "no window yet";
    DesktopWorkspace workspace(optionsWith(source));
    Counting counting;
    workspace.addObserver(&counting);

    // The engine on this workspace, the rest simulated: whose wheel it
    // leaves alone follows the focus.
    sim::SimulatedPlatform simulated;
    ScrollEngine engine(EnginePlatform{simulated.events, workspace, simulated.loop, simulated.displays, simulated.loop});
    engine.excluded = {"nedit"};
    // Asks the engine afresh on each call. With nothing in front, or an application without a
    // desktop entry id, nothing is excluded.
    const auto excludedNow = [&] {
        const auto& front = engine.foregroundApplication();
        return front && front->desktopEntryId && engine.excluded.contains(*front->desktopEntryId);
    };

    // The test client sends only an app_id, so a match on the name as well shows that the desktop
    // entry was found.
    const RunningApplication notes{"org.example.Notes", "Notes"};
    const RunningApplication nedit{"nedit", "NEdit Text Editor"};

    ASSERT_TRUE(sway_->startClient("org.example.Notes"));
    ASSERT_TRUE(runLoopUntil([&] { return counting.activations == 1; }, 10000));
    EXPECT_EQ(workspace.frontmostApplication(), notes);
    EXPECT_EQ(engine.foregroundApplication(), notes);
    EXPECT_FALSE(excludedNow());
    const std::optional<ScreenHint> screen = workspace.pointerScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->outputName, "HEADLESS-1") << "the output of the window in front";

    // A second Notes window takes the focus: the same application, no switch.
    ASSERT_TRUE(sway_->startClient("org.example.Notes"));
    // The second window brings no activation to wait for, so sway itself is asked. Were nedit
    // started before this window is mapped, Notes could take the focus back and upset the count of
    // 2.
    ASSERT_TRUE(runLoopUntil([&] { return sway_->windowCount("org.example.Notes") == 2; }, 10000));
    ASSERT_TRUE(sway_->startClient("nedit"));
    ASSERT_TRUE(runLoopUntil([&] { return workspace.frontmostApplication() == nedit; }, 10000));
    EXPECT_EQ(counting.activations, 2) << "Notes, then NEdit; Notes' second window is no switch";
    EXPECT_EQ(engine.foregroundApplication(), nedit);
    EXPECT_TRUE(excludedNow());

    ASSERT_TRUE(sway_->command(R"([app_id="org.example.Notes"] focus)"));
    ASSERT_TRUE(runLoopUntil([&] { return counting.activations == 3; }, 10000));
    EXPECT_EQ(workspace.frontmostApplication(), notes);
    EXPECT_FALSE(excludedNow());

    ASSERT_TRUE(sway_->command(R"([app_id="nedit"] kill)"));
    ASSERT_TRUE(sway_->command(R"([app_id="org.example.Notes"] kill)"));
    // Which window gets the focus between the two kills does not matter here; only the empty end
    // state is awaited.
    ASSERT_TRUE(runLoopUntil([&] { return !workspace.frontmostApplication(); }, 10000)) << "no window left";
    // Declared after workspace, counting is destroyed first, so it has to be taken off the
    // observer list while both exist.
    workspace.removeObserver(&counting);
}

TEST_F(OnHeadlessSway, ACompositorGoingAwayEndsTheSource) {
    std::shared_ptr<FrontmostSource> source(WlrToplevelSource::open(sway_->display().toStdString()));
    ASSERT_TRUE(source);
    int changes = 0;
    source->setChangeHandler([&] { ++changes; });
    // Stops sway while the source is still connected. The source learns of it only as the loop
    // runs, hence the wait below.
    sway_.reset();
    ASSERT_TRUE(runLoopUntil([&] { return !source->isWatching(); }, 10000));
    EXPECT_EQ(source->frontAppId(), std::nullopt);
}

// Needs no sway, so it does not use the fixture and also runs where sway is not installed. A
// failed connection gives a null pointer.
TEST(WlrToplevelSource, NoCompositorIsNoSource) {
    EXPECT_EQ(WlrToplevelSource::open("/nonexistent/wayland-0"), nullptr);
}

} // namespace
} // namespace rovelin
