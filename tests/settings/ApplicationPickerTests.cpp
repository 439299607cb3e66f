/*
 * Exercises the application picker first alone, with rows built straight from fixture folders, and
 * then opened by the settings controller. In the second part a choice travels from a button click
 * through the controller to the fake coordinator, whose excluded set and save count are then read
 * back. The fixture class opens the picker and waits for its rows, because there they arrive
 * through the event loop.
 */
#include "SettingsTestSupport.h"

#include "ApplicationPicker.h"
#include "DesignAppearance.h"
#include "DesignButton.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace rovelin::test {
namespace {

// The user's folder stands before the system one.
std::vector<std::filesystem::path> pickerDataDirs() { return {fixture("home").toStdString(), fixture("data").toStdString()}; }

// Loads the index synchronously, so callers need no event loop. Rows whose id is in excluded come
// back marked, not left out.
std::vector<ApplicationPicker::Row> fixtureRows(const std::set<std::string, std::less<>>& excluded) {
    return ApplicationPicker::rowsFor(DesktopEntryIndex::load(pickerDataDirs(), "en_US.UTF-8"), {"GNOME"}, excluded);
}

TEST(ApplicationPicker, ListsTheMenusApplicationsByNameFromEveryDataDir) {
    application();
    // The order follows the shown name, not the id: kde-org.example.Editor comes after
    // org.example.Viewer because "Text Editor" sorts after "Photo Viewer".
    const auto rows = fixtureRows({"org.example.Viewer"});
    // The user's entry is there; NoDisplay, Hidden, links and broken files are not.
    const std::vector<ApplicationPicker::Row> expected{
        {"org.example.Notes", "Notes", "accessories-text-editor", false},
        {"org.example.Viewer", "Photo Viewer", "", true},
        {"kde-org.example.Editor", "Text Editor", "", false},
        {"org.example.Zebra", "Zebra Paint", "/nonexistent/zebra.png", false},
    };
    // Must stop the test on a mismatch, since the loop below indexes expected by the size of rows.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        EXPECT_EQ(rows[i], expected[i]);
    }
}

TEST(ApplicationPicker, TypingFiltersByNameOrIdAndTheExcludedAreMarked) {
    application();
    ApplicationPicker picker;
    // The status label has two uses: it reports loading until setRows is called, and later it
    // appears when a search matches nothing.
    EXPECT_FALSE(picker.statusLabel()->isHidden());
    EXPECT_EQ(picker.statusLabel()->text(), QString::fromUtf8("Loading applications\u2026"));
    picker.setRows(fixtureRows({"org.example.Viewer"}));
    EXPECT_TRUE(picker.statusLabel()->isHidden());
    struct Case {
        const char* typed;
        QStringList ids;
    };
    // Case is ignored, and "kde-" matches through the id, as the name is "Text Editor". The icon
    // is not searched: "edit" occurs in the icon name of Notes, yet Notes is not listed.
    const Case cases[] = {
        {"", {"org.example.Notes", "org.example.Viewer", "kde-org.example.Editor", "org.example.Zebra"}},
        {"edit", {"kde-org.example.Editor"}},
        {"VIEW", {"org.example.Viewer"}},
        {"kde-", {"kde-org.example.Editor"}},
        {"nothing like it", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        picker.searchField()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(picker.visibleIds(), c.ids);
        EXPECT_EQ(picker.statusLabel()->isHidden(), !c.ids.isEmpty());
        EXPECT_EQ(picker.excludeButton()->isEnabled(), !c.ids.isEmpty());
    }
    // With the filter gone row 1 is Photo Viewer again, the one marked as excluded. The accessible
    // text carries the mark for screen readers.
    picker.searchField()->clear();
    const QAbstractItemModel* model = picker.list()->model();
    EXPECT_EQ(model->index(1, 0).data(Qt::AccessibleTextRole).toString(), "Photo Viewer, excluded");
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString(), "Notes");
}

TEST(ApplicationPicker, TheKeyboardChoosesWithoutTheMouse) {
    application();
    QWidget window;
    ApplicationPicker* picker = new ApplicationPicker(&window);
    picker->setRows(fixtureRows({}));
    QStringList chosen;
    QObject::connect(picker, &ApplicationPicker::applicationChosen, [&chosen](const QString& id) { chosen << id; });
    picker->show();
    picker->activateWindow();
    // Keyboard focus is given only in an active window, so the focus checks below would be
    // meaningless before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
    ASSERT_TRUE(picker->searchField()->hasFocus()) << "typing starts at once";
    QTest::keyClicks(picker->searchField(), "e");  // Notes, Photo Viewer, Text Editor, Zebra Paint all have an e
    // Down does two things at once: it moves the focus and steps from the first match, Notes, to
    // the second, Photo Viewer. That is why Return yields org.example.Viewer.
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    EXPECT_TRUE(picker->list()->hasFocus()) << "Down enters the list";
    // The key goes to the search field although the list has the focus, so Return must also work
    // from there.
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{"org.example.Viewer"});
    EXPECT_FALSE(picker->isVisible());
}

