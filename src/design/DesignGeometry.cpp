/*
 * Works out the shapes, sizes and token choices of the controls as plain functions of their
 * arguments, without a widget or a painter and without shared state. Most shapes pass through
 * roundedRect(), which limits the radius, so callers may ask for more than fits. Drawing code such
 * as DesignButton supplies a size and flags and paints what comes back.
 */
#include "DesignGeometry.h"

#include <algorithm>

namespace rovelin {

RoundedRect roundedRect(const QRectF& rect, double radius) {
    // Half the shorter side is the largest radius that fits. The inner max() covers rectangles
    // inset to a negative size, where clamp() would get an upper bound below its lower one.
    const double limit = std::min(rect.width(), rect.height()) * 0.5;
    return {rect, std::clamp(radius, 0.0, std::max(limit, 0.0))};
}

DesignAppearance appearanceForPalette(const QColor& window, const QColor& windowText) {
    // Light text on a darker window means dark; equal lightness counts as light.
    return windowText.lightness() > window.lightness() ? DesignAppearance::dark : DesignAppearance::light;
}

RoundedRect focusRingStroke(const RoundedRect& mask) {
    // A stroke straddles its path, so half the width inwards keeps the ring inside the mask. The
    // radius shrinks by the same amount to keep the corners concentric.
    const double half = focusRingWidth * 0.5;
    return roundedRect(mask.rect.adjusted(half, half, -half, -half), mask.radius - half);
}

RoundedRect focusRingGapStroke(const RoundedRect& mask) {
    const double inset = focusRingWidth + focusRingGapWidth * 0.5;
    return roundedRect(mask.rect.adjusted(inset, inset, -inset, -inset), mask.radius - inset);
}

RoundedRect surfaceShape(const QSizeF& size, double radius) {
    return roundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), radius);
}

DesignToken surfaceOutlineToken(bool increaseContrast) {
    return increaseContrast ? DesignToken::textMuted : DesignToken::line;
}

bool buttonIsFilled(const DesignButtonState& state) {
    return state.primary || (state.selected && !state.raisedSelection);
}

DesignButtonLook buttonLook(const DesignButtonState& state) {
    const bool filled = buttonIsFilled(state);
    DesignButtonLook look;
    // A borderless button that is not selected leaves background and outline unset, and the
    // painter then skips both.
    if (!state.borderless || state.selected) {
        if (filled) {
            look.background = state.hovered ? DesignToken::primaryHover : DesignToken::primary;
        } else {
            look.background = state.hovered ? DesignToken::accentWash : DesignToken::surfaceRaised;
            // A raised selection lies on the tinted track, which `line` barely
            // differs from in dark (1.16:1); `textMuted` keeps it above 3:1.
            look.outline = (state.selected && state.raisedSelection) || state.increaseContrast ? DesignToken::textMuted
                                                                                               : DesignToken::line;
        }
        // Disabled wins over pressed. The alpha is for the background; outline and title stay
        // opaque.
        look.backgroundAlpha = !state.enabled ? 0.4 : (state.pressed ? 0.78 : 1.0);
    }
    if (!state.enabled) {
        look.title = DesignToken::textMuted;
    } else {
        look.title = filled ? DesignToken::onPrimary : DesignToken::text;
    }
    return look;
}

QSizeF buttonSizeHint(double titleWidth) {
    // With a padding of 30 and a minimum of 80, a 40-point title gives 80 and a 100-point one 130.
    return {std::max(titleWidth + buttonTitlePadding, buttonMinimumWidth), buttonHeight};
}

RoundedRect buttonShape(const QSizeF& size) {
    // Half the full height is more than the inset shape can take, so it is clamped to a capsule:
    // 80 x 38 gives 78 x 36 with radius 18.
    return roundedRect(QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1), size.height() * 0.5);
}

QRectF buttonTitleRect(const QSizeF& size, double titleHeight) {
    return {5.0, (size.height() - titleHeight) * 0.5, size.width() - 10.0, titleHeight + 1.0};
}

RoundedRect switchTrack(const QSizeF& size) {
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    return roundedRect(r, r.height() * 0.5);
}

