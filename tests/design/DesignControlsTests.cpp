/*
 * Tests the drawn controls in three ways: by rendering them over a plain paper colour and sampling
 * single pixels, by sending key, mouse and hover events and checking state and signals, and by
 * asking for size hints, accessibility data and style geometry. The sampled points follow from the
 * controls' sizes, so a change of size or padding can move a part away from its point. Tests of
 * keyboard focus first show and activate a window, while pixel tests of a single state render
 * widgets that were never shown.
 */
#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignContrast.h"
#include "DesignGeometry.h"
#include "DesignSliderCell.h"
#include "DesignSurface.h"
#include "DesignSwitch.h"
#include "DesignTestSupport.h"
#include "TopAlignedDocumentView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

namespace rovelin {
namespace {

using test::blend;
using test::colorNear;
using test::renderOver;

constexpr DesignAppearance bothAppearances[] = {DesignAppearance::light, DesignAppearance::dark};

const char* nameOf(DesignAppearance a) {
    return a == DesignAppearance::dark ? "dark" : "light";
}

QColor resolve(const DesignColor& c, DesignAppearance a) {
    return c.resolve(a);
}

class DesignControlsTest : public ::testing::Test {
protected:
    // The contrast query is global, and a failed ASSERT leaves a test before its own clean-up;
    // removing it here keeps the next test at normal contrast.
    void TearDown() override { setIncreaseContrastQuery(nullptr); }
};

// --- DesignSurface -------------------------------------------------------------

TEST_F(DesignControlsTest, SurfaceDefaults) {
    DesignSurface surface;
    EXPECT_EQ(surface.fill(), DesignTokens::surface());
    EXPECT_DOUBLE_EQ(surface.radius(), 22.0);
    EXPECT_TRUE(surface.outlined());
}

TEST_F(DesignControlsTest, SurfaceFillAndOutlineFollowAppearanceAndContrast) {
    for (DesignAppearance a : bothAppearances) {
        SCOPED_TRACE(nameOf(a));
        DesignSurface surface;
        surface.resize(100, 44);
        setForcedAppearance(&surface, a);
        const QColor paper = resolve(DesignTokens::paper(), a);

        const QImage normal = renderOver(surface, paper);
        EXPECT_TRUE(colorNear(normal.pixelColor(50, 22), resolve(DesignTokens::surface(), a)));
        // The hairline at x 0.5 covers the first column (antialiasing leaves a
        // little of what lies under it; the two outline colours are far apart).
        EXPECT_TRUE(colorNear(normal.pixelColor(0, 22), resolve(DesignTokens::line(), a), 10));

        // The surface is not told of the new query; the next render has to ask it again.
        setIncreaseContrastQuery([] { return true; });
        const QImage contrast = renderOver(surface, paper);
        EXPECT_TRUE(colorNear(contrast.pixelColor(0, 22), resolve(DesignTokens::textMuted(), a), 10));

        // Without an outline the contrast setting changes nothing.
        surface.setOutlined(false);
        // Rendered while increased contrast is on; the query is then removed and the same surface
        // drawn again, and the two images must be equal in each pixel. The removal also gives the
        // next appearance a normal start.
        const QImage plainContrast = renderOver(surface, paper);
        setIncreaseContrastQuery(nullptr);
        EXPECT_EQ(plainContrast, renderOver(surface, paper));
    }
}

TEST_F(DesignControlsTest, DocumentViewKeepsShortContentAtTheTop) {
    QScrollArea area;
    area.resize(300, 400);
    // Lets the area stretch the document to its viewport. The two rows need only 60 of the roughly
    // 400 px, so there is spare height that could push them apart or down.
    area.setWidgetResizable(true);
    auto* document = new TopAlignedDocumentView;
    auto* first = new QWidget;
    auto* second = new QWidget;
    for (QWidget* row : {first, second}) {
        row->setFixedHeight(30);
        document->rowLayout()->addWidget(row);
    }
    area.setWidget(document);
    test::showActive(area);

    EXPECT_GE(document->height(), 300); // the document fills the visible area
    // Rows follow each other at y 0 and 30 over the full width, so there is no margin and no
    // spacing; the spare height stays below them.
    EXPECT_EQ(first->geometry(), QRect(0, 0, document->width(), 30));
    EXPECT_EQ(second->geometry(), QRect(0, 30, document->width(), 30));
    EXPECT_EQ(first->mapTo(area.viewport(), QPoint(0, 0)), QPoint(0, 0));
}

// --- DesignButton --------------------------------------------------------------

TEST_F(DesignControlsTest, ButtonSizeHintFollowsItsTitle) {
    // Braces, because DesignButton empty(QString()) would declare a function. An empty title needs
    // only 0 + 30 px, so the 80 px minimum applies.
    DesignButton empty{QString()};
    EXPECT_EQ(empty.sizeHint(), QSize(80, 38));
    DesignButton long_{QStringLiteral("Add an application…")};
    const double width = QFontMetricsF(long_.font()).horizontalAdvance(long_.text());
    // The title must need more than the minimum, or the next check would only see the 80 px again.
    ASSERT_GT(width + 30, 80);
    // Rounded up, so a fractional text width does not lose its last part.
    EXPECT_EQ(long_.sizeHint(), QSize(static_cast<int>(std::ceil(width + 30)), 38));
    EXPECT_DOUBLE_EQ(long_.font().pointSizeF(), 14 * 0.75); // 14 px at 96 dpi
    EXPECT_EQ(long_.font().weight(), QFont::Medium);
}

TEST_F(DesignControlsTest, ButtonStartsPlainAndIsKeyboardFocusable) {
    DesignButton button(QStringLiteral("Open Settings"));
    EXPECT_FALSE(button.primary() || button.selected() || button.borderless() || button.raisedSelection() ||
                 button.hovered());
    // Tests one bit, so a policy that also takes focus from clicks passes.
    EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Open Settings"));
    EXPECT_TRUE(iface->state().focusable);
}

TEST_F(DesignControlsTest, ButtonHoversWhileThePointerIsInside) {
    DesignButton button(QStringLiteral("Open Settings"));
    button.resize(120, 38);
    // Sent straight to the widget, so the result depends neither on where the real pointer is nor
    // on a shown window.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.hovered());
    const QColor paper = resolve(DesignTokens::paper(), DesignAppearance::light);
    setForcedAppearance(&button, DesignAppearance::light);
    // Column 10 at half height is taken as bare background, clear of the rounded end and of the
    // title.
    EXPECT_TRUE(colorNear(renderOver(button, paper).pixelColor(10, 19),
                          resolve(DesignTokens::accentWash(), DesignAppearance::light)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.hovered());
    EXPECT_TRUE(colorNear(renderOver(button, paper).pixelColor(10, 19),
                          resolve(DesignTokens::surfaceRaised(), DesignAppearance::light)));
}

TEST_F(DesignControlsTest, ButtonPixelsPerLook) {
    struct Case {
        const char* name;
        bool primary, selected, borderless, raised, hovered, enabled;
        const DesignColor& background;
        double alpha; // 0: nothing drawn, the paper shows
    };
    const Case cases[] = {
        {"primary", true, false, false, false, false, true, DesignTokens::primary(), 1.0},
        {"primary hovered", true, false, false, false, true, true, DesignTokens::primaryHover(), 1.0},
        {"primary disabled", true, false, false, false, false, false, DesignTokens::primary(), 0.4},
        {"borderless hovered", false, false, true, false, true, true, DesignTokens::paper(), 0.0},
        {"selected raised", false, true, true, true, false, true, DesignTokens::surfaceRaised(), 1.0},
    };
    for (DesignAppearance a : bothAppearances) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(a)) + " " + c.name);
            DesignButton button(QStringLiteral("Balanced"));
            button.resize(120, 38);
            button.setPrimary(c.primary);
            button.setSelected(c.selected);
            button.setBorderless(c.borderless);
            button.setRaisedSelection(c.raised);
            button.setHovered(c.hovered);
            button.setEnabled(c.enabled);
            setForcedAppearance(&button, a);
            const QColor paper = resolve(DesignTokens::paper(), a);
            // The disabled look is drawn at 0.4, which leaves 60 % of the paper showing. At 0 the
            // result is the paper itself: a borderless button draws no background even when
            // hovered.
            const QColor expected = blend(paper, resolve(c.background, a), c.alpha);
            EXPECT_TRUE(colorNear(renderOver(button, paper).pixelColor(10, 19), expected));
        }
    }
}

