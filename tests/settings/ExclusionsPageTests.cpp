/*
 * Drives the list of excluded apps through a settings controller built on a fake coordinator, and
 * compares what the page displays with what the engine's excluded set holds. Tests fill that set
 * directly with exclude(), or go through choose(), where a prepared answer takes the place of a
 * file dialog; readExclusions() then yields the page as plain rows. Filling the set directly
 * passes the controller by, so such ids turn up as rows once page 1 is selected or an action
 * reloads the list. The save counter is checked apart from the set, because an action may save
 * without changing it. The last test needs no controller and looks at the configuration of a
 * QFileDialog.
 */
#include "SettingsTestSupport.h"

#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignTokens.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QLabel>

#include <gtest/gtest.h>

namespace rovelin::test {
namespace {

// Compared as a whole list, so both texts and their order count.
const QStringList emptyState{"No exceptions yet.", "Smoothing is available in every app unless you add it here."};

class ExclusionsPage : public ::testing::Test {
protected:
    // The callback captures the fixture; that holds because the controller keeping the callback is
    // a member and goes away with it.
    void SetUp() override {
        controller = makeController(coordinator);
        controller->setApplicationChooser([this](QWidget* window, std::function<void(const QString&)> chosen) {
            ++chooserOpenings;
            EXPECT_EQ(window, controller->window());
            // Without a choice the callback is not called at all, which stands for a cancelled
            // dialog and differs from calling it with an empty path.
            if (nextChoice) chosen(*nextChoice);
        });
    }

    // Writes to the set behind the controller's back: nothing is saved and no row is built, so the
    // save counts in the tests come from controller actions alone.
    void exclude(std::initializer_list<const char*> ids) {
        for (const char* id : ids) coordinator.engine().excluded.insert(id);
    }
    void choose(std::optional<QString> path) {
        nextChoice = std::move(path);
        controller->chooseExclusionFile();
    }
    // Takes the ids from the remove buttons, as the visible identifier text can read "Not
    // installed" or "Smooths scrolling itself" instead.
    QStringList identifiers() {
        QStringList ids;
        for (const ExclusionRow& row : readExclusions(*controller).rows) ids << row.removeIdentifier;
        return ids;
    }

    // Has to stay declared above the controller: members are destroyed in reverse order, so the
    // controller goes before the coordinator it was built on.
    FakeCoordinator coordinator;
    std::unique_ptr<SettingsWindowController> controller;
    // Two kinds of nothing: no value is a cancelled dialog, a null QString is an empty path that
    // was handed over.
    std::optional<QString> nextChoice;
    int chooserOpenings = 0;
};

TEST_F(ExclusionsPage, AnEmptySetShowsOnlyTheEmptyState) {
    controller->select(1);
    const ExclusionListView view = readExclusions(*controller);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.emptyState, emptyState);
}

// The set itself is ordered by bytes, which would put Com.a and Zed first, app134 before app14 and
// the accented id last. The page has to sort again by displayed name: 14 comes before 134 as a
// number, the accented id falls between com.b and Photo Viewer, and org.example.Zebra is placed as
// Zebra Paint, ahead of Zed.
TEST_F(ExclusionsPage, RowsAreInTheOrderOfTheirNamesAsTheLanguageSortsThem) {
    // Uninstalled ids are their own names; Photo Viewer and Zebra are installed.
    exclude({"com.b", "Com.a", "com.a", "Zed", "\xc3\xa9t\xc3\xa9", "app14", "app134", "org.example.Zebra",
             "org.example.Viewer"});
    controller->select(1);
    QStringList names;
    for (const ExclusionRow& row : readExclusions(*controller).rows) names << row.name;
    EXPECT_EQ(names, (QStringList{"app14", "app134", "Com.a", "com.a", "com.b", QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
                                  "Photo Viewer", "Zebra Paint", "Zed"}))
        << names.join(", ").toStdString();
    EXPECT_TRUE(readExclusions(*controller).emptyState.isEmpty());
}

TEST_F(ExclusionsPage, EachSelectionRebuildsOneRowPerIdentifier) {
    exclude({"com.a", "com.b"});
    controller->select(1);
    controller->select(0);
    // Added while page 0 is showing, so com.c can appear below only if selecting page 1 reads the
    // set again.
    coordinator.engine().excluded.insert("com.c");
    controller->select(1);
    EXPECT_EQ(identifiers(), (QStringList{"com.a", "com.b", "com.c"}));
    // Selecting the page already shown must replace the rows, not append to them: three ids, still
    // three rows.
    controller->select(1);
    EXPECT_EQ(readExclusions(*controller).rows.size(), coordinator.engine().excluded.size());
}

TEST_F(ExclusionsPage, ARowShowsTheEntryNameAndItsRemoveButtonCarriesTheIdentifier) {
    // No select(1) comes first: the choice itself has to add the id, save once and bring up the
    // row.
    choose(fixture("data/applications/org.example.Viewer.desktop"));
    EXPECT_EQ(coordinator.engine().excluded, (std::set<std::string, std::less<>>{"org.example.Viewer"}));
    EXPECT_EQ(coordinator.saves, 1);
    const ExclusionListView view = readExclusions(*controller);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].name, "Photo Viewer");
    EXPECT_EQ(view.rows[0].identifier, "org.example.Viewer");
    EXPECT_EQ(view.rows[0].removeIdentifier, "org.example.Viewer");
    EXPECT_EQ(view.rows[0].removeLabel, "Remove Photo Viewer from exclusions");
}