DesignToken switchTrackToken(bool on) {
    return on ? DesignToken::accent : DesignToken::track;
}

QRectF switchKnob(const QSizeF& size, bool on) {
    const QRectF r = switchTrack(size).rect;
    const double d = r.height() - 5.0;
    const double x = on ? r.right() - d - 2.5 : r.left() + 2.5;
    return {x, r.center().y() - d * 0.5, d, d};
}

RoundedRect switchFocusMask(const QSizeF& size) {
    return roundedRect(QRectF(QPointF(0, 0), size), 15.0);
}

double sliderFraction(double value, double minimum, double maximum) {
    // The floor avoids dividing by zero: with minimum, maximum and value all 5 the result is 0.
    // Values outside the range are not clamped.
    return (value - minimum) / std::max(maximum - minimum, 0.001);
}

RoundedRect sliderBar(const QRectF& barRect) {
    return roundedRect(
        QRectF(barRect.left(), barRect.center().y() - sliderBarHeight * 0.5, barRect.width(), sliderBarHeight),
        sliderBarRadius);
}

RoundedRect sliderFill(const QRectF& barRect, double fraction) {
    const QRectF bar = sliderBar(barRect).rect;
    // A short fill gets a smaller radius from roundedRect(), down to 0 at fraction 0.
    return roundedRect(QRectF(bar.left(), bar.top(), bar.width() * fraction, bar.height()), sliderBarRadius);
}

QRectF sliderTrackRect(const QRectF& bounds) {
    return bounds.adjusted(sliderEndInset, 0, -sliderEndInset, 0);
}

RoundedRect sliderFocusMask(const QRectF& knobRect) {
    const double r = sliderFocusDiameter * 0.5;
    return roundedRect(QRectF(knobRect.center().x() - r, knobRect.center().y() - r, sliderFocusDiameter,
                              sliderFocusDiameter),
                       r);
}

// Moves to the next grid point in the given direction, counted from 0 and not from the minimum.
// With step 100, 250 goes up to 300 or down to 200, and 200 goes down to 100. The sums use long
// long, so they cannot overflow near the limits of int.
int steppedSliderValue(int value, int step, int direction, int minimum, int maximum) {
    const long long low = minimum;
    const long long high = std::max(minimum, maximum);
    if (step <= 0 || direction == 0) return static_cast<int>(std::clamp(static_cast<long long>(value), low, high));
    // Grid points are whole multiples of the step; floor division for negatives.
    const long long v = value;
    // Rounds towards minus infinity, where plain division would round towards 0: -250 with step
    // 100 gives -3, so up leads to -200 and down to -300.
    const long long below = v >= 0 ? v / step : -((-v + step - 1) / step);
    long long target = 0;
    if (direction > 0) {
        target = (below + 1) * step;
    } else {
        target = (below * step == v ? below - 1 : below) * step;
    }
    return static_cast<int>(std::clamp(target, low, high));
}

QRectF sliderKnob(const QRectF& knobRect) {
    const double r = sliderKnobDiameter * 0.5;
    return {knobRect.center().x() - r, knobRect.center().y() - r, sliderKnobDiameter, sliderKnobDiameter};
}

std::vector<QRectF> presetSegmentRects(const QSizeF& size, std::size_t count) {
    std::vector<QRectF> rects;
    // Also keeps the division below from meeting a zero count.
    if (count == 0) {
        return rects;
    }
    const QRectF row = QRectF(QPointF(0, 0), size).adjusted(presetInset, presetInset, -presetInset, -presetInset);
    const double width = row.width() / static_cast<double>(count);
    rects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        rects.emplace_back(row.left() + width * static_cast<double>(i), row.top(), width, row.height());
    }
    return rects;
}

// Segments share the row equally, so each must be as wide as the widest one.
QSizeF presetNaturalSize(std::size_t count, const QSizeF& widestSegment) {
    if (count == 0) {
        return {2 * presetInset, 2 * presetInset};
    }
    return {2 * presetInset + static_cast<double>(count) * widestSegment.width(),
            2 * presetInset + widestSegment.height()};
}

} // namespace rovelin
