#pragma once

// The palette of the settings window: twelve named colours, each with a light
// and a dark value. A token is resolved at paint time under the appearance the
// widget is drawn under (see DesignAppearance.h), so a control that repaints
// after an appearance change picks up the other value without being rebuilt.
//
//     QColor ink = DesignTokens::text().resolve(this);          // in paintEvent
//     QColor wash = DesignTokens::track().withAlpha(0.4).resolve(DesignAppearance::dark);
//
// The controls of the design system use no other colour except plain white
// (the knob of DesignSwitch).

#include <QColor>
#include <QFont>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class QWidget;

namespace rovelin {

// An appearance is light or dark, nothing else: contrast and transparency
// settings never change a token.
enum class DesignAppearance { light, dark };

enum class DesignToken {
    paper,         // the window's background
    surface,       // default fill of DesignSurface
    surfaceRaised, // background of a plain or raised-selected DesignButton
    text,          // titles, the filled part of the slider bar, labels, icons
    textMuted,     // disabled titles, surface outline under increased contrast
    line,          // outlines of surfaces and buttons, separators
    track,         // switch when off, slider bar; at alpha 0.4 the PresetControl track
    accent,        // switch when on, slider knob, focus rings
    accentWash,    // hover background of plain buttons; tinted panels
    primary,       // background of a filled button
    onPrimary,     // title on a filled button
    primaryHover,  // hover background of a filled button
};

inline constexpr std::size_t designTokenCount = 12;

// "#RRGGBB" -> 0xRRGGBB; nothing for any other text (no '#', wrong length,
// a character that is not a hexadecimal digit).
constexpr std::optional<std::uint32_t> rgbFromHexLiteral(std::string_view literal) {
    if (literal.size() != 7 || literal[0] != '#') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : literal.substr(1)) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

struct DesignTokenLiterals {
    DesignToken token;
    std::string_view name;
    std::string_view light;
    std::string_view dark;
};

// Indexed by DesignToken.
inline constexpr std::array<DesignTokenLiterals, designTokenCount> designTokenTable{{
    {DesignToken::paper, "paper", "#F7F5F0", "#20221F"},
    {DesignToken::surface, "surface", "#FCFAF7", "#2A2C28"},
    {DesignToken::surfaceRaised, "surfaceRaised", "#FFFFFF", "#343630"},
    {DesignToken::text, "text", "#20221F", "#F7F5F0"},
    {DesignToken::textMuted, "textMuted", "#656962", "#B9BDB4"},
    {DesignToken::line, "line", "#E6E1DB", "#464A40"},
    {DesignToken::track, "track", "#DEDAD5", "#53574D"},
    {DesignToken::accent, "accent", "#FF7868", "#FF9384"},
    {DesignToken::accentWash, "accentWash", "#F9E5E0", "#51382F"},
    {DesignToken::primary, "primary", "#20221F", "#F7F5F0"},
    {DesignToken::onPrimary, "onPrimary", "#FFFFFF", "#20221F"},
    {DesignToken::primaryHover, "primaryHover", "#41453D", "#D8DCD3"},
}};

constexpr bool designTokenTableIsValid() {
    for (std::size_t i = 0; i < designTokenTable.size(); ++i) {
        const auto& row = designTokenTable[i];
        if (static_cast<std::size_t>(row.token) != i || !rgbFromHexLiteral(row.light) || !rgbFromHexLiteral(row.dark)) {
            return false;
        }
    }
    return true;
}
// A malformed literal has no fallback colour: it does not build.
static_assert(designTokenTableIsValid(), "every token needs two #RRGGBB literals, in enum order");

// A dynamic colour: an opaque light and dark sRGB value and an opacity that
// the caller may lower (withAlpha). Cheap to copy.
class DesignColor {
public:
    constexpr DesignColor(std::uint32_t lightRgb, std::uint32_t darkRgb, double alpha = 1.0)
        : lightRgb_(lightRgb), darkRgb_(darkRgb), alpha_(alpha) {}

    // The value under the given appearance, in sRGB, with this colour's alpha.
    QColor resolve(DesignAppearance appearance) const;
    // The value under the widget's effective appearance (forced on the widget
    // or an ancestor, else the desktop's).
    QColor resolve(const QWidget* widget) const;

    // The same colour with its opacity replaced (0...1).
    constexpr DesignColor withAlpha(double alpha) const { return {lightRgb_, darkRgb_, alpha}; }
    constexpr double alpha() const { return alpha_; }
    constexpr std::uint32_t lightRgb() const { return lightRgb_; }
    constexpr std::uint32_t darkRgb() const { return darkRgb_; }

    friend constexpr bool operator==(const DesignColor&, const DesignColor&) = default;

private:
    std::uint32_t lightRgb_;
    std::uint32_t darkRgb_;
    double alpha_;
};

// The twelve tokens. Each is created on first use, once for the process, and
// the same object is returned ever after (compare by address for identity).
class DesignTokens {
public:
    DesignTokens() = delete;

    static const DesignColor& paper();
    static const DesignColor& surface();
    static const DesignColor& surfaceRaised();
    static const DesignColor& text();
    static const DesignColor& textMuted();
    static const DesignColor& line();
    static const DesignColor& track();
    static const DesignColor& accent();
    static const DesignColor& accentWash();
    static const DesignColor& primary();
    static const DesignColor& onPrimary();
    static const DesignColor& primaryHover();

    static const DesignColor& color(DesignToken token);
};

// The system font at a design size (its pixels at 96 dpi with the desktop's
// text at 11 pt), set in points and grown with the desktop's text, and a
// weight, e.g. designFont(15, QFont::Medium).
QFont designFont(int sizePoints, QFont::Weight weight);

// How much larger than the design the desktop's text is: its font size over
// 11 pt (GNOME's and near KDE's default, at which the design's sizes are
// drawn as given), never below 1 nor above 2. The design's fonts are set in
// points from it, so the desktop's DPI (its text scaling) applies too; the
// sizes that hold text (the window's width, a button's height) grow by it.
double designTextScale();
// `pixels` of the design, grown with the desktop's text.
int designScaled(int pixels);

} // namespace rovelin
