// Never worse than without: where the desktop passes only whole notches the
// wheel is left alone, and so are the applications that smooth it
// themselves, unless the user chooses otherwise.

#include "AppDelegate.h"
#include "DelegateSettingsFile.h"
#include "SettingsStore.h"
#include "ExclusionChoices.h"
#include "WheelPathLines.h"

#include <DesignAlert.h>

#include "QtTestApplication.h"

#include <rovelin/sim/SimulatedPlatform.h>

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace rovelin {
namespace {

// Two entries stand in for the list of applications that smooth scrolling themselves. The pure
// functions and the delegate are both given this set, so the expectations here do not move when
// the built-in list grows; that list has a test of its own below.
const ApplicationIds browsers{"chromium", "firefox-esr"};

// --- The effective set -------------------------------------------------------

struct EffectiveCase {
    const char* name;
    // The first inner list holds the user's own exclusions, the second the self-smoothing
    // applications to smooth all the same.
    ExclusionChoices choices;
    ApplicationIds effective;
};

// The expected set is the self-smoothing list less the opt-ins, plus the user's own exclusions.
// For StaleOptIn, "opera" takes nothing away from {chromium, firefox-esr}, and "a.app" is then
// added.
TEST(EffectiveExclusions, TheUsersChoicesOverTheApplicationsThatSmoothThemselves) {
    const EffectiveCase rows[] = {
        {"NewUser", {}, {"chromium", "firefox-esr"}},
        // A file written before these keys: its own exclusions, and the browsers too.
        {"OldFile", {{"org.gnome.Nautilus"}, {}}, {"chromium", "firefox-esr", "org.gnome.Nautilus"}},
        {"OptedIn", {{}, {"firefox-esr"}}, {"chromium"}},
        {"OwnExclusionOfABrowser", {{"firefox-esr"}, {}}, {"chromium", "firefox-esr"}},
        // A choice for a browser no longer on the list does nothing.
        {"StaleOptIn", {{"a.app"}, {"opera"}}, {"a.app", "chromium", "firefox-esr"}},
    };
    for (const EffectiveCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(effectiveExclusions(row.choices, browsers), row.effective);
    }
}

// followLiveSet compares the live set before and after an edit and updates the choices in place.
// The rule checked after each edit is the round trip: effectiveExclusions of the new choices must
// give back exactly the edited set.
TEST(EffectiveExclusions, EditsOfTheLiveSetBecomeChoices) {
    ExclusionChoices choices{{"a.app"}, {}};
    // Starts as {a.app, chromium, firefox-esr}: one exclusion of the user's own and two from the
    // list.
    ApplicationIds live = effectiveExclusions(choices, browsers);

    // Removing a browser smooths it; removing the user's own forgets it.
    ApplicationIds edited = live;
    edited.erase("firefox-esr");
    edited.erase("a.app");
    edited.insert("b.app");
    // The difference is firefox-esr and a.app gone, b.app new. Only firefox-esr is on the browser
    // list, so it alone needs an opt-in to stay out; a.app is simply dropped. The untouched
    // chromium must not turn into a choice.
    followLiveSet(choices, live, edited, browsers);
    EXPECT_EQ(choices, (ExclusionChoices{{"b.app"}, {"firefox-esr"}}));
    EXPECT_EQ(effectiveExclusions(choices, browsers), edited);

    // Adding it back is the user's own exclusion, and the opt-in goes.
    live = edited;
    edited.insert("firefox-esr");
    // The set before the edit has to be passed as well: without it, an added firefox-esr could not
    // be told from one that was excluded by default all along.
    followLiveSet(choices, live, edited, browsers);
    EXPECT_EQ(choices, (ExclusionChoices{{"b.app", "firefox-esr"}, {}}));
    EXPECT_EQ(effectiveExclusions(choices, browsers), edited);

    // Nothing changed, nothing chosen.
    const ExclusionChoices before = choices;
    // chromium is in both sets here. Recording whatever the live set holds, rather than what
    // changed, would wrongly make it the user's own exclusion.
    followLiveSet(choices, edited, edited, browsers);
    EXPECT_EQ(choices, before);
}

TEST(EffectiveExclusions, TheBuiltInListNamesTheBrowsersAsDesktopEntriesDo) {
    const ApplicationIds& ids = selfSmoothingApplications();
    for (const char* id : {"firefox", "firefox-esr", "org.mozilla.firefox", "chromium", "google-chrome",
                           "brave-browser", "microsoft-edge", "vivaldi-stable", "opera", "org.gnome.Epiphany"}) {
        EXPECT_TRUE(ids.contains(id)) << id;
    }
    // Ids are compared whole, and the other ids in these tests are bare, such as
    // "org.gnome.Nautilus". An entry with the suffix would match none of that form.
    for (const std::string& id : ids) EXPECT_FALSE(id.ends_with(".desktop")) << id;
}

TEST(EffectiveExclusions, StoredChoicesLoadAsTheOtherKeysDo) {
    struct Row {
        const char* name;
        // An invalid QVariant, as in the Missing row, stands for a key that the file does not
        // have.
        QVariant smoothedAnyway;
        QVariant smoothWholeNotches;
        SmoothingChoices choices;
    };
    // One bad element voids the whole list: in ListWithANumber the valid "firefox-esr" is
    // discarded along with 3.0, so nothing is opted in. The flag is converted on its own, 0.0
    // giving false and "yes" giving true, and a bad list does not affect it.
    const Row rows[] = {
        {"Missing", QVariant(), QVariant(), {}},
        {"Given", QVariantList{"firefox-esr", "chromium"}, true, {{"chromium", "firefox-esr"}, true}},
        // A single string is no list; a string flag reads as the other flags do.
        {"OddTypes", QString("firefox-esr"), QString("yes"), {{}, true}},
        {"ListWithANumber", QVariantList{"firefox-esr", 3.0}, 0.0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(choicesFromStored(row.smoothedAnyway, row.smoothWholeNotches), row.choices);
    }
}

// --- --check's lines ---------------------------------------------------------

struct LinesCase {
    const char* name;
    WheelPathVerdict verdict;
    bool smoothWholeNotches;
    // The stored opt-ins as they stand, which may name applications that are not on the browser
    // list.
    ApplicationIds smoothedAnyway;
    QStringList lines;
};

TEST(WheelPathCheckLines, NameTheDesktopsLimitAndWhatIsLeftAlone) {
    // The wording is fixed: it names GNOME Web although the list passed in holds only chromium and
    // firefox-esr. Just the suffix about opt-ins depends on the arguments.
    const QString browsersLine = QStringLiteral(
        "applications that smooth scrolling themselves (Firefox, Chromium and the browsers built on it, GNOME Web): "
        "left alone, listed on App exclusions; remove one there to smooth it");
    const WheelPathVerdict sway17{WheelPath::wholeNotches, "sway 1.7 passes only whole notches to applications"};
    // The opt-in "gone" is not on the browser list and so is not printed. In the HiRes row the
    // flag is true and yet adds no remark, because the choice only means something where the
    // verdict is wholeNotches.
    const LinesCase rows[] = {
        {"WholeNotches", sway17, false, {},
         {"wheel steps: sway 1.7 passes only whole notches to applications; Rovelin leaves the wheel alone (Smooth "
          "Anyway on the Scrolling page smooths it all the same)",
          browsersLine}},
        {"WholeNotchesSmoothedAnyway", sway17, true, {"firefox-esr", "gone"},
         {"wheel steps: sway 1.7 passes only whole notches to applications; smoothed all the same, as chosen (Leave "
          "It Alone on the Scrolling page undoes it)",
          browsersLine + " (smoothed as chosen: firefox-esr)"}},
        {"HiRes", {WheelPath::hiRes, "sway 1.10 passes hi-res wheel steps to applications (wl_seat 9)"}, true, {},
         {"wheel steps: sway 1.10 passes hi-res wheel steps to applications (wl_seat 9)", browsersLine}},
        {"Unknown", {WheelPath::unknown, "no desktop to read"}, false, {},
         {"wheel steps: no desktop to read; smoothing as usual", browsersLine}},
    };
    for (const LinesCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(wheelPathLines(row.verdict, row.smoothWholeNotches, browsers, row.smoothedAnyway), row.lines);
    }
}

// --- The delegate ------------------------------------------------------------

class RecordingWindow final : public SettingsWindow {
public:
    // The refresh calls have nothing to update, since the tests only ask whether the window is
    // visible.
    void refresh() override {}
    void synchronizeControls() override {}
    void reloadExclusions() override {}
    void showWindow() override { widget.show(); }
    // The widget is a member, so the pointer is good only as long as this object lives, and a
    // caller must not delete it.
    QWidget* window() override { return &widget; }
    QWidget widget;
};

// Runs a real AppDelegate on a simulated platform. The settings file outlives each delegate, so
// calling launch() a second time acts as a restart of the app with what the first run stored.
class NeverWorse : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        ASSERT_TRUE(dir.isValid());
        // Only the path is set. Until a test writes the file or the delegate saves, there is none,
        // which is the state of a new user.
        settingsPath = dir.filePath(QStringLiteral("settings.json"));
    }
    // The wheelPath callback reads verdict, which is declared after delegate and would therefore
    // be destroyed before it. Resetting here ends the delegate while the whole fixture is still
    // alive.
    void TearDown() override { delegate.reset(); }

    AppDelegate& launch() {
        // The old delegate must be gone before the new one is built; otherwise both would exist
        // for a moment on the same platform and settings file.
        delegate.reset();
        AppDelegate::Options options;
        options.settingsPath = settingsPath;
        options.makeWindow = [this](SettingsCoordinator&) {
            auto made = std::make_unique<RecordingWindow>();
            // The delegate owns the window, and this keeps a plain pointer for the tests to look
            // through. It holds good until the next launch() or TearDown() destroys that delegate.
            window = made.get();
            return made;
        };
        options.terminate = [] {};
        options.trayAvailable = [] { return true; };
        // Inside the temporary folder, so that the autostart entry of whoever runs the tests is
        // not touched.
        options.autostartPath = dir.filePath(QStringLiteral("autostart/rovelin.desktop"));
        options.atLogin = atLogin;
        options.selfSmoothing = browsers;
        // A callback rather than a value, so that a test can change verdict while the delegate
        // runs and see whether the next start notices.
        options.wheelPath = [this] { return verdict; };
        delegate = std::make_unique<AppDelegate>(platform.platform(), std::move(options));
        delegate->launch();
        return *delegate;
    }
    void writeSettings(const QByteArray& text) { test::writeSettingsFile(settingsPath, text); }
    // Needs a live delegate, as its pending writes are flushed before the file is read.
    QJsonObject stored() { return test::storedSettingsOf(*delegate, settingsPath); }
    // Finds a button by its exact text; null when no alert is up or none of its buttons has that
    // title.
    QAbstractButton* alertButton(const QString& title) {
        DesignAlert* box = delegate->currentAlert();
        if (!box) return nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == title) return button;
        }
        return nullptr;
    }
    // One wheel notch as the platform would deliver it. The verdict pass leaves the event to the
    // applications, while drop means it was taken for smoothing. With no live tap the result is
    // pass.
    TapVerdict notch() { return platform.events.deliver(EventType::scrollWheel, sim::wheelEvent(-1)); }

    sim::SimulatedPlatform platform;
    QTemporaryDir dir;
    QString settingsPath;
    std::unique_ptr<AppDelegate> delegate;
    RecordingWindow* window = nullptr;
    bool atLogin = false;
    WheelPathVerdict verdict{WheelPath::wholeNotches, "sway 1.7 passes only whole notches to applications"};
};

