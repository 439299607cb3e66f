/*
 * Checks the settings window from the outside: tests click controls or change the engine's stream,
 * then compare the widgets, the stream and the coordinator's counters. Control changes travel from
 * the widgets to the stream and on to saveSettings, while refresh and synchronizeControls carry
 * values the other way and must not save. Each test builds its own coordinator and controller, and
 * the starting values are speed 1.0 and smoothing 0.45, which is the Balanced preset. The
 * QApplication is shared, and so is the contrast query, which the last test has to put back.
 */
#include "SettingsTestSupport.h"

#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignSwitch.h"
#include "PresetControl.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace rovelin::test {
namespace {

// Gives each test a window built with makeController's defaults: no preview option and a 1920 x
// 1080 area. The window is not shown unless the test does so. Inside this file the name means this
// fixture, not the type FakeCoordinator::window points to.
class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override { controller = makeController(coordinator); }

    ScrollEventStream& stream() { return coordinator.engine().stream(); }
    QWidget& window() { return *controller->window(); }
    std::vector<bool> visiblePages() {
        std::vector<bool> shown;
        // isHidden() reports a page's own hidden flag. isVisible() would be false for every page
        // here as long as the window itself is not shown.
        for (QWidget* page : controller->pages()) shown.push_back(!page->isHidden());
        return shown;
    }

    // Declared before the controller so that it is destroyed after it; the controller calls into
    // the coordinator.
    FakeCoordinator coordinator;
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindow, OpensOnTheScrollingPageAtItsFixedSize) {
    EXPECT_EQ(window().windowTitle(), "Rovelin");
    // 560 x 660, or taller where this desktop's fonts make the page need more:
    // no control is ever squeezed below its natural height.
    EXPECT_EQ(window().size(), QSize(560, controller->wantedHeight(0)));
    EXPECT_GE(controller->wantedHeight(0), 660);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window().minimumSize(), window().maximumSize());
    EXPECT_EQ(controller->currentPage(), 0);
    EXPECT_EQ(visiblePages(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(controller->navigation()->labels(), (QStringList{"Scrolling", "App exclusions", "Playground"}));
    EXPECT_EQ(controller->presets()->labels(), (QStringList{"Precise", "Balanced", "Relaxed"}));
    // Filling the controls while the window is built must not count as a user's change.
    EXPECT_EQ(coordinator.saves, 0);
}

// Moves the window away from the origin, so that a resize which also shifted it would show in the
// top or left edge.
TEST_F(SettingsWindow, PagesChangeTheHeightDownwardsWithTheTopEdgeKept) {
    window().move(100, 200);
    const int top = window().geometry().top();
    struct Step {
        int page;
        QSize size;
    };
    auto wanted = [this](int page) { return QSize(560, controller->wantedHeight(page)); };
    EXPECT_GE(wanted(1).height(), 620);
    EXPECT_GE(wanted(2).height(), 660);
    // Page 1 is entered from page 0 and again from page 2, so its size must not depend on the page
    // before it.
    const Step steps[] = {{1, wanted(1)}, {2, wanted(2)}, {1, wanted(1)}, {0, wanted(0)}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.page);
        // Chosen as the user does: a click on the chooser's segment.
        controller->navigation()->buttons()[static_cast<std::size_t>(step.page)]->click();
        EXPECT_EQ(controller->currentPage(), step.page);
        EXPECT_EQ(window().size(), step.size);
        EXPECT_EQ(window().geometry().top(), top);
        EXPECT_EQ(window().geometry().left(), 100);
        std::vector<bool> expected(3, false);
        expected[static_cast<std::size_t>(step.page)] = true;
        EXPECT_EQ(visiblePages(), expected);
    }
}

// Starts from page 2 rather than the opening page, so a fallback to page 0 would be noticed. The
// indexes are the one just below the range, the first one past it and one far outside.
TEST_F(SettingsWindow, SelectingAPageThatDoesNotExistChangesNothing) {
    controller->select(2);
    for (int index : {-1, 3, 100}) {
        SCOPED_TRACE(index);
        controller->select(index);
        EXPECT_EQ(controller->currentPage(), 2);
        EXPECT_EQ(controller->navigation()->selectedIndex(), 2);
        EXPECT_EQ(window().size(), QSize(560, controller->wantedHeight(2)));
        EXPECT_EQ(visiblePages(), (std::vector<bool>{false, false, true}));
    }
}

