/*
 * Checks how a widget comes by its light or dark appearance and how colours follow it. A forced
 * appearance on the nearest ancestor decides; without one the application palette does. Watchers
 * and bound colours must react to a change of either, and bound colours also to a page being moved
 * into another window. The palette and the contrast query are shared by the whole process, so the
 * fixture puts them back after each test.
 */
#include "DesignAppearance.h"
#include "DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace rovelin {
namespace {

// The two palettes differ in window and text colour, white on dark grey or black on light grey,
// which is what lets them stand for a dark or a light desktop here.
QPalette desktopPalette(DesignAppearance appearance) {
    QPalette palette;
    const bool dark = appearance == DesignAppearance::dark;
    palette.setColor(QPalette::Window, dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xEF, 0xEF, 0xEF));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    return palette;
}

// Sets the desktop palette for one test and puts the original back.
class DesignAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override { original_ = QApplication::palette(); }
    void TearDown() override {
        QApplication::setPalette(original_);
        // Delivers the posted palette change now, so that it does not reach widgets of the next
        // test.
        QApplication::processEvents();
        setIncreaseContrastQuery(nullptr);
    }
    // Qt posts the change to the top-level widgets, which pass it down.
    static void setDesktop(DesignAppearance appearance) {
        QApplication::setPalette(desktopPalette(appearance));
        QApplication::processEvents();
    }

private:
    QPalette original_;
};

TEST_F(DesignAppearanceTest, DesktopAppearanceFollowsTheApplicationPalette) {
    setDesktop(DesignAppearance::dark);
    EXPECT_EQ(desktopAppearance(), DesignAppearance::dark);
    setDesktop(DesignAppearance::light);
    EXPECT_EQ(desktopAppearance(), DesignAppearance::light);
    EXPECT_EQ(effectiveAppearance(nullptr), DesignAppearance::light);
}

TEST_F(DesignAppearanceTest, ForcedAppearanceReachesTheWholeTreeAndCanBeLifted) {
    setDesktop(DesignAppearance::light);
    QWidget window;
    auto* child = new QWidget(&window);
    auto* grandchild = new QWidget(child);
    QWidget outsider;

    setForcedAppearance(&window, DesignAppearance::dark);
    // Nothing was set on the grandchild itself; the value is found through its parents.
    EXPECT_EQ(forcedAppearance(grandchild), DesignAppearance::dark);
    EXPECT_EQ(effectiveAppearance(grandchild), DesignAppearance::dark);
    EXPECT_EQ(effectiveAppearance(&outsider), DesignAppearance::light);

    // The nearest forced ancestor wins.
    setForcedAppearance(child, DesignAppearance::light);
    EXPECT_EQ(effectiveAppearance(grandchild), DesignAppearance::light);
    EXPECT_EQ(effectiveAppearance(&window), DesignAppearance::dark);

    setForcedAppearance(child, std::nullopt);
    setForcedAppearance(&window, std::nullopt);
    // Empty means that no ancestor forces anything, not that the appearance is light; the desktop
    // change below then comes through.
    EXPECT_EQ(forcedAppearance(grandchild), std::nullopt);
    setDesktop(DesignAppearance::dark);
    EXPECT_EQ(effectiveAppearance(grandchild), DesignAppearance::dark);
}

TEST_F(DesignAppearanceTest, WatcherReportsEachRealChangeOnce) {
    setDesktop(DesignAppearance::light);
    QWidget window;
    auto* child = new QWidget(&window);
    std::vector<DesignAppearance> seen;
    // The watcher sits on the child while the changes are made on the window and the desktop, so
    // they have to travel down to it.
    new DesignAppearanceWatcher(child, [&](DesignAppearance a) { seen.push_back(a); });

    setForcedAppearance(&window, DesignAppearance::light); // same as before: nothing
    setForcedAppearance(&window, DesignAppearance::dark);
    setDesktop(DesignAppearance::dark);         // forced wins: nothing
    setForcedAppearance(&window, std::nullopt); // desktop is dark now: nothing
    setDesktop(DesignAppearance::light);

    // Five changes, two reports: dark when the window is forced, then light when the desktop turns
    // back with no force left. The two steps between leave the effective appearance dark and stay
    // silent.
    EXPECT_EQ(seen, (std::vector<DesignAppearance>{DesignAppearance::dark, DesignAppearance::light}));
}

TEST_F(DesignAppearanceTest, BoundColourFollowsForcedAndDesktopChanges) {
    setDesktop(DesignAppearance::light);
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Scroll speed"), &window);
    bindTokenColor(label, QPalette::WindowText, DesignTokens::textMuted());
    auto textColor = [label] { return label->palette().color(QPalette::WindowText); };
    EXPECT_EQ(textColor(), DesignTokens::textMuted().resolve(DesignAppearance::light));

    setForcedAppearance(&window, DesignAppearance::dark);
    EXPECT_EQ(textColor(), DesignTokens::textMuted().resolve(DesignAppearance::dark));

    setForcedAppearance(&window, std::nullopt);
    EXPECT_EQ(textColor(), DesignTokens::textMuted().resolve(DesignAppearance::light));

    setDesktop(DesignAppearance::dark);
    EXPECT_EQ(textColor(), DesignTokens::textMuted().resolve(DesignAppearance::dark));
    // Roles that are not bound still come from the desktop.
    EXPECT_EQ(label->palette().color(QPalette::Window), desktopPalette(DesignAppearance::dark).color(QPalette::Window));
}

TEST_F(DesignAppearanceTest, BoundColourFollowsAPageMovedIntoAForcedWindow) {
    // Built as a window builds its pages: the label is bound before its page
    // is placed in the window, which only the page is told about.
    setDesktop(DesignAppearance::light);
    QWidget window;
    setForcedAppearance(&window, DesignAppearance::dark);
    auto* page = new QWidget;
    auto* label = new QLabel(QStringLiteral("Find your flow."), page);
    bindTokenColor(label, QPalette::WindowText, DesignTokens::text());
    // The page has no parent yet, so the desktop's light appearance applies although the window is
    // already dark.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), DesignTokens::text().resolve(DesignAppearance::light));

    auto* layout = new QVBoxLayout(&window);
    // Adding to an installed layout makes the page a child of the window. The label's own parent
    // stays the same, so its colour has to be updated by way of the page.
    layout->addWidget(page);
    test::showActive(window);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), DesignTokens::text().resolve(DesignAppearance::dark));
}

TEST_F(DesignAppearanceTest, IncreaseContrastIsFalseUntilAQueryIsInstalled) {
    EXPECT_FALSE(increaseContrast());
    bool contrast = true;
    // The query refers to a local variable, so it must be removed before this test returns.
    setIncreaseContrastQuery([&contrast] { return contrast; });
    EXPECT_TRUE(increaseContrast());
    contrast = false; // read at every call, not cached
    EXPECT_FALSE(increaseContrast());
    setIncreaseContrastQuery(nullptr);
    EXPECT_FALSE(increaseContrast());
}

} // namespace
} // namespace rovelin
