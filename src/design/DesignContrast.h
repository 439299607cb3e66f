#pragma once

// Contrast of the controls' parts against what they sit on: WCAG's relative
// luminance and contrast ratio, and the colours of the parts that carry a
// control's state (a switch's track and knob, a slider's bar and knob),
// chosen to reach 3:1 against the card in light and dark, and 4.5:1 when the
// desktop asks for more contrast.

#include "DesignTokens.h"

#include <QColor>

namespace rovelin {

// WCAG 2 relative luminance of an opaque colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& color);
// (L1 + 0.05) / (L2 + 0.05) with L1 the lighter: 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// What a control's parts need against their ground.
inline constexpr double controlContrast = 3.0;
inline constexpr double controlContrastIncreased = 4.5;

// An off switch's track and a slider's empty bar.
QColor controlTrackColor(DesignAppearance appearance, bool increaseContrast);
// An on switch's track and a slider's knob: the accent, deep enough to stand
// out from the card and from a knob on it.
QColor controlAccentColor(DesignAppearance appearance, bool increaseContrast);
// The knob on a track: white where it reaches `needed`, else the dark ink
// (whichever stands out more).
QColor knobColorOn(const QColor& track, double needed);

} // namespace rovelin
