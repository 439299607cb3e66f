#include "DesignContrast.h"

#include <algorithm>
#include <cmath>

namespace rovelin {

namespace {
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
} // namespace

double relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The token `track` is 1.3:1 on the light card and 1.9:1 on the dark one:
// fine behind other things, too faint for a part that says a state.
QColor controlTrackColor(DesignAppearance appearance, bool increaseContrast) {
    if (appearance == DesignAppearance::dark) return QColor(increaseContrast ? "#A3A79C" : "#80847A");
    return QColor(increaseContrast ? "#5E625A" : "#80847C");
}

// The light accent (#FF7868) is 2.5:1 on the card and under a white knob.
QColor controlAccentColor(DesignAppearance appearance, bool increaseContrast) {
    if (appearance == DesignAppearance::dark) return QColor(increaseContrast ? "#FFB4A9" : "#FF9384");
    return QColor(increaseContrast ? "#B33A2D" : "#D9503F");
}

QColor knobColorOn(const QColor& track, double needed) {
    // White where it stands out enough, as switches usually are; else the ink.
    const QColor white(Qt::white);
    const QColor ink = DesignTokens::text().resolve(DesignAppearance::light);
    return contrastRatio(white, track) >= needed || contrastRatio(white, track) >= contrastRatio(ink, track) ? white : ink;
}

} // namespace rovelin
