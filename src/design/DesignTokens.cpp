/*
 * Holds the design's colours, looked up by token, and scales its text sizes to the desktop font.
 * Each token has a light and a dark value in one shared array, built on first use; the choice
 * between them is made only in resolve, so callers can keep a DesignColor across appearance
 * changes. The text functions read the application font on every call, so their results are not
 * updated when that font changes later.
 */
#include "DesignTokens.h"

#include <cmath>

#include <algorithm>

#include "DesignAppearance.h"

#include <QApplication>

namespace rovelin {

namespace {

// Splits a 0xRRGGBB value into its bytes: 0x1A2B3C gives red 26, green 43, blue 60. Opacity is not
// part of the number and is set separately, from 0 to 1.
QColor colorFromRgb(std::uint32_t rgb, double alpha) {
    QColor color = QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                                   static_cast<int>(rgb & 0xFF));
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

const std::array<DesignColor, designTokenCount>& tokenColors() {
    // Function-local static: one thread-safe creation, never released.
    static const std::array<DesignColor, designTokenCount> colors = [] {
        auto make = [](std::size_t i) {
            return DesignColor(*rgbFromHexLiteral(designTokenTable[i].light),
                               *rgbFromHexLiteral(designTokenTable[i].dark));
        };
        // Written out entry by entry, so this list has to be extended whenever designTokenCount
        // grows.
        return std::array<DesignColor, designTokenCount>{make(0), make(1), make(2), make(3), make(4),  make(5),
                                                         make(6), make(7), make(8), make(9), make(10), make(11)};
    }();
    return colors;
}

} // namespace

QColor DesignColor::resolve(DesignAppearance appearance) const {
    return colorFromRgb(appearance == DesignAppearance::dark ? darkRgb_ : lightRgb_, alpha_);
}

QColor DesignColor::resolve(const QWidget* widget) const {
    return resolve(effectiveAppearance(widget));
}

// The token's enum value is the array index, so designTokenTable must keep the order of the enum.
const DesignColor& DesignTokens::color(DesignToken token) {
    return tokenColors()[static_cast<std::size_t>(token)];
}

const DesignColor& DesignTokens::paper() {
    return color(DesignToken::paper);
}
const DesignColor& DesignTokens::surface() {
    return color(DesignToken::surface);
}
const DesignColor& DesignTokens::surfaceRaised() {
    return color(DesignToken::surfaceRaised);
}
const DesignColor& DesignTokens::text() {
    return color(DesignToken::text);
}
const DesignColor& DesignTokens::textMuted() {
    return color(DesignToken::textMuted);
}
const DesignColor& DesignTokens::line() {
    return color(DesignToken::line);
}
const DesignColor& DesignTokens::track() {
    return color(DesignToken::track);
}
const DesignColor& DesignTokens::accent() {
    return color(DesignToken::accent);
}
const DesignColor& DesignTokens::accentWash() {
    return color(DesignToken::accentWash);
}
const DesignColor& DesignTokens::primary() {
    return color(DesignToken::primary);
}
const DesignColor& DesignTokens::onPrimary() {
    return color(DesignToken::onPrimary);
}
const DesignColor& DesignTokens::primaryHover() {
    return color(DesignToken::primaryHover);
}

namespace {
// The desktop's text size at which the design's sizes are used as they are, pt.
constexpr double referenceFontPoints = 11.0;
// A design size is its pixels at 96 dpi: 0.75 pt each.
constexpr double pointsPerDesignPixel = 0.75;
} // namespace

double designTextScale() {
    // A font set in pixels reports a point size of -1, so its pixel size is converted instead: 20
    // pixels count as 15 pt. If neither is set, the reference size gives scale 1.
    const QFont desktop = QApplication::font();
    const double points = desktop.pointSizeF() > 0 ? desktop.pointSizeF()
                        : desktop.pixelSize() > 0 ? desktop.pixelSize() * pointsPerDesignPixel
                                                  : referenceFontPoints;
    // Text never goes below the design size or above twice it: 9 pt gives 1.0, 16.5 pt gives 1.5
    // and 30 pt gives 2.0.
    return std::clamp(points / referenceFontPoints, 1.0, 2.0);
}

// Rounds to the nearest whole pixel: 15 at scale 1.25 is 18.75, which becomes 19.
int designScaled(int pixels) { return static_cast<int>(std::lround(pixels * designTextScale())); }

// Keeps the desktop's font family and changes size and weight. The size argument counts design
// pixels, as the 0.75 factor shows: 14 becomes 10.5 pt at scale 1 and 15.75 pt at scale 1.5.
QFont designFont(int sizePoints, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Points, so that the desktop's font size and text scaling (its DPI) apply.
    font.setPointSizeF(sizePoints * pointsPerDesignPixel * designTextScale());
    font.setWeight(weight);
    return font;
}

} // namespace rovelin