TEST_F(NeverWorse, WholeNotchesLeaveTheWheelUntouchedUntilTheUserChoosesToSmoothIt) {
    launch();
    EXPECT_TRUE(delegate->wheelLeftAlone());
    // The notice is the verdict's reason with a full stop added.
    EXPECT_EQ(delegate->wheelPathNotice().limit, "sway 1.7 passes only whole notches to applications.");

    delegate->toggle();
    EXPECT_FALSE(delegate->engine().enabled);
    EXPECT_EQ(platform.events.liveTap(), nullptr) << "the mouse is not taken over";
    EXPECT_EQ(notch(), TapVerdict::pass);
    // Half a second of simulated time, so that a scroll event posted late by a timer or an
    // animation would be caught as well as an immediate one.
    platform.loop.runThrough(platform.loop.now() + 0.5);
    EXPECT_TRUE(platform.events.posted.empty());
    EXPECT_EQ(delegate->item()->toolTip(), "Rovelin — Leaving the wheel alone");
    ASSERT_NE(delegate->currentAlert(), nullptr);
    EXPECT_EQ(delegate->currentAlert()->text(), "sway 1.7 passes only whole notches to applications.");

    // Leave It Alone (the default) changes nothing.
    alertButton(AppDelegate::leaveAloneButton)->click();
    EXPECT_FALSE(delegate->engine().enabled);
    // No key means that nothing was chosen. Taking a choice back is stored differently, as an
    // explicit false; see the end of this test.
    EXPECT_FALSE(stored().contains("smoothWholeNotches"));

    delegate->toggle();
    // The click both stores the choice and starts smoothing, with no further toggle.
    alertButton(AppDelegate::smoothAnywayButton)->click();
    EXPECT_TRUE(delegate->engine().enabled);
    EXPECT_EQ(notch(), TapVerdict::drop) << "smoothed as chosen";
    EXPECT_EQ(stored().value("smoothWholeNotches"), QJsonValue(true));
    EXPECT_TRUE(delegate->wheelPathNotice().smoothingAnyway);

    // The choice is kept: the next launch smooths on the first toggle.
    launch();
    delegate->toggle();
    EXPECT_TRUE(delegate->engine().enabled);
    EXPECT_EQ(delegate->currentAlert(), nullptr);

    // Taking it back hands the wheel back at once.
    delegate->setSmoothWholeNotches(false);
    EXPECT_FALSE(delegate->engine().enabled);
    // Switching the engine off is not enough: the tap must go too, or the mouse would still be
    // taken over.
    EXPECT_EQ(platform.events.liveTap(), nullptr);
    EXPECT_EQ(notch(), TapVerdict::pass);
    EXPECT_EQ(stored().value("smoothWholeNotches"), QJsonValue(false));
}

