/*
 * Exercises a row of exclusive segments on three levels: the state its buttons report, the
 * accessibility tree Qt exposes for it, and the pixels it draws. Behaviour tests change the index
 * or send input, then compare the control's own index with what each button says about itself,
 * since the two could drift apart. Assigning an index is silent, while clicks, Space and arrow
 * keys that move the choice also emit a signal. Tests of input and exact layout first show the
 * control in an active window; the contrast test works on the design tokens alone, with no widget.
 */
#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignGeometry.h"
#include "DesignSurface.h"
#include "DesignTestSupport.h"
#include "PresetControl.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace rovelin {
namespace {

using test::blend;
using test::colorNear;
using test::renderOver;

// Three labels, so 0 to 2 are the indexes with a segment; the cases below use −1 and 3 as the
// nearest values outside.
const QStringList presetLabels{"Precise", "Balanced", "Relaxed"};

// Reads the buttons rather than selectedIndex(), so a control that stored the index without
// updating its segments would be caught.
std::vector<bool> selectedFlags(const PresetControl& control) {
    std::vector<bool> flags;
    for (const DesignButton* b : control.buttons()) {
        flags.push_back(b->selected());
    }
    return flags;
}

// Keeps the optional, so that "no value yet" stays distinct from 0: segments have no value after
// construction, and 0 or 1 once an index has been assigned.
std::vector<std::optional<int>> accessibilityValues(const PresetControl& control) {
    std::vector<std::optional<int>> values;
    for (const DesignButton* b : control.buttons()) {
        values.push_back(b->accessibilityValue());
    }
    return values;
}

TEST(PresetControl, ConstructionMakesTaggedBorderlessSegmentsWithNoneSelected) {
    PresetControl control(presetLabels, true);
    // Stops the test here on a wrong count, because the loop below indexes the buttons directly.
    ASSERT_EQ(control.buttons().size(), 3u);
    EXPECT_EQ(control.labels(), presetLabels);
    EXPECT_EQ(control.selectedIndex(), -1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DesignButton* segment = control.buttons()[static_cast<std::size_t>(i)];
        EXPECT_EQ(segment->tag(), i);
        EXPECT_EQ(segment->text(), presetLabels[i]);
        EXPECT_TRUE(segment->borderless());
        EXPECT_TRUE(segment->raisedSelection());
        EXPECT_FALSE(segment->selected());
        EXPECT_FALSE(segment->accessibilityValue().has_value());
        EXPECT_DOUBLE_EQ(segment->font().pointSizeF(), 15 * 0.75); // 15 px at 96 dpi
        EXPECT_EQ(segment->font().weight(), QFont::Medium);
        EXPECT_TRUE(segment->focusPolicy() & Qt::TabFocus);
    }
    // The fill keeps its alpha instead of a premixed colour, so the drawn track depends on what
    // lies behind it; the rendering test further down blends the same 0.4 over paper.
    EXPECT_EQ(control.track()->fill(), DesignTokens::track().withAlpha(0.4));
    EXPECT_DOUBLE_EQ(control.track()->radius(), 21.0);
    EXPECT_FALSE(control.track()->outlined());
}

TEST(PresetControl, AccessibilityIsAGroupOfRadioButtons) {
    PresetControl control(presetLabels, false);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Precise, Balanced, Relaxed"));
    ASSERT_EQ(group->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* segment = group->child(i);
        ASSERT_NE(segment, nullptr);
        // The child interface belongs to the button itself, and indexOfChild must give back the
        // position child() was asked for, so a screen reader can walk the group in both
        // directions.
        EXPECT_EQ(segment->object(), control.buttons()[static_cast<std::size_t>(i)]);
        EXPECT_EQ(group->indexOfChild(segment), i);
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_EQ(segment->text(QAccessible::Name), presetLabels[i]);
        // An unset accessibilityValue reads as an empty string, not as "0".
        EXPECT_EQ(segment->text(QAccessible::Value), QString());
        EXPECT_EQ(segment->childCount(), 0);
        EXPECT_EQ(segment->parent()->object(), &control);
    }

    // The group interface was fetched before this change and is asked again after it, so values
    // and checked states have to be read live from the buttons.
    control.setSelectedIndex(2);
    EXPECT_EQ(group->child(0)->text(QAccessible::Value), QStringLiteral("0"));
    EXPECT_EQ(group->child(2)->text(QAccessible::Value), QStringLiteral("1"));
    EXPECT_FALSE(group->child(0)->state().checked);
    EXPECT_TRUE(group->child(2)->state().checked);
}

TEST(PresetControl, EmptyLabelListGivesAnEmptyGroup) {
    PresetControl control({}, false);
    EXPECT_TRUE(control.buttons().empty());
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name), QString());
    EXPECT_EQ(group->childCount(), 0);
    control.setSelectedIndex(0); // no segment to select: nothing happens
    // The index is stored even though no segment matches it, the same rule as for index 3 in the
    // next test.
    EXPECT_EQ(control.selectedIndex(), 0);
}