TEST_F(DesignControlsTest, ButtonSpaceKeySendsOneAction) {
    QWidget window;
    auto* button = new DesignButton(QStringLiteral("Open Settings"), &window);
    // Key focus needs a shown, active window; without it the assertion on hasFocus() fails.
    test::showActive(window);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    QSignalSpy clicks(button, &DesignButton::clicked);
    // One press and one release; a button acting on both would count two.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(DesignControlsTest, ReturnAndEnterPressTheFocusedButtonInADialog) {
    // A dialog presses its default QPushButton on Return; ours is pressed itself.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        QDialog dialog;
        auto* first = new DesignButton(QStringLiteral("Setup Help"), &dialog);
        auto* second = new DesignButton(QStringLiteral("Not Now"), &dialog);
        second->move(0, 50);
        test::showActive(dialog);
        second->setFocus(Qt::TabFocusReason);
        QSignalSpy firstClicks(first, &DesignButton::clicked);
        QSignalSpy secondClicks(second, &DesignButton::clicked);
        // The Enter key sits on the keypad and Qt delivers it with KeypadModifier, unlike Return.
        QTest::keyClick(second, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(secondClicks.count(), 1);
        EXPECT_EQ(firstClicks.count(), 0) << "the focused one, not another";
        EXPECT_TRUE(dialog.isVisible()) << "the dialog does not take the key for itself";
        // Now the other way round: with the second button disabled, the same key must press the
        // first, which shows that the key follows the focus and not the order of creation.
        second->setEnabled(false);
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(firstClicks.count(), 1);
    }
}