TEST_F(NeverWorse, HiResStepsOrAnUnknownPathSmoothAsAlways) {
    for (const WheelPathVerdict& row : {WheelPathVerdict{WheelPath::hiRes, "sway 1.10 passes hi-res wheel steps"},
                                        WheelPathVerdict{WheelPath::unknown, "no desktop to read"}}) {
        SCOPED_TRACE(row.reason);
        verdict = row;
        launch();
        EXPECT_FALSE(delegate->wheelLeftAlone());
        EXPECT_TRUE(delegate->wheelPathNotice().limit.isEmpty());
        delegate->toggle();
        EXPECT_TRUE(delegate->engine().enabled);
        EXPECT_EQ(notch(), TapVerdict::drop);
        // The second toggle stops smoothing again before the next row launches on the same
        // platform.
        delegate->toggle();
    }
}

TEST_F(NeverWorse, EachStartAsksTheDesktopAgain) {
    launch();
    // The desktop now passes every step (another compositor, a driver set otherwise).
    verdict = WheelPathVerdict{WheelPath::hiRes, "sway 1.10 passes hi-res wheel steps"};
    // The launch saw wholeNotches, so a verdict remembered from then would raise the alert here
    // instead of starting.
    delegate->toggle();
    EXPECT_TRUE(delegate->engine().enabled);
    EXPECT_EQ(delegate->currentAlert(), nullptr);
    // Smoothing has to be off first, since it is the next start that asks for the verdict.
    delegate->toggle();

    verdict = WheelPathVerdict{WheelPath::wholeNotches, "this desktop passes only whole notches to applications"};
    delegate->toggle();
    EXPECT_FALSE(delegate->engine().enabled);
    ASSERT_NE(delegate->currentAlert(), nullptr);
    // A reason that opens with "this" gets a capital in the alert, whereas one that opens with
    // "sway" keeps the lower case of the name, as the first delegate test expects.
    EXPECT_EQ(delegate->currentAlert()->text(), "This desktop passes only whole notches to applications.");
}