TEST_F(ExclusionsPage, RowsShowTheApplicationsIconElseAPlainSquare) {
    // An entry whose icon is a file, as the picker reads it.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath("applications"));
    const QString iconPath = data.filePath("red.png");
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(iconPath));
    QFile entry(data.filePath("applications/org.example.Red.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(("[Desktop Entry]\nType=Application\nName=Red\nExec=red\nIcon=" + iconPath + "\n").toUtf8());
    // Closing writes out the buffered text, which has to be on disk before the entry is searched
    // for by path.
    entry.close();
    // Takes the directory that contains "applications", not that folder itself.
    controller->setDesktopEntrySearch({QFile::encodeName(data.path()).toStdString()}, "C");
    // Red has its icon; Gone is not installed.
    exclude({"org.example.Red", "com.example.Gone"});
    controller->select(1);
    const ExclusionListView view = readExclusions(*controller);
    ASSERT_EQ(view.rows.size(), 2u);
    std::vector<QColor> centres;
    for (const ExclusionRow& row : view.rows) {
        // Searched from the button's parent, so that the icon found belongs to this row and not to
        // a neighbour.
        auto* icon = static_cast<QWidget*>(row.removeButton)->parentWidget()->findChild<QWidget*>("applicationIcon");
        ASSERT_NE(icon, nullptr) << row.name.toStdString();
        EXPECT_EQ(icon->size(), QSize(32, 32));
        const QImage drawn = icon->grab().toImage();
        // The centre comes from the image's own size, since grab() renders in device pixels: at
        // scale 2 the 32-point icon is 64 pixels wide and its centre is at 32, not 16.
        centres.push_back(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2));
    }
    // Antialiasing aside, the centre is the colour drawn.
    const auto near = [](const QColor& a, const QColor& b) {
        // Each channel may be off by 2: (253, 2, 0) still passes for red, (252, 0, 0) does not.
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
    };
    EXPECT_EQ(view.rows[0].name, "com.example.Gone");
    // Resolved for the look the window has at the moment, so the check holds in light and dark
    // alike.
    EXPECT_TRUE(near(centres[0], DesignTokens::track().resolve(effectiveAppearance(controller->window()))));
    EXPECT_EQ(view.rows[1].name, "Red");
    EXPECT_TRUE(near(centres[1], QColor(Qt::red)));
}