TEST_F(DesignControlsTest, AClickOnASwitchsLabelTogglesIt) {
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Reverse direction"), &window);
    auto* control = new DesignSwitch(QStringLiteral("Reverse mouse scroll direction"), &window);
    control->move(200, 0);
    control->toggleFromLabel(label);
    test::showActive(window);
    // It is clicked that is counted, not toggled: a click on the label has to act as the user's
    // own click on the switch.
    QSignalSpy clicks(control, &DesignSwitch::clicked);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_TRUE(control->isChecked());
    QTest::mouseClick(label, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1) << "only the primary button";
    control->setEnabled(false);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1) << "a disabled switch stays";
}

TEST_F(DesignControlsTest, FocusRingShowsAfterKeyboardNavigationOnly) {
    const DesignAppearance a = DesignAppearance::light;
    QWidget window;
    setForcedAppearance(&window, a);
    // Tab follows the order of creation in Qt by default, so the order of these three is part of
    // the test.
    auto* first = new DesignButton(QStringLiteral("Open Settings"), &window);
    auto* second = new DesignSwitch(QStringLiteral("Enable smooth scrolling"), &window);
    auto* third = new QSlider(Qt::Horizontal, &window);
    DesignSliderCell::install(third);
    third->setRange(0, 100);
    // At the minimum the 20 px knob starts at x 4, which puts its centre at 14.
    third->setValue(0);
    first->setGeometry(10, 10, 120, 38);
    second->setGeometry(10, 60, 54, 30);
    third->setGeometry(10, 100, 200, 28);
    test::showActive(window);
    const QColor paper = resolve(DesignTokens::paper(), a);
    const QColor ring = resolve(DesignTokens::accent(), a);

    // Focus handed over without the keyboard (window activation, code): no ring.
    first->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_FALSE(colorNear(renderOver(*first, paper).pixelColor(2, 19), ring, 12));

    // Tab moves the focus to the switch and shows its ring, on the bounds' capsule.
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_TRUE(colorNear(renderOver(*second, paper).pixelColor(1, 15), ring, 12));
    // And on to the slider: a ring around its knob (centre 14, 14 at the
    // minimum), inside the slider's bounds; none before it had the focus.
    EXPECT_FALSE(colorNear(renderOver(*third, paper).pixelColor(1, 14), ring, 12));
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(third->hasFocus());
    const QImage slider = renderOver(*third, paper);
    // The three points lie 13 px left of, above and right of the knob's centre, outside its radius
    // of 10 and still within the 28 px height.
    EXPECT_TRUE(colorNear(slider.pixelColor(1, 14), ring, 12));
    EXPECT_TRUE(colorNear(slider.pixelColor(14, 1), ring, 12));
    EXPECT_TRUE(colorNear(slider.pixelColor(27, 14), ring, 12));
    EXPECT_TRUE(colorNear(slider.pixelColor(14, 14), controlAccentColor(a, false))) << "the knob";
    QTest::keyClick(&window, Qt::Key_Backtab);
    ASSERT_TRUE(second->hasFocus());
    // Back to the button: its ring follows the capsule.
    QTest::keyClick(&window, Qt::Key_Backtab);
    ASSERT_TRUE(first->hasFocus());
    const QImage focused = renderOver(*first, paper);
    // The same point showed no ring when the focus was set from code; now the focus came by key.
    EXPECT_TRUE(colorNear(focused.pixelColor(2, 19), ring, 12));
    EXPECT_TRUE(colorNear(focused.pixelColor(60, 2), ring, 12));
}