TEST_F(NeverWorse, AtLoginOnWholeNotchesTheWindowSaysWhyInsteadOfSmoothing) {
    // Must come before launch(), which copies the flag into the options.
    atLogin = true;
    launch();
    EXPECT_FALSE(delegate->engine().enabled);
    EXPECT_EQ(platform.events.liveTap(), nullptr);
    // The window takes the place of smoothing: nobody has toggled anything at login, so without it
    // the user would not learn why the wheel is unchanged.
    EXPECT_TRUE(window->widget.isVisible());
}

TEST_F(NeverWorse, BrowsersAreLeftAloneForOldAndNewUsersUntilRemovedFromTheList) {
    // A file from before: its own exclusion, no new keys.
    writeSettings(R"({"speed": 1.5, "excluded": ["org.gnome.Nautilus"]})");
    launch();
    EXPECT_EQ(delegate->engine().excluded, (ApplicationIds{"chromium", "firefox-esr", "org.gnome.Nautilus"}));
    // Tells where an exclusion comes from: true for one that is there by default, false for
    // Nautilus, which is excluded just the same but by the user.
    EXPECT_TRUE(delegate->smoothsItself("firefox-esr"));
    EXPECT_FALSE(delegate->smoothsItself("org.gnome.Nautilus"));

    // The page removes Firefox ESR: smoothed from now on, and remembered.
    delegate->engine().excluded.erase("firefox-esr");
    // Editing the live set alone stores nothing. The save works out the choices from it, so
    // chromium, though excluded, does not appear in the file.
    delegate->saveSettings();
    QJsonObject file = stored();
    EXPECT_EQ(file.value("excluded").toArray(), QJsonArray({"org.gnome.Nautilus"})) << "only the user's own";
    EXPECT_EQ(file.value("smoothedAnyway").toArray(), QJsonArray({"firefox-esr"}));
    // A key that has nothing to do with exclusions must survive the rewrite.
    EXPECT_EQ(file.value("speed"), QJsonValue(1.5));
    launch();
    EXPECT_EQ(delegate->engine().excluded, (ApplicationIds{"chromium", "org.gnome.Nautilus"}));

    // Excluded again from the menu or the picker: the user's own now.
    delegate->engine().excluded.insert("firefox-esr");
    delegate->saveSettings();
    file = stored();
    EXPECT_EQ(file.value("excluded").toArray(), QJsonArray({"firefox-esr", "org.gnome.Nautilus"}));
    // toArray() also gives an empty array for a missing key, so this holds whether the key is
    // emptied or left out.
    EXPECT_EQ(file.value("smoothedAnyway").toArray(), QJsonArray());
    EXPECT_FALSE(delegate->smoothsItself("firefox-esr")) << "the user's choice, not the default";
}

TEST_F(NeverWorse, ANewUsersFirstSaveWritesNoKeyForChoicesNotMade) {
    launch();
    delegate->saveSettings();
    const QJsonObject file = stored();
    // The live set holds both browsers at this point. Writing them out would freeze today's list
    // as the user's own choice, and later changes to the list would no longer reach that user.
    EXPECT_EQ(file.value("excluded").toArray(), QJsonArray());
    EXPECT_FALSE(file.contains("smoothedAnyway"));
    EXPECT_FALSE(file.contains("smoothWholeNotches"));
}

} // namespace
} // namespace rovelin
