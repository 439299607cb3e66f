#pragma once

// DesignSliderCell: the look of the window's sliders, installed on a plain
// horizontal QSlider as its style. It draws a thin rounded bar (6 high,
// radius 3, `track`), its filled part (`text`, bar width x the fraction of
// the value between minimum and maximum, unclamped, with a 0.001 floor on
// the range) and a 20-point round `accent` knob with no outline or shadow.
// Everything else - knob position, hit testing, dragging, keys, the signals
// - is QSlider's.
//
//     auto* speed = new QSlider(Qt::Horizontal);
//     DesignSliderCell::install(speed);
//
// The bar spans the slider's width less 4 points at either end, room for the
// keyboard-focus ring around the knob; the knob travels inside the bar, so at
// either end the knob's edge meets the bar's end. The slider takes the focus
// by Tab and click; arrow and page keys move to the next point of the grid of
// singleStep / pageStep (the owner picks steps that change its value label).
// Vertical sliders are left to the base style.

#include "DesignTokens.h"

#include <QProxyStyle>

class QSlider;

namespace rovelin {

class DesignSliderCell : public QProxyStyle {
    Q_OBJECT

public:
    DesignSliderCell();

    // Gives the slider a new cell, owned by the slider, and returns it.
    static DesignSliderCell* install(QSlider* slider);

    // The two drawing steps, given the bar rectangle and the knob rectangle
    // that the slider's geometry yields.
    static void drawBar(QPainter& painter, const QRectF& barRect, double fraction, DesignAppearance appearance);
    static void drawKnob(QPainter& painter, const QRectF& knobRect, DesignAppearance appearance);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace rovelin
