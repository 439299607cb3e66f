/*
 * Checks the pure geometry and look functions of the design against worked numbers: sizes and
 * flags go in, and rectangles, radii and colour tokens come out, so no widget is created here.
 * Larger behaviours run from tables of named cases, where SCOPED_TRACE puts the name of the row
 * into a failure message. Results of one function are sometimes fed to another, as when a button's
 * shape becomes the mask of its focus ring, so a changed inset can fail several tests at once.
 */
#include "DesignGeometry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace rovelin {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RoundedRect and outside the unnamed one below. A failed EXPECT_EQ then prints the rectangle and
// radius in readable form.
void PrintTo(const RoundedRect& r, std::ostream* os) {
    *os << "(" << r.rect.x() << ", " << r.rect.y() << ", " << r.rect.width() << " x " << r.rect.height() << ", radius "
        << r.radius << ")";
}

namespace {

using T = DesignToken;

// The radius ends up between zero and half the shorter side, while the rectangle comes back
// unchanged. In a 10 x 40 rectangle a radius of 22 becomes 10 / 2 = 5, and a width of 0 forces the
// radius to 0 whatever was asked.
TEST(DesignGeometry, RoundedRectClampsTheRadiusToHalfTheShorterSide) {
    struct Case {
        const char* name;
        QRectF rect;
        double radius;
        double expected;
    };
    const Case cases[] = {
        {"small radius kept", {0, 0, 100, 40}, 3, 3}, {"capsule from a large radius", {0, 0, 100, 40}, 50, 20},
        {"tall rectangle", {0, 0, 10, 40}, 22, 5},    {"negative radius is square", {0, 0, 10, 10}, -1, 0},
        {"empty rectangle", {0, 0, 0, 6}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roundedRect(c.rect, c.radius), (RoundedRect{c.rect, c.expected}));
    }
}

// The choice rests on how window and text compare, with dark needing text lighter than its window.
// Equal greys are the tie, and a tie gives light.
TEST(DesignGeometry, AppearanceFromThePalette) {
    struct Case {
        const char* name;
        QColor window;
        QColor windowText;
        DesignAppearance expected;
    };
    const Case cases[] = {
        {"light desktop", QColor(0xEF, 0xEF, 0xEF), Qt::black, DesignAppearance::light},
        {"dark desktop", QColor(0x2B, 0x2B, 0x2B), Qt::white, DesignAppearance::dark},
        {"grey on grey of equal lightness", Qt::gray, Qt::gray, DesignAppearance::light},
        {"tokens' own dark pair", QColor(0x20, 0x22, 0x1F), QColor(0xF7, 0xF5, 0xF0), DesignAppearance::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appearanceForPalette(c.window, c.windowText), c.expected);
    }
}

TEST(DesignGeometry, SurfaceShape) {
    // 100 x 44 with the default radius: inset by half a point, ends clamped to
    // full half-circles (half of 43).
    EXPECT_EQ(surfaceShape({100, 44}, surfaceDefaultRadius), (RoundedRect{{0.5, 0.5, 99, 43}, 21.5}));
    EXPECT_EQ(surfaceShape({560, 660}, 0), (RoundedRect{{0.5, 0.5, 559, 659}, 0}));
    EXPECT_EQ(surfaceOutlineToken(false), T::line);
    EXPECT_EQ(surfaceOutlineToken(true), T::textMuted);
}

// The rows pin down which flag wins when several are set. Disabled beats pressed, so the opacity
// is 0.4 and not 0.78. Borderless drops fill and outline but keeps the title colour, and its
// opacity stays 1.0 even when pressed or disabled. Selected brings the fill back on a borderless
// button, and raisedSelection matters only for a selected button that is not primary.
TEST(DesignGeometry, ButtonLooks) {
    struct Case {
        const char* name;
        DesignButtonState state;
        DesignButtonLook look;
    };
    // state: primary, selected, borderless, raisedSelection, hovered, enabled, pressed
    const Case cases[] = {
        {"ordinary", {false, false, false, false, false, true, false}, {T::surfaceRaised, 1.0, T::line, T::text}},
        {"ordinary hovered", {false, false, false, false, true, true, false}, {T::accentWash, 1.0, T::line, T::text}},
        {"ordinary pressed",
         {false, false, false, false, false, true, true},
         {T::surfaceRaised, 0.78, T::line, T::text}},
        {"ordinary disabled",
         {false, false, false, false, false, false, false},
         {T::surfaceRaised, 0.4, T::line, T::textMuted}},
        {"primary", {true, false, false, false, false, true, false}, {T::primary, 1.0, std::nullopt, T::onPrimary}},
        {"primary hovered and pressed",
         {true, false, false, false, true, true, true},
         {T::primaryHover, 0.78, std::nullopt, T::onPrimary}},
        {"primary disabled",
         {true, false, false, false, false, false, false},
         {T::primary, 0.4, std::nullopt, T::textMuted}},
        {"disabled and pressed shows the disabled opacity",
         {true, false, false, false, false, false, true},
         {T::primary, 0.4, std::nullopt, T::textMuted}},
        {"borderless", {false, false, true, false, false, true, false}, {std::nullopt, 1.0, std::nullopt, T::text}},
        {"borderless hovered and pressed",
         {false, false, true, false, true, true, true},
         {std::nullopt, 1.0, std::nullopt, T::text}},
        {"borderless primary",
         {true, false, true, false, false, true, false},
         {std::nullopt, 1.0, std::nullopt, T::onPrimary}},
        {"borderless disabled",
         {false, false, true, false, false, false, false},
         {std::nullopt, 1.0, std::nullopt, T::textMuted}},
        {"selected", {false, true, true, false, false, true, false}, {T::primary, 1.0, std::nullopt, T::onPrimary}},
        {"selected hovered",
         {false, true, true, false, true, true, false},
         {T::primaryHover, 1.0, std::nullopt, T::onPrimary}},
        {"selected raised",
         {false, true, true, true, false, true, false},
         {T::surfaceRaised, 1.0, T::textMuted, T::text}},
        {"selected raised hovered",
         {false, true, true, true, true, true, false},
         {T::accentWash, 1.0, T::textMuted, T::text}},
        {"selected raised but primary is filled",
         {true, true, false, true, false, true, false},
         {T::primary, 1.0, std::nullopt, T::onPrimary}},
        {"raised selection without selection is ordinary",
         {false, false, false, true, false, true, false},
         {T::surfaceRaised, 1.0, T::line, T::text}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesignButtonLook look = buttonLook(c.state);
        // The parts are compared one by one so that a failure names the part that differs, and so
        // that the opacity gets a floating-point comparison.
        EXPECT_EQ(look.background, c.look.background);
        EXPECT_DOUBLE_EQ(look.backgroundAlpha, c.look.backgroundAlpha);
        EXPECT_EQ(look.outline, c.look.outline);
        EXPECT_EQ(look.title, c.look.title);
    }
}

TEST(DesignGeometry, HighContrastStrengthensAButtonsOutline) {
    // A default state counts as an ordinary enabled button, and the same object is changed step by
    // step, so increaseContrast is still set when primary is added.
    DesignButtonState state;
    EXPECT_EQ(buttonLook(state).outline, DesignToken::line);
    state.increaseContrast = true;
    EXPECT_EQ(buttonLook(state).outline, DesignToken::textMuted);
    // Filled buttons have no outline either way.
    state.primary = true;
    EXPECT_EQ(buttonLook(state).outline, std::nullopt);
}

// The width hint is the title width plus 30, but at least 80: 50 lands exactly on the minimum, and
// 62.5 gives 92.5 because fractions are kept. The shape is inset by 1 on each side, and its radius
// is half the remaining height, 36 / 2 = 18.
TEST(DesignGeometry, ButtonSizeShapeAndTitle) {
    EXPECT_EQ(buttonSizeHint(0), QSizeF(80, 38));
    EXPECT_EQ(buttonSizeHint(50), QSizeF(80, 38));
    EXPECT_EQ(buttonSizeHint(62), QSizeF(92, 38));
    EXPECT_EQ(buttonSizeHint(62.5), QSizeF(92.5, 38));
    EXPECT_EQ(buttonShape({100, 38}), (RoundedRect{{1, 1, 98, 36}, 18}));
    EXPECT_EQ(buttonShape({100, 44}), (RoundedRect{{1, 1, 98, 42}, 21}));
    // The top is (38 - 17) / 2 = 10.5, which centres a text height of 17, while the rectangle
    // itself is one point taller than the text.
    EXPECT_EQ(buttonTitleRect({100, 38}, 17), QRectF(5, 10.5, 90, 18));
}

// The ring is the mask moved inwards by 1, and the gap stroke is the mask moved inwards by 2.5.
// The radius shrinks by the same amount, 15 to 14 and 15 to 12.5, which keeps the curves
// concentric.
TEST(DesignGeometry, FocusRingLiesInsideTheMaskOutline) {
    EXPECT_EQ(focusRingStroke(switchFocusMask({54, 30})), (RoundedRect{{1, 1, 52, 28}, 14}));
    EXPECT_EQ(focusRingStroke(buttonShape({100, 38})), (RoundedRect{{2, 2, 96, 34}, 17}));
    EXPECT_EQ(focusRingGapStroke(switchFocusMask({54, 30})), (RoundedRect{{2.5, 2.5, 49, 25}, 12.5}));
}

// The knob is 23 across in a height of 30, which leaves (30 - 23) / 2 = 3.5 above and below. The
// same margin holds at the ends, so the on position starts at 54 - 23 - 3.5 = 27.5.
TEST(DesignGeometry, Switch) {
    EXPECT_EQ(switchTrack(switchSize), (RoundedRect{{1, 1, 52, 28}, 14}));
    struct Case {
        const char* name;
        bool on;
        QRectF knob;
        DesignToken track;
    };
    const Case cases[] = {
        {"off", false, {3.5, 3.5, 23, 23}, T::track},
        {"on", true, {27.5, 3.5, 23, 23}, T::accent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(switchKnob(switchSize, c.on), c.knob);
        EXPECT_EQ(switchTrackToken(c.on), c.track);
    }
    EXPECT_EQ(switchFocusMask(switchSize), (RoundedRect{{0, 0, 54, 30}, 15}));
}

TEST(DesignGeometry, SliderFraction) {
    struct Case {
        const char* name;
        double value, minimum, maximum, fraction;
    };
    const Case cases[] = {
        {"at the minimum", 0, 0, 1, 0},
        {"at the maximum", 1, 0, 1, 1},
        {"halfway in speed units", 1.65, 0.3, 3.0, 0.5},
        {"minimum equals maximum", 2, 2, 2, 0},
        {"range below the guard divides by 0.001", 2.0005, 2, 2.0001, 0.5},
        {"above the maximum is not clamped", 1.5, 0, 1, 1.5},
        {"below the minimum is not clamped", -0.5, 0, 1, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(sliderFraction(c.value, c.minimum, c.maximum), c.fraction, 1e-9);
    }
}

// The bar is 6 high and centred, (28 - 6) / 2 = 11 from the top, and the fill is the bar's width
// times the fraction.
TEST(DesignGeometry, SliderBarFillAndKnob) {
    const QRectF bar(10, 0, 200, 28);
    EXPECT_EQ(sliderBar(bar), (RoundedRect{{10, 11, 200, 6}, 3}));
    EXPECT_EQ(sliderFill(bar, 0.5), (RoundedRect{{10, 11, 100, 6}, 3}));
    EXPECT_EQ(sliderFill(bar, 1.0), (RoundedRect{{10, 11, 200, 6}, 3}));
    // At fraction 0 just the width is pinned, since an empty fill paints nothing whatever its
    // radius.
    EXPECT_EQ(sliderFill(bar, 0.0).rect.width(), 0.0);
    EXPECT_EQ(sliderKnob(QRectF(40, 4, 20, 20)), QRectF(40, 4, 20, 20));
    // The knob stays 20 x 20 around the centre of the given handle: a handle 4 wide at 40 has its
    // centre at 42, so the knob starts at 32.
    EXPECT_EQ(sliderKnob(QRectF(40, 0, 4, 28)), QRectF(32, 4, 20, 20));
}

TEST(DesignGeometry, PresetSegmentsAreEqualAndInset) {
    const auto rects = presetSegmentRects({306, 44}, 3);
    // A fatal check, because the lines below index into the result.
    ASSERT_EQ(rects.size(), 3u);
    // An inset of 3 on each side leaves 306 - 6 = 300, or 100 for each of three segments, which
    // touch without gaps.
    EXPECT_EQ(rects[0], QRectF(3, 3, 100, 38));
    EXPECT_EQ(rects[1], QRectF(103, 3, 100, 38));
    EXPECT_EQ(rects[2], QRectF(203, 3, 100, 38));
    EXPECT_TRUE(presetSegmentRects({306, 44}, 0).empty());
    EXPECT_EQ(presetSegmentRects({100, 40}, 1).front(), QRectF(3, 3, 94, 34));

    // The reverse sum: 3 x 120 + 6 = 366 wide and 38 + 6 = 44 high. With no segments just the
    // inset remains.
    EXPECT_EQ(presetNaturalSize(3, {120, 38}), QSizeF(366, 44));
    EXPECT_EQ(presetNaturalSize(0, {}), QSizeF(6, 6));
}

} // namespace
} // namespace rovelin
