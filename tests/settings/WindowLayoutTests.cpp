/*
 * Tests the geometry and input handling of the settings window, using a real controller on top of
 * a fake coordinator. Each controller test builds its own pair, with the coordinator declared
 * first so that it is destroyed last. The layout tests show a page, let Qt process its events, and
 * then compare widget positions in viewport or window coordinates. The placement arithmetic is
 * also tested alone on plain rectangles, so its expected numbers do not depend on a display.
 * Tables of cases drive most of the tests, and SCOPED_TRACE names the row that failed.
 */
#include "SettingsTestSupport.h"

#include "DesignButton.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace rovelin::test {
namespace {

// --- The exclusion list stays as wide as its visible area --------------------------

struct ListCase {
    const char* name;
    std::vector<std::string> ids;
};

// Shortening this fails the size check at the start of the test, instead of quietly making the
// layout cases easier to pass.
const std::string longId = "com.example.AnUninstalledApplicationWhoseIdentifierHasNoPlaceToBreakAtAllXyz";

// The long id plus App1 to App11 makes twelve ids, all different. They have to differ because the
// test expects exactly one row for each id.
std::vector<std::string> twelveIds() {
    std::vector<std::string> ids{longId};
    for (int i = 1; i <= 11; ++i) ids.push_back("org.example.App" + std::to_string(i));
    return ids;
}

class ExclusionListLayout : public ::testing::TestWithParam<ListCase> {};

TEST_P(ExclusionListLayout, EveryRemoveButtonCanBeSeenWithItsName) {
    ASSERT_EQ(longId.size(), 76u);
    FakeCoordinator coordinator;
    auto controller = makeController(coordinator);
    for (const std::string& id : GetParam().ids) coordinator.engine().excluded.insert(id);
    controller->select(SettingsWindowController::exclusionsPage);
    controller->showWindow();
    // Lets the pending show and layout events run; widget sizes read before this could still be
    // the ones from before the layout.
    QApplication::processEvents();

    QScrollArea& scroll = *controller->exclusionScrollArea();
    QWidget& viewport = *scroll.viewport();
    EXPECT_LE(scroll.widget()->width(), viewport.width()) << "nothing to scroll sideways to";
    // A few rows fit without a scroll bar.
    if (GetParam().ids.size() <= 2) {
        // A maximum of 0 means there is nothing to scroll. The cases with one and two ids come
        // through here, while the one with twelve rows is free to scroll.
        EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 0);
    }
    const ExclusionListView view = readExclusions(*controller);
    ASSERT_EQ(view.rows.size(), GetParam().ids.size());
    for (const ExclusionRow& row : view.rows) {
        SCOPED_TRACE(row.identifier.toStdString());
        // The cast is unchecked, so each row's remove button must really be a DesignButton.
        auto* button = static_cast<DesignButton*>(row.removeButton);
        // Reached as the keyboard reaches it: the area scrolls it into view.
        button->setFocus(Qt::TabFocusReason);
        scroll.ensureWidgetVisible(button);
        QApplication::processEvents();
        // Mapping to the viewport gives the position after scrolling, so the test below asks
        // whether the whole button is visible now, not merely whether it lies somewhere in the
        // content.
        const QRect shown(button->mapTo(&viewport, QPoint(0, 0)), button->size());
        EXPECT_TRUE(viewport.rect().contains(shown)) << "button at " << shown.x() << "," << shown.y();
        // ensureWidgetVisible can scroll sideways as well as down, so a button that was only
        // reachable that way would leave a value other than 0 here.
        EXPECT_EQ(scroll.horizontalScrollBar()->value(), 0);
        // The name starts where the list starts, whatever its length.
        for (QLabel* label : button->parentWidget()->findChildren<QLabel*>()) {
            const QRect text(label->mapTo(&viewport, QPoint(0, 0)), label->size());
            EXPECT_GE(text.left(), 0);
            // QRect::right() is left + width - 1, so a label may touch the button but not overlap
            // it: a label at 0 that is 100 wide ends at 99 and passes with the button at 100.
            EXPECT_LT(text.right(), shown.left());
            // Tall enough for every line it wraps to.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
}

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Lists, ExclusionListLayout,
    ::testing::Values(ListCase{"ShortIds", {"com.a", "com.b"}},
                      ListCase{"OneLongUnbreakableId", {longId}},
                      ListCase{"TwelveRows", twelveIds()}),
    [](const ::testing::TestParamInfo<ListCase>& param) { return std::string(param.param.name); });

// --- Keys on the sliders -----------------------------------------------------------

TEST(SettingsSliders, KeysChangeTheValueLabelsInSensibleSteps) {
    FakeCoordinator coordinator;
    auto controller = makeController(coordinator);
    controller->showWindow();
    // A widget in an inactive window does not report focus, so the hasFocus() check in the loop
    // depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    struct Case {
        const char* name;
        QSlider* slider;
        QLabel* label;
        Qt::Key key;
        int presses;
        const char* shown;
    };
    QSlider* speed = controller->speedSlider();
    QSlider* smooth = controller->smoothSlider();
    // The rows share one controller and run in order, each starting from the value the last one
    // left. Speed moves by 0.1 a key: one press shows 1.1, ten more 2.1, and a page down 2.0.
    // Smoothing moves by 5 points a key and 10 a page: 50 after one press right, 40 after two
    // left, 50 after a page up. Moving or adding a row changes what the later ones must expect.
    const Case cases[] = {
        {"speed up one", speed, controller->speedValue(), Qt::Key_Right, 1, "1.1\u00d7"},
        {"speed up ten more", speed, controller->speedValue(), Qt::Key_Right, 10, "2.1\u00d7"},
        {"speed down a page", speed, controller->speedValue(), Qt::Key_PageDown, 1, "2.0\u00d7"},
        {"speed to the end", speed, controller->speedValue(), Qt::Key_End, 1, "3.0\u00d7"},
        {"smoothing up one", smooth, controller->smoothValue(), Qt::Key_Right, 1, "50%"},
        {"smoothing down two", smooth, controller->smoothValue(), Qt::Key_Left, 2, "40%"},
        {"smoothing up a page", smooth, controller->smoothValue(), Qt::Key_PageUp, 1, "50%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.slider->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.slider->hasFocus());
        for (int i = 0; i < c.presses; ++i) QTest::keyClick(c.slider, c.key);
        EXPECT_EQ(c.label->text(), QString::fromUtf8(c.shown));
    }
    // The labels alone could be right while the engine kept old values, so the results of the last
    // speed and smoothing rows are checked there too.
    EXPECT_DOUBLE_EQ(coordinator.engine().stream().speed, 3.0);
    EXPECT_DOUBLE_EQ(coordinator.engine().stream().smoothing, 0.5);
}

// --- The window on the screen --------------------------------------------------------

TEST(WindowPlacement, TheFrameStaysInsideTheAvailableArea) {
    const QMargins frame{0, 37, 0, 0};
    struct Case {
        const char* name;
        QRect available;
        // The wanted position of the client area, not of the frame: (100, 200) comes back
        // unchanged as the client's corner. Without a value the window is centred.
        std::optional<QPoint> topLeft;
        // The framed window is what gets centred and clipped. At scale 1 it is 660 + 37 = 697
        // high, so its top is at (1000 - 697) / 2 = 151 and the client starts at 151 + 37 = 188.
        // At scale 2 only 500 - 37 = 463 is left for the client. A wanted y of 900 is pulled up to
        // 1000 - 660 = 340.
        QRect client;
    };
    // A 1600x1000 screen at scale 1, 1.5 and 2, in logical pixels.
    const Case cases[] = {
        {"scale 1, centred", {0, 0, 1600, 1000}, std::nullopt, {520, 188, 560, 660}},
        {"scale 1.5, cut to fit", {0, 0, 1067, 667}, std::nullopt, {253, 37, 560, 630}},
        {"scale 2, cut to fit", {0, 0, 800, 500}, std::nullopt, {120, 37, 560, 463}},
        {"scale 2 under a top panel", {0, 32, 800, 468}, std::nullopt, {120, 69, 560, 431}},
        {"kept where it was", {0, 0, 1600, 1000}, QPoint(100, 200), {100, 200, 560, 660}},
        {"moved up when it no longer fits below", {0, 0, 1600, 1000}, QPoint(100, 900), {100, 340, 560, 660}},
        {"moved down when the title bar is above", {0, 0, 1600, 1000}, QPoint(100, 10), {100, 37, 560, 660}},
        {"moved in from the right", {0, 0, 1600, 1000}, QPoint(1500, 200), {1040, 200, 560, 660}},
        {"second screen", {1600, 0, 1280, 1024}, std::nullopt, {1960, 200, 560, 660}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect client = placeWindow(c.available, frame, QSize(560, 660), c.topLeft);
        EXPECT_EQ(client, c.client);
        // Holds for each row, including those whose wanted position would have put part of the
        // frame outside.
        EXPECT_TRUE(c.available.contains(client.marginsAdded(frame)));
    }
}

TEST(SettingsWindowPlacement, AShortScreenGetsAShorterWindowWhoseContentScrolls) {
    struct Case {
        const char* name;
        QRect available;
    };
    const Case cases[] = {
        {"scale 1", {0, 0, 1600, 1000}},
        {"scale 1.5", {0, 0, 1067, 667}},
        {"scale 2", {0, 0, 800, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCoordinator coordinator;
        // The available area is passed in, so all three sizes are tried whatever display the test
        // runs on. The three pages then share this one controller and window.
        auto controller = makeController(coordinator, {}, c.available);
        for (int page : {0, 1, 2}) {
            SCOPED_TRACE(page);
            controller->select(page);
            controller->showWindow();
            QApplication::processEvents();
            QWidget& window = *controller->window();
            EXPECT_TRUE(c.available.contains(window.frameGeometry()))
                << window.frameGeometry().y() << " " << window.frameGeometry().height();
            // Below the title bar the window manager is expected to add.
            const int wanted = controller->wantedHeight(page);
            // Only the height left under the assumed title bar counts. A page that wants exactly
            // that height still fits without scrolling.
            const bool scrolls = wanted > c.available.height() - assumedWindowFrame.top();
            QScrollArea& scroll = *controller->windowScrollArea();
            // The content is stretched to fill a taller window but never squeezed into a shorter
            // one: a page wanting 660 in a window 463 high stays 660 and scrolls.
            EXPECT_EQ(scroll.widget()->height(), std::max(wanted, window.height()));
            EXPECT_EQ(scroll.verticalScrollBar()->maximum() > 0, scrolls);
            if (scrolls) {
                // The bottom of the page can be reached.
                scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
                // With the bar at its end, the content's lower edge must meet the window's lower
                // edge. A larger y would mean a part that cannot be reached, a smaller one an
                // empty strip.
                EXPECT_EQ(scroll.widget()->mapTo(&window, QPoint(0, scroll.widget()->height())).y(), window.height());
                scroll.verticalScrollBar()->setValue(0);
            } else {
                EXPECT_EQ(window.size(), QSize(560, wanted));
            }
            // Hidden so that the next page goes through showWindow() from a hidden window again.
            controller->window()->hide();
        }
    }
}

// --- Dragging the background ---------------------------------------------------------

TEST(SettingsWindowDrag, OnlyADragBeyondTheThresholdMovesTheWindow) {
    FakeCoordinator coordinator;
    auto controller = makeController(coordinator);
    int moves = 0;
    // The callback only counts and moves nothing, so the background stays in place and the global
    // points derived from start remain valid.
    controller->setWindowMover([&moves] {
        ++moves;
        return true;
    });
    QWidget* background = controller->windowBackground();
    // sendEvent delivers the event before it returns, so moves can be checked right after each
    // call. As in real Qt events, a move names no button of its own and reports the pressed one in
    // held, while a release no longer lists its button there.
    const auto send = [background](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(background->mapFromGlobal(global)), QPointF(global), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(background, &event);
    };
    const QPoint start = background->mapToGlobal(QPoint(8, 8));
    // Taken from Qt rather than fixed. With a distance of 10, the moves below go 9, 15 and 50
    // pixels sideways.
    const int threshold = QApplication::startDragDistance();

    // A click, however short, never starts a move.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(moves, 0);

    // A press that wobbles less than the drag distance is still a click.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(threshold - 1, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(moves, 0);
    // Past it, with the button held: one move, however far the pointer goes.
    send(QEvent::MouseMove, start + QPoint(threshold + 5, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(threshold + 40, 3), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(moves, 1);
    // Ends the press, so the move that follows arrives with neither a button held nor a press
    // pending.
    send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);

    // Moving without a press moves nothing.
    send(QEvent::MouseMove, start + QPoint(50, 50), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(moves, 1);
}

} // namespace
} // namespace rovelin::test