TEST(PresetControl, AssigningTheIndexSelectsWithoutAnAction) {
    struct Case {
        const char* name;
        int index;
        std::vector<bool> selected;
    };
    const Case cases[] = {
        {"first", 0, {true, false, false}},
        {"last", 2, {false, false, true}},
        {"minus one selects none", -1, {false, false, false}},
        {"one past the end selects none", 3, {false, false, false}},
        {"far negative selects none", -7, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetControl control(presetLabels, false);
        // Starts from a selected middle segment, so each case also has to clear an earlier choice;
        // from a new control, the cases that select none would pass without any work.
        control.setSelectedIndex(1);
        // Created after the starting assignment, so it counts signals from the tested assignment
        // alone.
        QSignalSpy actions(&control, &PresetControl::activated);
        control.setSelectedIndex(c.index);
        EXPECT_EQ(control.selectedIndex(), c.index);
        EXPECT_EQ(selectedFlags(control), c.selected);
        // Expected values follow from the flags: {true, false, false} becomes {1, 0, 0}. An index
        // outside the range gives {0, 0, 0}, not the missing values of a new control.
        std::vector<std::optional<int>> values;
        for (bool s : c.selected) {
            values.emplace_back(s ? 1 : 0);
        }
        EXPECT_EQ(accessibilityValues(control), values);
        EXPECT_EQ(actions.count(), 0);
    }
}

TEST(PresetControl, EachClickSelectsThenSendsOneAction) {
    QWidget window;
    // Made with new because the window, as its Qt parent, deletes it.
    auto* control = new PresetControl(presetLabels, false, &window);
    control->resize(control->sizeHint());
    test::showActive(window);

    // Each entry packs two numbers: the index the control held during the signal, times ten, plus
    // the index the signal carried. A click on the middle segment gives 1 × 10 + 1 = 11; had the
    // signal come before the index was set, it would be −1 × 10 + 1 = −9.
    std::vector<int> seenIndex;
    QObject::connect(control, &PresetControl::activated,
                     [&](int index) { seenIndex.push_back(control->selectedIndex() * 10 + index); });
    DesignButton* middle = control->buttons()[1];
    QTest::mouseClick(middle, Qt::LeftButton, {}, middle->rect().center());
    EXPECT_EQ(control->selectedIndex(), 1);
    EXPECT_EQ(selectedFlags(*control), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(accessibilityValues(*control), (std::vector<std::optional<int>>{0, 1, 0}));
    // The handler ran once, after selectedIndex had been set.
    EXPECT_EQ(seenIndex, (std::vector<int>{11}));

    // The segment is already selected, yet a click on it still sends an action: the list grows
    // while the selection stays.
    QTest::mouseClick(middle, Qt::LeftButton, {}, middle->rect().center());
    EXPECT_EQ(seenIndex, (std::vector<int>{11, 11}));

    DesignButton* last = control->buttons()[2];
    last->setFocus(Qt::TabFocusReason);
    // Space has the effect of a click: index 2 is set first and then sent, 2 × 10 + 2 = 22.
    QTest::keyClick(last, Qt::Key_Space);
    EXPECT_EQ(seenIndex, (std::vector<int>{11, 11, 22}));
    EXPECT_EQ(selectedFlags(*control), (std::vector<bool>{false, false, true}));
}

TEST(PresetControl, SegmentsAreEqualAndInsetByThreePoints) {
    QWidget window;
    auto* navigation = new PresetControl({"Scrolling", "App exclusions", "Playground"}, true, &window);
    const PresetControl& control = *navigation;
    const QSize hint = control.sizeHint();
    int widest = 0;
    for (const DesignButton* b : control.buttons()) {
        widest = std::max(widest, b->sizeHint().width());
    }
    // Every segment gets the width of the widest label, so none is cut short at the hinted size.
    // The 6 is the inset of 3 on the left and on the right: with a widest segment of 100 the hint
    // is 306 wide.
    EXPECT_EQ(hint, QSize(6 + 3 * widest, 44));

    // A fixed size in place of the hint makes the expected rectangles independent of the fonts
    // installed. The height of 42 less 3 above and below leaves 36 for the segments.
    navigation->setGeometry(24, 76, 512, 42);
    test::showActive(window);
    const auto& b = control.buttons();
    // 506 / 3 = 168.67 points each; edges are rounded, so neighbours touch.
    EXPECT_EQ(b[0]->geometry(), QRect(3, 3, 169, 36));
    // The unrounded edges are 3, 171.67, 340.33 and 509, which round to 3, 172, 340 and 509; hence
    // widths of 169, 168 and 169. Rounding widths instead of edges would give 3 × 169 = 507, one
    // more than there is.
    EXPECT_EQ(b[1]->geometry(), QRect(172, 3, 168, 36));
    EXPECT_EQ(b[2]->geometry(), QRect(340, 3, 169, 36));
    EXPECT_EQ(control.track()->geometry(), QRect(0, 0, 512, 42));
}

TEST(PresetControl, SelectedSegmentCapsuleFollowsRaisedSelection) {
    struct Case {
        const char* name;
        bool raised;
        const DesignColor& capsule;
    };
    // Colours stay unresolved here, so one row serves both appearances; resolve(a) picks the light
    // or dark value when the pixels are compared.
    const Case cases[] = {
        {"raised: surfaceRaised capsule", true, DesignTokens::surfaceRaised()},
        {"filled: primary capsule", false, DesignTokens::primary()},
    };
    for (DesignAppearance a : {DesignAppearance::light, DesignAppearance::dark}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(a == DesignAppearance::dark ? "dark " : "light ") + c.name);
            PresetControl control(presetLabels, c.raised);
            control.resize(control.sizeHint());
            control.setSelectedIndex(1);
            // Forces the appearance, so the result does not depend on the desktop's setting; paper
            // and the expected colours are resolved for the same one.
            setForcedAppearance(&control, a);
            const QColor paper = DesignTokens::paper().resolve(a);
            const QImage image = renderOver(control, paper);
            const int y = control.height() / 2;
            const QRect selected = control.buttons()[1]->geometry();
            const QRect unselected = control.buttons()[0]->geometry();
            // Sampled 8 px in from the segment's left edge at mid-height, where the bare capsule
            // is expected and not the label.
            EXPECT_TRUE(colorNear(image.pixelColor(selected.left() + 8, y), c.capsule.resolve(a)));
            // An unselected segment shows the tinted track through.
            EXPECT_TRUE(colorNear(image.pixelColor(unselected.left() + 8, y),
                                  blend(paper, DesignTokens::track().resolve(a), 0.4)));
        }
    }
}

