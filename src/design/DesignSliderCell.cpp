/*
 * Replaces the look and geometry of a horizontal QSlider while leaving its input handling to Qt.
 * Painting and QSlider's own hit testing both ask subControlRect for the groove and knob, so what
 * is drawn and what can be grabbed stay in step. drawComplexControl then hands those rectangles to
 * the two static drawing steps and adds the focus ring last. Vertical sliders and other complex
 * controls go to the proxied base style. Keyboard steps are corrected separately, through a signal
 * connected in install.
 */
#include "DesignSliderCell.h"

#include "DesignContrast.h"

#include "DesignAppearance.h"
#include "DesignGeometry.h"
#include "DesignPaint.h"

#include <QPainter>
#include <QSlider>
#include <QStyleOptionSlider>

#include <algorithm>

namespace rovelin {

namespace {

// Returns the slider option only when this style should handle it, otherwise null, which callers
// take as the cue to defer to QProxyStyle. The cast checks the option's type and gives null for a
// null or different option.
const QStyleOptionSlider* horizontalSlider(QStyle::ComplexControl control, const QStyleOptionComplex* option) {
    if (control != QStyle::CC_Slider) {
        return nullptr;
    }
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    return slider != nullptr && slider->orientation == Qt::Horizontal ? slider : nullptr;
}

constexpr int knobLength = static_cast<int>(sliderKnobDiameter);

} // namespace

DesignSliderCell::DesignSliderCell() = default;

DesignSliderCell* DesignSliderCell::install(QSlider* slider) {
    auto* cell = new DesignSliderCell;
    // QWidget::setStyle takes no ownership, so this parent is what deletes the cell together with
    // the slider.
    cell->setParent(slider);
    slider->setStyle(cell);
    slider->setFocusPolicy(Qt::StrongFocus);
    // Arrow and page keys land on the grid of their step, so a value dragged
    // off it still moves by whole label digits.
    QObject::connect(slider, &QAbstractSlider::actionTriggered, cell, [slider](int action) {
        int step = 0;
        int direction = 0;
        // Only the four step actions are adjusted. Drags and jumps to either end return early and
        // keep the position Qt worked out.
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            step = slider->singleStep();
            direction = 1;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            step = slider->singleStep();
            direction = -1;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            step = slider->pageStep();
            direction = 1;
            break;
        case QAbstractSlider::SliderPageStepSub:
            step = slider->pageStep();
            direction = -1;
            break;
        default:
            return;
        }
        // Qt emits actionTriggered after moving sliderPosition but before copying it to value. So
        // value() is still the old value here, and the position set now is the one that becomes
        // the new value. With value 1234 and a step of 100, up gives 1300 and down gives 1200,
        // where Qt's plain step would give 1334 or 1134.
        slider->setSliderPosition(
            steppedSliderValue(slider->value(), step, direction, slider->minimum(), slider->maximum()));
    });
    return cell;
}

void DesignSliderCell::drawBar(QPainter& painter, const QRectF& barRect, double fraction, DesignAppearance appearance) {
    // The empty bar reaches 3:1 on the card, as a switch's track does.
    fillRoundedRect(painter, sliderBar(barRect), controlTrackColor(appearance, increaseContrast()));
    // Drawn second, over the left part of the empty bar. At the minimum the fraction is 0, the
    // width is 0 and fillRoundedRect skips it.
    fillRoundedRect(painter, sliderFill(barRect, fraction), DesignTokens::text().resolve(appearance));
}

// Only the centre of knobRect matters for the result, because sliderKnob places its own 20-point
// circle there.
void DesignSliderCell::drawKnob(QPainter& painter, const QRectF& knobRect, DesignAppearance appearance) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(controlAccentColor(appearance, increaseContrast()));
    painter.drawEllipse(sliderKnob(knobRect));
    painter.restore();
}

void DesignSliderCell::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const {
    const QStyleOptionSlider* slider = horizontalSlider(control, option);
    if (slider == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const DesignAppearance appearance = effectiveAppearance(widget);
    const QRect bar = subControlRect(control, option, SC_SliderGroove, widget);
    const QRect knob = subControlRect(control, option, SC_SliderHandle, widget);
    // The knob follows sliderPosition while dragging; the fill follows the knob.
    const double fraction = sliderFraction(slider->sliderPosition, slider->minimum, slider->maximum);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The fill's end stays hidden under the knob, which is why the knob is drawn after the bar.
    // With the minimum at the left, a 200-point slider has a 192-point bar; at fraction 0.25 the
    // fill ends 48 points along it and the knob covers 43 to 63.
    drawBar(*painter, bar, fraction, appearance);
    drawKnob(*painter, knob, appearance);
    // A style may be asked to paint without a widget, and then there is no focus to look up. The
    // ring comes last so that it lies on top of the knob.
    if (widget != nullptr && showsFocusRing(*widget)) drawFocusRing(*painter, sliderFocusMask(knob), appearance);
    painter->restore();
}

QRect DesignSliderCell::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                       const QWidget* widget) const {
    const QStyleOptionSlider* slider = horizontalSlider(control, option);
    if (slider == nullptr) {
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    // Rounded to whole pixels once, so that groove and knob are placed from the same integers.
    const QRect bounds = sliderTrackRect(slider->rect).toRect();
    switch (subControl) {
    case SC_SliderGroove:
        // The full height of the track area, not the 6 points of the visible bar; sliderBar
        // centres the thin bar inside it.
        return bounds;
    case SC_SliderHandle: {
        // QSlider maps pointer positions back to values over this same travel.
        const int travel = std::max(bounds.width() - knobLength, 0);
        // For a 200-point slider over 0 to 100, the bounds start at 4 and are 192 wide, so the
        // travel is 172. Position 50 gives offset 86 and a knob from 90 to 110, centred on the
        // slider. A slider narrower than the knob has travel 0, which pins the knob to the left
        // end.
        const int offset = sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition, travel,
                                                   slider->upsideDown);
        return {bounds.x() + offset, bounds.y() + (bounds.height() - knobLength) / 2, knobLength, knobLength};
    }
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

int DesignSliderCell::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // Only an option known to be a vertical slider is turned away. With no option, or one of
    // another type, the slider metrics below still answer with the knob's size.
    if (slider != nullptr && slider->orientation != Qt::Horizontal) {
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    switch (metric) {
    case PM_SliderLength:
    case PM_SliderThickness:
    case PM_SliderControlThickness:
        return knobLength;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace rovelin