// Writes the stream directly, past the controls, so the texts and the preset mark can only come
// from refresh reading the live values. A preset needs both values to match: 0.3 with 0.8 shares
// its smoothing with Relaxed but marks nothing. The match allows a small difference: 1.009 with
// 0.451 still counts as Balanced, while 1.05 with 0.45 does not.
TEST_F(SettingsWindow, RefreshShowsTheValuesAndTheMatchingPreset) {
    struct Case {
        double speed;
        double smoothing;
        const char* speedText;
        const char* smoothingText;
        int preset;
    };
    // Preset -1 means none is marked, and then the custom note shows. Among the ties, 1.25 gives
    // 1.2 and 2.75 gives 2.8, and 12.5% gives 12%.
    const Case cases[] = {
        {0.3, 0.8, "0.3\u00d7", "80%", -1},  {1.0, 0.45, "1.0\u00d7", "45%", 1}, {1.05, 0.45, "1.1\u00d7", "45%", -1},
        {0.8, 0.15, "0.8\u00d7", "15%", 0},  {1.2, 0.8, "1.2\u00d7", "80%", 2},  {1.5, 0.45, "1.5\u00d7", "45%", -1},
        {3.0, 0.0, "3.0\u00d7", "0%", -1},   {1.009, 0.451, "1.0\u00d7", "45%", 1},
        // Exact ties, reachable with the sliders, round to the even digit as printf does.
        {1.25, 0.125, "1.2\u00d7", "12%", -1}, {2.75, 0.625, "2.8\u00d7", "62%", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " / " << c.smoothing);
        stream().speed = c.speed;
        stream().smoothing = c.smoothing;
        // Read before the refresh. The slider keeps its place even though the stream's speed has
        // just changed.
        const int speedPosition = controller->speedSlider()->value();
        controller->refresh();
        EXPECT_EQ(controller->speedValue()->text(), QString::fromUtf8(c.speedText));
        EXPECT_EQ(controller->smoothValue()->text(), QString::fromUtf8(c.smoothingText));
        EXPECT_EQ(controller->presets()->selectedIndex(), c.preset);
        EXPECT_EQ(controller->customNote()->isHidden(), c.preset != -1);
        // Refresh never moves the sliders.
        EXPECT_EQ(controller->speedSlider()->value(), speedPosition);
    }
    EXPECT_EQ(coordinator.saves, 0);
}

// One click moves two sliders, yet the coordinator must see a single save, not one for each
// slider.
TEST_F(SettingsWindow, RelaxedSetsBothSlidersAndSavesOnce) {
    controller->presets()->buttons()[2]->click();
    EXPECT_DOUBLE_EQ(SettingsWindowController::sliderSetting(*controller->speedSlider()), 1.2);
    EXPECT_DOUBLE_EQ(SettingsWindowController::sliderSetting(*controller->smoothSlider()), 0.8);
    EXPECT_DOUBLE_EQ(stream().speed, 1.2);
    EXPECT_DOUBLE_EQ(stream().smoothing, 0.8);
    EXPECT_EQ(coordinator.saves, 1);
    EXPECT_EQ(controller->speedValue()->text(), QString::fromUtf8("1.2\u00d7"));
    EXPECT_EQ(controller->smoothValue()->text(), "80%");
    EXPECT_EQ(controller->presets()->selectedIndex(), 2);
}

TEST_F(SettingsWindow, MovingASliderOffEveryPresetSaysCustomAndBackMarksItAgain) {
    ASSERT_EQ(controller->presets()->selectedIndex(), 1);
    EXPECT_TRUE(controller->customNote()->isHidden());
    EXPECT_EQ(controller->customNote()->text(), "Custom");
    QSlider& speed = *controller->speedSlider();
    const int balanced = speed.value();
    // One step has to be larger than the difference the preset match tolerates, or Balanced would
    // stay marked.
    speed.setValue(balanced + speed.singleStep());
    EXPECT_EQ(controller->presets()->selectedIndex(), -1);
    EXPECT_FALSE(controller->customNote()->isHidden());
    speed.setValue(balanced);
    EXPECT_EQ(controller->presets()->selectedIndex(), 1);
    EXPECT_TRUE(controller->customNote()->isHidden());
    // A preset's values reached by the sliders alone mark it too.
    speed.setValue(SettingsWindowController::sliderSteps * 12 / 10);
    // Speed is now 1.2 but smoothing is still 0.45, a pair no preset has. Only the smoothing
    // change below completes Relaxed.
    EXPECT_FALSE(controller->customNote()->isHidden());
    controller->smoothSlider()->setValue(SettingsWindowController::sliderSteps * 8 / 10);
    EXPECT_EQ(controller->presets()->selectedIndex(), 2);
    EXPECT_TRUE(controller->customNote()->isHidden());
}