// Holds a controller wired to a fake coordinator, so tests can see what a click in the picker
// changes and how often it is saved. The coordinator is declared before the controller and
// therefore outlives it.
class PickerOnThePage : public ::testing::Test {
protected:
    void SetUp() override {
        controller = makeController(coordinator);
        controller->setDesktopEntrySearch(pickerDataDirs(), "en_US.UTF-8");
        // Stands in for the file dialog and answers before it returns, so the outcome can be
        // checked right after the click.
        controller->setApplicationChooser([this](QWidget*, std::function<void(const QString&)> chosen) {
            ++chooserOpenings;
            chosen(fixture("data/applications/kde/org.example.Editor.desktop"));
        });
        controller->select(SettingsWindowController::exclusionsPage);
    }

    // Returns null when no picker opened or its rows did not arrive in time, so callers assert on
    // the result before using it.
    ApplicationPicker* openPicker() {
        controller->addExclusion();
        ApplicationPicker* picker = controller->picker();
        if (picker == nullptr) return nullptr;
        if (!runLoopUntil([picker] { return !picker->visibleIds().isEmpty(); })) return nullptr;
        return picker;
    }

    FakeCoordinator coordinator;
    std::unique_ptr<SettingsWindowController> controller;
    int chooserOpenings = 0;
};

TEST_F(PickerOnThePage, AnApplicationChosenIsExcludedByItsDesktopEntryId) {
    ApplicationPicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->parentWidget(), controller->window());
    EXPECT_EQ(picker->windowModality(), Qt::WindowModal);
    // The search leaves Notes as the match, and the button then acts on it without a click in the
    // list.
    picker->searchField()->setText("notes");
    picker->excludeButton()->click();
    EXPECT_EQ(coordinator.engine().excluded, (std::set<std::string, std::less<>>{"org.example.Notes"}));
    EXPECT_EQ(coordinator.saves, 1);
    const ExclusionListView view = readExclusions(*controller);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].name, "Notes");
    EXPECT_EQ(view.rows[0].identifier, "org.example.Notes");

    // Opened again, it marks what is excluded.
    QApplication::processEvents();
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->list()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), "Notes, excluded");
}

TEST_F(PickerOnThePage, ChooseAFileStillTakesAnyDesktopEntry) {
    ApplicationPicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // The search and the list play no part here. The id is derived from the chosen path, where the
    // folder kde becomes the prefix "kde-".
    picker->fileButton()->click();
    EXPECT_EQ(chooserOpenings, 1);
    EXPECT_EQ(coordinator.engine().excluded, (std::set<std::string, std::less<>>{"kde-org.example.Editor"}));
    EXPECT_EQ(coordinator.saves, 1);
}

TEST_F(PickerOnThePage, CancellingTheFileChooserComesBackToThePicker) {
    // Replaces the chooser from SetUp before the button is pressed. An empty path means the user
    // cancelled, which must neither exclude nor save anything.
    controller->setApplicationChooser([this](QWidget*, std::function<void(const QString&)> chosen) {
        ++chooserOpenings;
        chosen(QString());
    });
    ApplicationPicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->fileButton()->click();
    EXPECT_EQ(chooserOpenings, 1);
    ASSERT_NE(controller->picker(), nullptr);
    EXPECT_NE(controller->picker(), picker) << "a picker open again";
    EXPECT_TRUE(controller->picker()->isVisible());
    EXPECT_TRUE(coordinator.engine().excluded.empty());
    EXPECT_EQ(coordinator.saves, 0);
}

TEST_F(PickerOnThePage, CancelExcludesNothing) {
    ApplicationPicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->cancelButton()->click();
    EXPECT_TRUE(coordinator.engine().excluded.empty());
    EXPECT_EQ(coordinator.saves, 0);
    EXPECT_EQ(chooserOpenings, 0);
}

TEST_F(PickerOnThePage, ThePickerFollowsTheWindowsLook) {
    // Forced on the window before the picker opens. The picker and the list inside it must both
    // resolve to dark without being set themselves.
    setForcedAppearance(controller->window(), DesignAppearance::dark);
    ApplicationPicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(effectiveAppearance(picker), DesignAppearance::dark);
    EXPECT_EQ(effectiveAppearance(picker->list()), DesignAppearance::dark);
}

} // namespace
} // namespace rovelin::test