// --- DesignSwitch --------------------------------------------------------------

TEST_F(DesignControlsTest, SwitchSizeAndAccessibility) {
    DesignSwitch control(QStringLiteral("Enable smooth scrolling"));
    EXPECT_EQ(control.sizeHint(), QSize(54, 30));
    // The title is used as the accessible name and not as the button's text.
    EXPECT_TRUE(control.text().isEmpty());
    EXPECT_TRUE(control.focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::CheckBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Enable smooth scrolling"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("0"));
    EXPECT_FALSE(iface->state().checked);
    control.setChecked(true);
    // Read through the interface fetched before the change, so it has to report the live state.
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("1"));
    EXPECT_TRUE(iface->state().checked);
}

TEST_F(DesignControlsTest, SwitchKnobStandsOutAndTrackFollowsTheState) {
    for (DesignAppearance a : bothAppearances) {
        SCOPED_TRACE(nameOf(a));
        DesignSwitch control(QStringLiteral("Reverse mouse scroll direction"));
        control.resize(54, 30);
        setForcedAppearance(&control, a);
        const QColor paper = resolve(DesignTokens::paper(), a);

        const QImage off = renderOver(control, paper);
        const QColor offTrack = controlTrackColor(a, false);
        const QColor onTrack = controlAccentColor(a, false);
        EXPECT_TRUE(colorNear(off.pixelColor(15, 15), knobColorOn(offTrack, controlContrast))); // knob centre (3.5 + 11.5)
        // Off, the 23 px knob covers x 3.5 to 26.5, so column 42 shows bare track. On, it has
        // moved by 24 px to 27.5 to 50.5, and column 12 is the bare one.
        EXPECT_TRUE(colorNear(off.pixelColor(42, 15), offTrack));

        // Set from code: redrawn on, without an action.
        QSignalSpy clicks(&control, &DesignSwitch::clicked);
        control.setChecked(true);
        const QImage on = renderOver(control, paper);
        EXPECT_TRUE(colorNear(on.pixelColor(39, 15), knobColorOn(onTrack, controlContrast))); // knob centre (27.5 + 11.5)
        EXPECT_TRUE(colorNear(on.pixelColor(12, 15), onTrack));
        EXPECT_EQ(clicks.count(), 0);

        // Disabled draws the same.
        control.setEnabled(false);
        // Whole images are compared: unlike the primary button, a disabled switch is not faded.
        EXPECT_EQ(renderOver(control, paper), on);
    }
}