// Tries the two ways to have no valid preset: -1 for no selection, and 3, one past the last index
// of the three presets.
TEST_F(SettingsWindow, ApplyingNoPresetChangesNothing) {
    controller->presets()->setSelectedIndex(-1);
    controller->applyPreset();
    controller->presets()->setSelectedIndex(3);
    controller->applyPreset();
    EXPECT_EQ(coordinator.saves, 0);
    EXPECT_DOUBLE_EQ(stream().speed, 1.0);
}

// Slider positions are thousandths of the setting, so 1500 is a speed of 1.5. Each setValue that
// changes the position acts like one step of a drag, which makes two saves here. Smoothing has to
// keep its 0.45 although only the speed moved.
TEST_F(SettingsWindow, DraggingASliderAppliesAndSavesEachPosition) {
    QSlider& speed = *controller->speedSlider();
    speed.setValue(1250);
    speed.setValue(1500);
    EXPECT_DOUBLE_EQ(stream().speed, 1.5);
    EXPECT_DOUBLE_EQ(stream().smoothing, 0.45);
    EXPECT_EQ(coordinator.saves, 2);
    EXPECT_EQ(controller->speedValue()->text(), QString::fromUtf8("1.5\u00d7"));
    EXPECT_EQ(controller->presets()->selectedIndex(), -1);

    // Passing through a preset's pair selects it, and leaving it clears it.
    speed.setValue(1000);
    EXPECT_EQ(controller->presets()->selectedIndex(), 1);
    speed.setValue(1100);
    EXPECT_EQ(controller->presets()->selectedIndex(), -1);
}