TEST_F(ExclusionsPage, NamesComeFromTheUsersLocaleElseTheIdentifier) {
    controller->setDesktopEntrySearch(fixtureDataDirs(), "de_CH.UTF-8");
    exclude({"org.example.Viewer", "kde-org.example.Editor", "com.example.Gone", "<b>bold</b>"});
    controller->select(1);
    const ExclusionListView view = readExclusions(*controller);
    // Fatal on purpose: the loop below indexes four rows.
    ASSERT_EQ(view.rows.size(), 4u);
    struct Expected {
        const char* id;
        // Equal to the id for an application that is not installed. The loop tells the two kinds
        // apart by this comparison, so an installed entry named exactly like its id would not fit
        // in this table.
        const char* name;
    };
    // In display order, as rows are matched by index. The translated name decides: Fotobetrachter
    // stands before Text Editor, although org.example.Viewer as an id sorts after
    // kde-org.example.Editor.
    const Expected expected[] = {
        {"<b>bold</b>", "<b>bold</b>"},
        {"com.example.Gone", "com.example.Gone"},
        {"org.example.Viewer", "Fotobetrachter"},
        {"kde-org.example.Editor", "Text Editor"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(view.rows[i].removeIdentifier, expected[i].id);
        // An application no longer installed shows its id once, and says why.
        const bool installed = QString::fromUtf8(expected[i].id) != QString::fromUtf8(expected[i].name);
        EXPECT_EQ(view.rows[i].identifier,
                  installed ? QString::fromUtf8(expected[i].id) : QStringLiteral("Not installed"));
        EXPECT_EQ(view.rows[i].name, expected[i].name);
        EXPECT_EQ(view.rows[i].removeLabel, QStringLiteral("Remove %1 from exclusions").arg(expected[i].name));
    }
    // Names and identifiers are shown as text, never as markup.
    for (QLabel* label : controller->exclusionList()->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

TEST_F(ExclusionsPage, AddingAnExcludedAppAgainKeepsOneRowButStillSaves) {
    exclude({"org.example.Viewer"});
    controller->select(1);
    choose(fixture("data/applications/org.example.Viewer.desktop"));
    EXPECT_EQ(identifiers(), QStringList{"org.example.Viewer"});
    // The one save is that of the choice; filling the set with exclude() adds none.
    EXPECT_EQ(coordinator.saves, 1);
}

// The id is the path below "applications" with slashes turned into dashes and the suffix dropped:
// kde/org.example.Editor.desktop becomes kde-org.example.Editor.
TEST_F(ExclusionsPage, AFileInASubfolderGetsTheDashedId) {
    choose(fixture("data/applications/kde/org.example.Editor.desktop"));
    EXPECT_EQ(identifiers(), QStringList{"kde-org.example.Editor"});
    EXPECT_EQ(readExclusions(*controller).rows[0].name, "Text Editor");
}

TEST_F(ExclusionsPage, ChoicesThatAreNoApplicationAreIgnoredSilently) {
    const std::optional<QString> choices[] = {
        std::nullopt,  // cancelled
        QString(),
        fixture("data/applications/web-link.desktop"),
        fixture("data/applications/no-group.desktop"),
        fixture("outside/readme.txt"),
        fixture("outside/missing.desktop"),
    };
    controller->select(1);
    // The same controller serves every choice, so one file wrongly accepted would fail the checks
    // of those after it as well.
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.value_or("(cancelled)").toStdString());
        choose(choice);
        EXPECT_TRUE(coordinator.engine().excluded.empty());
        EXPECT_EQ(coordinator.saves, 0);
        EXPECT_EQ(readExclusions(*controller).emptyState, emptyState);
    }
    // One opening for each entry of the table, the cancelled one included; a new entry raises this
    // number.
    EXPECT_EQ(chooserOpenings, 6);
}

TEST_F(ExclusionsPage, RemovingTheLastRowBringsBackTheEmptyState) {
    exclude({"com.a", "com.b"});
    controller->select(1);
    for (int removed = 1; removed <= 2; ++removed) {
        // Read anew in each round, because the click changes the list and buttons from an earlier
        // view need not exist any more.
        const ExclusionListView view = readExclusions(*controller);
        ASSERT_FALSE(view.rows.empty());
        // The button of the first row, clicked as the user does.
        static_cast<DesignButton*>(view.rows[0].removeButton)->click();
        EXPECT_EQ(coordinator.saves, removed);
    }
    EXPECT_TRUE(coordinator.engine().excluded.empty());
    const ExclusionListView view = readExclusions(*controller);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.emptyState, emptyState);
}