TEST_F(DesignControlsTest, SwitchClickTogglesThenSendsOneAction) {
    QWidget window;
    auto* control = new DesignSwitch(QStringLiteral("Enable smooth scrolling"), &window);
    control->resize(control->sizeHint());
    test::showActive(window);
    QSignalSpy clicks(control, &DesignSwitch::clicked);
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(27, 15));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_TRUE(control->isChecked());
    // The signal's argument is the new state, so the switch has toggled before clicked is sent.
    EXPECT_TRUE(clicks.at(0).at(0).toBool());
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(27, 15));
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_FALSE(control->isChecked());
}

// --- DesignSliderCell ----------------------------------------------------------

TEST_F(DesignControlsTest, SliderDrawsBarFillAndKnob) {
    for (DesignAppearance a : bothAppearances) {
        SCOPED_TRACE(nameOf(a));
        QSlider slider(Qt::Horizontal);
        DesignSliderCell::install(&slider);
        slider.setRange(0, 100);
        slider.setValue(50);
        slider.resize(200, 28);
        setForcedAppearance(&slider, a);
        const QColor paper = resolve(DesignTokens::paper(), a);
        const QImage image = renderOver(slider, paper);

        // At value 50 the knob covers x 90 to 110, so 40 lies on the filled side and 160 on the
        // empty one.
        EXPECT_TRUE(colorNear(image.pixelColor(40, 14), resolve(DesignTokens::text(), a)));    // filled part
        EXPECT_TRUE(colorNear(image.pixelColor(160, 14), controlTrackColor(a, false)));  // bar beyond it
        EXPECT_TRUE(colorNear(image.pixelColor(100, 14), controlAccentColor(a, false))); // knob centre
        // The bar's 6 px are centred on y 14, rows 11 to 16, so row 9 is paper. The knob's 20 px
        // cover rows 4 to 23, so row 5 at its centre column still shows it.
        EXPECT_TRUE(colorNear(image.pixelColor(40, 9), paper));                                // bar is 6 high
        EXPECT_TRUE(colorNear(image.pixelColor(100, 5), controlAccentColor(a, false)));  // knob is 20 across
    }
}

TEST_F(DesignControlsTest, SliderEndsAndEmptyRange) {
    struct Case {
        const char* name;
        int minimum, maximum, value;
        bool filledNearStart, filledNearEnd;
    };
    // With 5 to 5 the value is at both ends at once and its share of the range would be 0 / 0; it
    // has to come out as an empty bar.
    const Case cases[] = {
        {"at the minimum: track only", 0, 100, 0, false, false},
        {"at the maximum: filled throughout", 0, 100, 100, true, true},
        {"minimum equals maximum: nothing filled", 5, 5, 5, false, false},
    };
    const DesignAppearance a = DesignAppearance::light;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSlider slider(Qt::Horizontal);
        DesignSliderCell::install(&slider);
        slider.setRange(c.minimum, c.maximum);
        slider.setValue(c.value);
        slider.resize(200, 28);
        setForcedAppearance(&slider, a);
        const QImage image = renderOver(slider, resolve(DesignTokens::paper(), a));
        // Outside the knob (which sits inside the bar at either end).
        auto expected = [&](bool filled) { return filled ? resolve(DesignTokens::text(), a) : controlTrackColor(a, false); };
        // The knob covers x 4 to 24 at the minimum and 176 to 196 at the maximum, so it hides
        // neither 40 nor 160.
        EXPECT_TRUE(colorNear(image.pixelColor(40, 14), expected(c.filledNearStart)));
        EXPECT_TRUE(colorNear(image.pixelColor(160, 14), expected(c.filledNearEnd)));
    }
}