TEST_F(SettingsWindow, SlidersStayWithinTheirRanges) {
    QSlider& speed = *controller->speedSlider();
    QSlider& smooth = *controller->smoothSlider();
    struct Case {
        const char* name;
        QSlider& slider;
        int position;
        double setting;
    };
    const Case cases[] = {
        {"speed below", speed, 0, 0.3},   {"speed above", speed, 9000, 3.0},
        {"smoothing below", smooth, -50, 0.0}, {"smoothing above", smooth, 5000, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.slider.setValue(c.position);
        EXPECT_DOUBLE_EQ(SettingsWindowController::sliderSetting(c.slider), c.setting);
    }
    // The clamped values also reach the stream, and the speed stays at 3.0 through the smoothing
    // changes that came after it.
    EXPECT_DOUBLE_EQ(stream().speed, 3.0);
    EXPECT_DOUBLE_EQ(stream().smoothing, 1.0);
}

// The sliders, not the stream, are the source when a control writes. The switch therefore replaces
// 2.5 and 0.1 with the sliders' 1.0 and 0.45. Code that changes the stream from elsewhere has to
// call synchronizeControls first if those values are to survive the next change.
TEST_F(SettingsWindow, TheDirectionSwitchWritesAllThreeValuesAndSavesOnce) {
    // Live values that differ from the sliders show that all three are written.
    stream().speed = 2.5;
    stream().smoothing = 0.1;
    controller->reverseSwitch()->click();
    EXPECT_TRUE(stream().reversed);
    EXPECT_DOUBLE_EQ(stream().speed, 1.0);
    EXPECT_DOUBLE_EQ(stream().smoothing, 0.45);
    EXPECT_EQ(coordinator.saves, 1);
    EXPECT_TRUE(controller->reverseSwitch()->isChecked());

    controller->reverseSwitch()->click();
    EXPECT_FALSE(stream().reversed);
    EXPECT_EQ(coordinator.saves, 2);
}

// The opposite direction to a drag: stream values are copied into the controls. Moving a slider
// normally saves, so the zero saves show that these moves are kept apart from the user's.
TEST_F(SettingsWindow, SynchronizeMovesTheSlidersWithoutSaving) {
    stream().speed = 0.8;
    stream().smoothing = 0.15;
    stream().reversed = true;
    controller->synchronizeControls();
    EXPECT_DOUBLE_EQ(SettingsWindowController::sliderSetting(*controller->speedSlider()), 0.8);
    EXPECT_DOUBLE_EQ(SettingsWindowController::sliderSetting(*controller->smoothSlider()), 0.15);
    EXPECT_TRUE(controller->reverseSwitch()->isChecked());
    EXPECT_EQ(controller->presets()->selectedIndex(), 0);
    EXPECT_EQ(coordinator.saves, 0);
}

// Covers both ways a start can fail. Without trust the fake's toggle never calls start(); with
// trust but no tap, start() itself fails. Either way enabled stays false and the refresh at the
// end of toggle returns the switch to off.
TEST_F(SettingsWindow, TheSmoothingSwitchReturnsToOffWhenSmoothingCannotStart) {
    coordinator.sim.events.trusted = false;
    controller->activeSwitch()->click();
    EXPECT_EQ(coordinator.toggles, 1);
    EXPECT_FALSE(coordinator.engine().enabled);
    EXPECT_FALSE(controller->activeSwitch()->isChecked());
    EXPECT_EQ(controller->permissionTitle()->text(), "Input access setup");
    EXPECT_EQ(controller->permissionDetail()->text(), "Allow Rovelin to control scrolling.");

    // Trusted, but the tap cannot be made.
    coordinator.sim.events.trusted = true;
    coordinator.sim.events.tapCreationFails = true;
    controller->activeSwitch()->click();
    EXPECT_FALSE(controller->activeSwitch()->isChecked());
    // The card speaks of access alone, so it reads as ready even though the engine did not start.
    EXPECT_EQ(controller->permissionTitle()->text(), "Input access is ready");
}

TEST_F(SettingsWindow, TheSmoothingSwitchFollowsTheEngine) {
    coordinator.sim.events.trusted = true;
    controller->activeSwitch()->click();
    EXPECT_TRUE(coordinator.engine().enabled);
    EXPECT_TRUE(controller->activeSwitch()->isChecked());
    EXPECT_EQ(controller->permissionTitle()->text(), "Input access is ready");
    EXPECT_EQ(controller->permissionDetail()->text(), "Rovelin can control scrolling.");

    controller->activeSwitch()->click();
    EXPECT_FALSE(coordinator.engine().enabled);
    EXPECT_FALSE(controller->activeSwitch()->isChecked());
    EXPECT_EQ(coordinator.toggles, 2);
    // Turning smoothing on or off goes through toggle and makes no call to saveSettings.
    EXPECT_EQ(coordinator.saves, 0);
}

TEST_F(SettingsWindow, TheSetupButtonOpensTheHelp) {
    controller->permissionButton()->click();
    EXPECT_EQ(coordinator.permissionOpenings, 1);
    EXPECT_EQ(controller->permissionButton()->text(), "Setup Help");
}

// The card's one button has two jobs. With access granted and a limit set it turns the choice;
// without access it opens the setup help, even if a limit is set. The counters tell which of the
// two a click reached.
TEST_F(SettingsWindow, TheCardNamesTheDesktopsLimitAndItsButtonTurnsTheChoice) {
    coordinator.sim.events.trusted = true;
    coordinator.wheelPath.limit = "sway 1.7 passes only whole notches to applications.";
    // Changing the fake's wheelPath tells the window nothing, so the test has to ask for a
    // refresh.
    controller->refresh();
    EXPECT_EQ(controller->permissionTitle()->text(), "Leaving the wheel alone");
    EXPECT_EQ(controller->permissionDetail()->text(),
              "sway 1.7 passes only whole notches to applications. A glide would only make each notch late.");
    EXPECT_EQ(controller->permissionButton()->text(), "Smooth Anyway");

    controller->permissionButton()->click();
    EXPECT_EQ(coordinator.wheelPathChoices, 1);
    EXPECT_EQ(coordinator.permissionOpenings, 0) << "no setup help for a choice";
    // The fake's setSmoothWholeNotches does not refresh the window, so the new texts show that the
    // controller updates the card itself after the click.
    EXPECT_EQ(controller->permissionTitle()->text(), "Smoothing all the same");
    EXPECT_EQ(controller->permissionButton()->text(), "Leave It Alone");
    controller->permissionButton()->click();
    EXPECT_FALSE(coordinator.wheelPath.smoothingAnyway);
    EXPECT_EQ(controller->permissionButton()->text(), "Smooth Anyway");

    // Without input access the setup comes first.
    coordinator.sim.events.trusted = false;
    controller->refresh();
    EXPECT_EQ(controller->permissionTitle()->text(), "Input access setup");
    EXPECT_EQ(controller->permissionButton()->text(), "Setup Help");
    controller->permissionButton()->click();
    EXPECT_EQ(coordinator.permissionOpenings, 1);
    // Still 2 from the clicks above: the last click did not touch the choice.
    EXPECT_EQ(coordinator.wheelPathChoices, 2);
}

TEST_F(SettingsWindow, ThePracticeTextIsSelectableButReadOnlyAndScrolls) {
    controller->select(2);
    // The page is selected and shown, and events are run, so that the text is laid out at its real
    // width before heights and scroll range are read.
    window().show();
    QApplication::processEvents();
    QTextEdit& practice = *controller->practiceView();
    EXPECT_TRUE(practice.isReadOnly());
    EXPECT_TRUE(practice.textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(practice.textInteractionFlags() & Qt::TextEditable);
    EXPECT_EQ(practice.height(), 340);
    // The text must be taller than its 340 high view, or there would be nothing to scroll.
    EXPECT_GT(practice.document()->size().height(), 340);
    EXPECT_GT(practice.verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(practice.toPlainText().startsWith("01   One small turn.\n"));
}

// One set of command line arguments with the look it must give. auraShown holds for normal
// contrast.
struct AppearanceCase {
    const char* name;
    QStringList arguments;
    DesignAppearance appearance;
    bool auraShown;
};

// Has no SetUp because each case needs its own arguments when the controller is built.
class SettingsWindowAppearance : public ::testing::TestWithParam<AppearanceCase> {};

TEST_P(SettingsWindowAppearance, PreviewOptionsForceTheLookAndTheAuraFollows) {
    FakeCoordinator coordinator;
    auto controller = makeController(coordinator, GetParam().arguments);
    controller->refresh();
    EXPECT_EQ(effectiveAppearance(controller->window()), GetParam().appearance);
    // Asked of a label inside the window as well, since the forced look must reach the children
    // and not just the top level.
    EXPECT_EQ(effectiveAppearance(controller->permissionTitle()), GetParam().appearance);
    EXPECT_EQ(controller->aura()->isHidden(), !GetParam().auraShown);
    EXPECT_EQ(controller->permissionTitle()->palette().color(QPalette::WindowText),
              DesignTokens::text().resolve(GetParam().appearance));
    // Every refresh keeps it so.
    controller->refresh();
    EXPECT_EQ(controller->aura()->isHidden(), !GetParam().auraShown);
}

// The third case passes both options and expects dark. The last argument turns each case's name
// into the test's suffix, so names must be unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, SettingsWindowAppearance,
    ::testing::Values(AppearanceCase{"dark", {"rovelin", "--preview-dark"}, DesignAppearance::dark, false},
                      AppearanceCase{"light", {"rovelin", "--preview-light"}, DesignAppearance::light, true},
                      AppearanceCase{"both", {"rovelin", "--preview-light", "--preview-dark"}, DesignAppearance::dark,
                                     false}),
    [](const ::testing::TestParamInfo<AppearanceCase>& param) { return std::string(param.param.name); });

// Uses the light look because the aura is shown there at normal contrast, so its hiding can only
// come from the query.
TEST(SettingsWindowContrast, IncreasedContrastHidesTheAuraOnTheLightLook) {
    FakeCoordinator coordinator;
    auto controller = makeController(coordinator, {"rovelin", "--preview-light"});
    // The query is set outside the controller and would outlast this test. The checks are EXPECT
    // rather than ASSERT, so a failed one still reaches the reset below.
    setIncreaseContrastQuery([] { return true; });
    controller->refresh();
    EXPECT_TRUE(controller->aura()->isHidden());
    setIncreaseContrastQuery(nullptr);
    // A second refresh is needed for the window to ask again, and it shows that the aura comes
    // back.
    controller->refresh();
    EXPECT_FALSE(controller->aura()->isHidden());
}

} // namespace
} // namespace rovelin::test