TEST_F(ExclusionsPage, ARemoveWithoutIdentifierDoesNothing) {
    exclude({"com.a"});
    // Has an empty object name, and the object name is where the identifier is carried.
    QObject anonymous;
    controller->removeExclusion(&anonymous);
    controller->removeExclusion(nullptr);
    EXPECT_EQ(coordinator.saves, 0);
    EXPECT_EQ(coordinator.engine().excluded.size(), 1u);
    // An identifier no longer in the set still saves and reloads.
    QObject stale;
    stale.setObjectName("com.gone");
    controller->removeExclusion(&stale);
    EXPECT_EQ(coordinator.saves, 1);
    // The page was never selected here, so the row for com.a comes from the reload that the stale
    // removal caused.
    EXPECT_EQ(identifiers(), QStringList{"com.a"});
}

TEST_F(ExclusionsPage, ApplicationsThatSmoothThemselvesAreListedAsSuchWhereInstalled) {
    // Photo Viewer plays a browser here; org.example.Browser is one that is not installed.
    coordinator.selfSmoothing = {"org.example.Viewer", "org.example.Browser"};
    // Four ids make three rows: org.example.Browser smooths itself and is not installed, so it is
    // left out, while com.gone is merely not installed and keeps its row.
    exclude({"org.example.Viewer", "org.example.Browser", "org.example.Zebra", "com.gone"});
    controller->select(1);
    const ExclusionListView view = readExclusions(*controller);
    QStringList shown;
    for (const ExclusionRow& row : view.rows) shown << row.name + " | " + row.identifier;
    EXPECT_EQ(shown, (QStringList{"com.gone | Not installed", "Photo Viewer | Smooths scrolling itself",
                                  "Zebra Paint | org.example.Zebra"}))
        << shown.join(", ").toStdString();

    // Remove smooths it: the set the engine goes by loses it, as any other.
    for (const ExclusionRow& row : view.rows) {
        // The loop runs over the copy in view, so the click cannot disturb it, and as one row
        // matches, no button is used after the list has changed.
        if (row.removeIdentifier == "org.example.Viewer") static_cast<DesignButton*>(row.removeButton)->click();
    }
    EXPECT_FALSE(coordinator.engine().excluded.contains("org.example.Viewer"));
    EXPECT_EQ(coordinator.saves, 1);
    EXPECT_EQ(identifiers(), (QStringList{"com.gone", "org.example.Zebra"}));
}

// The set holds one id here, yet the empty state has to show: what counts is whether there are
// rows, not whether the set is empty.
TEST_F(ExclusionsPage, OnlyBrowsersThatAreNotInstalledLeaveTheEmptyState) {
    coordinator.selfSmoothing = {"org.example.Browser"};
    exclude({"org.example.Browser"});
    controller->select(1);
    const ExclusionListView view = readExclusions(*controller);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.emptyState, emptyState);
}

TEST(ApplicationDialog, AsksForOneDesktopEntryFromTheApplicationsFolder) {
    // A widget needs the QApplication to exist first, and no fixture sets one up for this test.
    application();
    QFileDialog dialog;
    configureApplicationDialog(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Choose an app to exclude");
    EXPECT_EQ(dialog.nameFilters(), QStringList{"Applications (*.desktop)"});
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    // The id is derived from the chosen path, so following a link to a file of another name would
    // exclude another id.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontResolveSymlinks));
    // The folder depends on the machine, so the starting directory is checked just where it
    // exists.
    if (QFileInfo::exists("/usr/share/applications")) {
        EXPECT_EQ(dialog.directory().absolutePath(), "/usr/share/applications");
    }
}

} // namespace
} // namespace rovelin::test