// Contrast ratio of two opaque colours, from their relative luminance (sRGB).
double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB transfer curve, because the weights below apply to linear light.
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger over the smaller makes the order of arguments irrelevant, and the 0.05
    // keeps the ratio finite for black: white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(PresetControl, TheSelectedPageTabStandsOutFromTheTrackInBothAppearances) {
    DesignButtonState state;
    state.selected = true;
    state.borderless = true;
    state.raisedSelection = true;
    for (const bool hovered : {false, true}) {
        state.hovered = hovered;
        const DesignButtonLook look = buttonLook(state);
        // An assertion, since the optional is dereferenced below.
        ASSERT_TRUE(look.outline.has_value());
        for (const DesignAppearance appearance : {DesignAppearance::light, DesignAppearance::dark}) {
            SCOPED_TRACE(testing::Message() << "hovered " << hovered << ", dark " << (appearance == DesignAppearance::dark));
            // The track as drawn: `track` at its alpha over the window's paper.
            const QColor track = blend(DesignTokens::paper().resolve(appearance),
                                       DesignTokens::track().resolve(appearance), presetTrackAlpha);
            EXPECT_GE(contrastRatio(DesignTokens::color(*look.outline).resolve(appearance), track), 3.0);
        }
    }
}

} // namespace
} // namespace rovelin

namespace rovelin {
namespace {

TEST(PresetControl, LeftAndRightMoveToTheNeighbourAndChooseIt) {
    QWidget window;
    auto* control = new PresetControl({"Scrolling", "App exclusions", "Playground"}, true, &window);
    control->resize(control->sizeHint());
    // Without an active window there would be no focus widget to send the keys to.
    test::showActive(window);
    control->setSelectedIndex(0);
    QSignalSpy activated(control, &PresetControl::activated);
    control->buttons()[0]->setFocus(Qt::TabFocusReason);
    // The state expected after the key: the selected index, and the signals counted since the
    // start, not per step. A key at either end leaves both unchanged.
    struct Step {
        Qt::Key key;
        int selected;
        int activations;
    };
    const Step steps[] = {{Qt::Key_Left, 0, 0}, // at the first end: stays
                          {Qt::Key_Right, 1, 1},
                          {Qt::Key_Right, 2, 2},
                          {Qt::Key_Right, 2, 2},
                          {Qt::Key_Left, 1, 3}};
    for (const Step& step : steps) {
        // The key goes to whatever has the focus now, not to a fixed button, so the steps only
        // work if focus moves along with the selection.
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(control->selectedIndex(), step.selected);
        EXPECT_EQ(activated.count(), step.activations);
        EXPECT_EQ(QApplication::focusWidget(), control->buttons()[static_cast<std::size_t>(step.selected)]);
    }
}

} // namespace
} // namespace rovelin