TEST_F(DesignControlsTest, SliderKnobTravelsInsideTheBar) {
    QSlider slider(Qt::Horizontal);
    DesignSliderCell::install(&slider);
    slider.setRange(0, 100);
    slider.resize(200, 28);
    // The style is asked with an option filled in by hand, so positions can be tried without
    // setting the slider's value or painting it.
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    auto knobAt = [&](int value) {
        option.sliderPosition = value;
        option.sliderValue = value;
        return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    };
    // 4 points stay clear at either end for the focus ring around the knob.
    EXPECT_EQ(knobAt(0), QRect(4, 4, 20, 20));
    // The knob travels 192 - 20 = 172 px: 4 + 172 × 50 / 100 = 90. At the maximum it starts at 176
    // and ends at 196, which leaves 4 px of the 200.
    EXPECT_EQ(knobAt(50), QRect(90, 4, 20, 20));
    EXPECT_EQ(knobAt(100), QRect(176, 4, 20, 20));
    EXPECT_EQ(slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider),
              QRect(4, 0, 192, 28));
}

TEST_F(DesignControlsTest, SliderKeysMoveToTheNextPointOfTheirGrid) {
    QWidget window;
    auto* slider = new QSlider(Qt::Horizontal, &window);
    DesignSliderCell::install(slider);
    slider->setRange(300, 3000);
    slider->setSingleStep(100);
    // 300 is no multiple of 500, so this tells where the page grid starts: page down from 1234
    // gives 1000, a multiple of 500, and not 800, the next point down if counted from the minimum.
    slider->setPageStep(500);
    slider->resize(200, 28);
    test::showActive(window);
    slider->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(slider->hasFocus());
    struct Case {
        const char* name;
        int from;
        Qt::Key key;
        int to;
    };
    const Case cases[] = {
        {"right from the grid", 1000, Qt::Key_Right, 1100},
        {"left from the grid", 1000, Qt::Key_Left, 900},
        {"right from off the grid", 1234, Qt::Key_Right, 1300},
        {"left from off the grid", 1234, Qt::Key_Left, 1200},
        {"page up", 1000, Qt::Key_PageUp, 1500},
        {"page down off the grid", 1234, Qt::Key_PageDown, 1000},
        {"not past the maximum", 2950, Qt::Key_Right, 3000},
        {"not below the minimum", 320, Qt::Key_Left, 300},
        {"home", 1234, Qt::Key_Home, 300},
        {"end", 1234, Qt::Key_End, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row, so a wrong result does not carry into the next.
        slider->setValue(c.from);
        QTest::keyClick(slider, c.key);
        EXPECT_EQ(slider->value(), c.to);
    }
}

TEST(DesignGeometrySteps, SteppedSliderValueFollowsTheGridFromTheMinimum) {
    // Arguments are value, step, direction, minimum and maximum. Moving up goes to the next
    // multiple of the step above the value, moving down to the next below, so 449 up gives 450 but
    // 450 down gives 400, and the result is kept within the range.
    EXPECT_EQ(steppedSliderValue(0, 50, 1, 0, 1000), 50);
    EXPECT_EQ(steppedSliderValue(449, 50, 1, 0, 1000), 450);
    EXPECT_EQ(steppedSliderValue(450, 50, -1, 0, 1000), 400);
    EXPECT_EQ(steppedSliderValue(451, 50, -1, 0, 1000), 450);
    EXPECT_EQ(steppedSliderValue(1000, 50, 1, 0, 1000), 1000);
    EXPECT_EQ(steppedSliderValue(0, 50, -1, 0, 1000), 0);
    // The grid is of whole steps, whatever the minimum.
    EXPECT_EQ(steppedSliderValue(305, 100, 1, 5, 1005), 400);
    // The multiple of 100 below 8 is 0, which lies under the minimum of 5, so the minimum is
    // returned. Just above, 305 goes up to 400, not to 405 as it would if counted from the
    // minimum.
    EXPECT_EQ(steppedSliderValue(8, 100, -1, 5, 1005), 5) << "not below the minimum";
    // A step of 0 has no multiples to move to, so the value comes back as it was.
    EXPECT_EQ(steppedSliderValue(7, 0, 1, 0, 10), 7) << "no step: unchanged";
}

} // namespace
} // namespace rovelin
