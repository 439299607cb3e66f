#pragma once

// The shapes, rectangles and colours of the design controls as small pure
// functions: the paint code draws what these return and the tests check them.
// All lengths are in points (Qt logical pixels), with the origin at the top
// left of the control.

#include "DesignTokens.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <optional>
#include <vector>

namespace rovelin {

// A rounded rectangle whose corner radius has been clamped to half its
// shorter side, so a large radius gives full half-circle ends (a capsule).
struct RoundedRect {
    QRectF rect;
    double radius = 0.0;
    friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};
RoundedRect roundedRect(const QRectF& rect, double radius);

// The desktop is dark when its window text is lighter than its window.
DesignAppearance appearanceForPalette(const QColor& window, const QColor& windowText);

// --- Focus ring --------------------------------------------------------------
// Qt draws no focus ring of its own for custom controls, and a widget cannot
// paint outside its bounds, so the ring is a stroke lying just inside the
// outline of the control's focus mask, with a 1-point `paper` line inside it
// that sets it off from an `accent` or `primary` control under it.
inline constexpr double focusRingWidth = 2.0;
inline constexpr double focusRingGapWidth = 1.0;
inline constexpr DesignToken focusRingToken = DesignToken::accent;
inline constexpr DesignToken focusRingGapToken = DesignToken::paper;
RoundedRect focusRingStroke(const RoundedRect& mask);
RoundedRect focusRingGapStroke(const RoundedRect& mask);

// --- DesignSurface -----------------------------------------------------------
inline constexpr double surfaceDefaultRadius = 22.0;
inline constexpr double surfaceOutlineWidth = 1.0;
// Bounds inset by 0.5 on every side, filled and outlined.
RoundedRect surfaceShape(const QSizeF& size, double radius);
DesignToken surfaceOutlineToken(bool increaseContrast);

// --- DesignButton ------------------------------------------------------------
inline constexpr double buttonHeight = 38.0;
inline constexpr double buttonMinimumWidth = 80.0;
inline constexpr double buttonTitlePadding = 30.0; // both sides together
inline constexpr int buttonFontSize = 14;

struct DesignButtonState {
    bool primary = false;
    bool selected = false;
    bool borderless = false;
    bool raisedSelection = false;
    bool hovered = false;
    bool enabled = true;
    bool pressed = false;
    // The desktop asks for more contrast: the outline is drawn in `textMuted`.
    bool increaseContrast = false;
};

struct DesignButtonLook {
    std::optional<DesignToken> background; // none: no background
    double backgroundAlpha = 1.0;
    std::optional<DesignToken> outline; // 1 point, full opacity
    DesignToken title = DesignToken::text;
    friend bool operator==(const DesignButtonLook&, const DesignButtonLook&) = default;
};

// Filled: primary, or selected without raised selection.
bool buttonIsFilled(const DesignButtonState& state);
DesignButtonLook buttonLook(const DesignButtonState& state);
// max(title width + 30, 80) x 38.
QSizeF buttonSizeHint(double titleWidth);
// Bounds inset by 1, radius half the uninset height: a capsule. Also the
// button's focus mask.
RoundedRect buttonShape(const QSizeF& size);
// x 5, width W - 10, vertically centred, height title height + 1.
QRectF buttonTitleRect(const QSizeF& size, double titleHeight);

// --- DesignSwitch ------------------------------------------------------------
inline constexpr QSizeF switchSize{54.0, 30.0};
// Bounds inset by 1, capsule.
RoundedRect switchTrack(const QSizeF& size);
DesignToken switchTrackToken(bool on);
// Diameter track height - 5, 2.5 from the track's end, vertically centred.
QRectF switchKnob(const QSizeF& size, bool on);
// The whole bounds, radius 15.
RoundedRect switchFocusMask(const QSizeF& size);

// --- DesignSliderCell --------------------------------------------------------
inline constexpr double sliderBarHeight = 6.0;
inline constexpr double sliderBarRadius = 3.0;
inline constexpr double sliderKnobDiameter = 20.0;
// (value - minimum) / max(maximum - minimum, 0.001), not clamped.
double sliderFraction(double value, double minimum, double maximum);
// 6 high, vertically centred on the bar rectangle, full width.
RoundedRect sliderBar(const QRectF& barRect);
// The bar's origin and height, width bar width x fraction.
RoundedRect sliderFill(const QRectF& barRect, double fraction);
// A 20-point circle centred on the knob rectangle.
QRectF sliderKnob(const QRectF& knobRect);
// The keyboard-focus ring circles the knob: a 28-point circle on the knob's
// centre. The bar and the knob's travel keep 4 points clear at either end so
// that the ring stays inside the slider (a widget cannot paint outside).
inline constexpr double sliderFocusDiameter = 28.0;
inline constexpr double sliderEndInset = (sliderFocusDiameter - sliderKnobDiameter) * 0.5;
QRectF sliderTrackRect(const QRectF& bounds);
RoundedRect sliderFocusMask(const QRectF& knobRect);

// Keyboard steps of a slider over a grid: one step up or down goes to the
// next grid point in that direction, so a value dragged off the grid lands
// back on it ("1.234" up by 0.1 gives 1.3, down gives 1.2). The grid is of
// whole multiples of the step, whatever the minimum; the result stays within
// minimum and maximum. All in the slider's integer units.
int steppedSliderValue(int value, int step, int direction, int minimum, int maximum);

// --- PresetControl -----------------------------------------------------------
inline constexpr double presetInset = 3.0;
inline constexpr double presetTrackRadius = 21.0;
inline constexpr double presetTrackAlpha = 0.4;
inline constexpr int presetFontSize = 15;
// Equal widths side by side, 3 inside the control on every side.
std::vector<QRectF> presetSegmentRects(const QSizeF& size, std::size_t count);
// 6 + count x widest segment wide; 6 + tallest segment high (6 with none).
QSizeF presetNaturalSize(std::size_t count, const QSizeF& widestSegment);

} // namespace rovelin
