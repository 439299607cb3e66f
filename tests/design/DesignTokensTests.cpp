/*
 * Checks the colour tokens, the parser for hex literals and the scaling of fonts and sizes. One
 * table of expected colours drives several tests, each resolving tokens through their accessors
 * for light and dark. The font tests use the global application font, so they depend on the shared
 * QApplication and must leave that font as they found it.
 */
#include "DesignTestSupport.h"
#include "DesignTokens.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>

#include <QFontInfo>

namespace rovelin {
namespace {

// The accessor is stored as a function pointer returning a reference, which lets a test compare
// object addresses as well as colours. Rows must follow the order of designTokenTable, because
// tests use a row's position as the index there.
struct TokenCase {
    const char* name;
    const DesignColor& (*get)();
    QRgb light;
    QRgb dark;
};

// The palette as designed, typed out independently of the source table.
const TokenCase tokenCases[] = {
    {"paper", &DesignTokens::paper, 0xF7F5F0, 0x20221F},
    {"surface", &DesignTokens::surface, 0xFCFAF7, 0x2A2C28},
    {"surfaceRaised", &DesignTokens::surfaceRaised, 0xFFFFFF, 0x343630},
    {"text", &DesignTokens::text, 0x20221F, 0xF7F5F0},
    {"textMuted", &DesignTokens::textMuted, 0x656962, 0xB9BDB4},
    {"line", &DesignTokens::line, 0xE6E1DB, 0x464A40},
    {"track", &DesignTokens::track, 0xDEDAD5, 0x53574D},
    {"accent", &DesignTokens::accent, 0xFF7868, 0xFF9384},
    {"accentWash", &DesignTokens::accentWash, 0xF9E5E0, 0x51382F},
    {"primary", &DesignTokens::primary, 0x20221F, 0xF7F5F0},
    {"onPrimary", &DesignTokens::onPrimary, 0xFFFFFF, 0x20221F},
    {"primaryHover", &DesignTokens::primaryHover, 0x41453D, 0xD8DCD3},
};

void expectRgb(const QColor& color, QRgb rgb) {
    EXPECT_EQ(color.spec(), QColor::Rgb);
    EXPECT_EQ(color.red(), qRed(rgb));
    EXPECT_EQ(color.green(), qGreen(rgb));
    EXPECT_EQ(color.blue(), qBlue(rgb));
    // The literals are written as 0xRRGGBB with a zero top byte, so alpha is compared with 255 and
    // not with qAlpha(rgb).
    EXPECT_EQ(color.alpha(), 255);
}

TEST(DesignTokens, EveryTokenResolvesToItsLiteralInBothAppearances) {
    // Fatal, because the loop indexes designTokenTable by row; it also fails when a token is added
    // without a row here.
    ASSERT_EQ(std::size(tokenCases), designTokenCount);
    for (const TokenCase& c : tokenCases) {
        SCOPED_TRACE(c.name);
        expectRgb(c.get().resolve(DesignAppearance::light), c.light);
        expectRgb(c.get().resolve(DesignAppearance::dark), c.dark);
        // The pointer difference is the row index, which works because c is a reference into the
        // array and not a copy.
        EXPECT_EQ(designTokenTable[static_cast<std::size_t>(&c - tokenCases)].name, c.name);
    }
}

TEST(DesignTokens, AccentUnderLightIsExactComponents) {
    const QColor accent = DesignTokens::accent().resolve(DesignAppearance::light);
    EXPECT_DOUBLE_EQ(accent.redF(), 1.0);
    // The components of 0xFF7868 are 255, 120 and 104, compared here at float precision.
    EXPECT_FLOAT_EQ(accent.greenF(), 120.0f / 255.0f);
    EXPECT_FLOAT_EQ(accent.blueF(), 104.0f / 255.0f);
    EXPECT_DOUBLE_EQ(accent.alphaF(), 1.0);
}

// Addresses are compared, not values: the accessor and the lookup by token must both return the
// one stored object, so references to it can be kept.
TEST(DesignTokens, ReadingATokenTwiceGivesTheSameObject) {
    for (const TokenCase& c : tokenCases) {
        SCOPED_TRACE(c.name);
        const DesignColor* first = &c.get();
        EXPECT_EQ(first, &c.get());
        EXPECT_EQ(first, &DesignTokens::color(designTokenTable[static_cast<std::size_t>(&c - tokenCases)].token));
    }
}

TEST(DesignTokens, RelationsOfThePalette) {
    for (DesignAppearance appearance : {DesignAppearance::light, DesignAppearance::dark}) {
        EXPECT_EQ(DesignTokens::text().resolve(appearance), DesignTokens::primary().resolve(appearance));
    }
    EXPECT_EQ(DesignTokens::text().resolve(DesignAppearance::light),
              DesignTokens::paper().resolve(DesignAppearance::dark));
    EXPECT_EQ(DesignTokens::text().resolve(DesignAppearance::dark),
              DesignTokens::paper().resolve(DesignAppearance::light));
    // Holds in dark alone: under light onPrimary is pure white while paper is 0xF7F5F0.
    EXPECT_EQ(DesignTokens::onPrimary().resolve(DesignAppearance::dark),
              DesignTokens::paper().resolve(DesignAppearance::dark));
}

TEST(DesignTokens, WithAlphaKeepsBothValuesAndChangesOnlyOpacity) {
    const DesignColor wash = DesignTokens::track().withAlpha(0.4);
    EXPECT_DOUBLE_EQ(DesignTokens::track().alpha(), 1.0);
    EXPECT_DOUBLE_EQ(wash.alpha(), 0.4);
    for (DesignAppearance appearance : {DesignAppearance::light, DesignAppearance::dark}) {
        const QColor opaque = DesignTokens::track().resolve(appearance);
        const QColor translucent = wash.resolve(appearance);
        // rgb() leaves out the opacity, so this compares colour alone; the next line allows one
        // 8-bit step of alpha.
        EXPECT_EQ(translucent.rgb(), opaque.rgb());
        EXPECT_NEAR(translucent.alphaF(), 0.4, 1.0 / 255.0);
    }
}

// Black has to come back as a value of 0, distinct from nullopt. The rejected rows include strings
// of the right length, seven characters, such as the one without a hash and the one with a sign,
// which a lenient number parser might accept.
TEST(DesignTokens, HexLiterals) {
    struct Case {
        const char* name;
        std::string_view literal;
        std::optional<std::uint32_t> rgb;
    };
    const Case cases[] = {
        {"upper case", "#FF7868", 0xFF7868},
        {"lower case", "#ff9384", 0xFF9384},
        {"black", "#000000", 0x000000},
        {"empty", "", std::nullopt},
        {"only the hash", "#", std::nullopt},
        {"five digits", "#12345", std::nullopt},
        {"seven digits", "#1234567", std::nullopt},
        {"not hexadecimal", "#12G456", std::nullopt},
        {"no hash", "1234567", std::nullopt},
        {"sign", "#-12345", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rgbFromHexLiteral(c.literal), c.rgb);
    }
}

// Expects 15 x 0.75 = 11.25 pt with no scaling, so it relies on the application font being at most
// 11 pt when it runs.
TEST(DesignTokens, DesignFontIsInPointsAtTheWeightAsked) {
    const QFont font = designFont(15, QFont::Medium);
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 15 * 0.75); // points: 15 px at 96 dpi
    EXPECT_EQ(font.weight(), QFont::Medium);
}

// The design's sizes are drawn as given up to the desktop's 11 pt, and grow
// with a larger desktop text, up to twice.
TEST(DesignTokens, DesignSizesFollowTheDesktopsFontSize) {
    const QFont desktop = QApplication::font();
    struct Row {
        double points;
        double scale;
    };
    // The scale is the desktop size over 11, held between 1 and 2. At 14 pt it is about 1.27, so
    // designScaled(100) gives 127; at 30 pt the ratio of 2.73 is cut to 2.
    const Row rows[] = {{9, 1.0}, {11, 1.0}, {14, 14 / 11.0}, {18, 18 / 11.0}, {30, 2.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.points);
        QFont font = desktop;
        font.setPointSizeF(row.points);
        QApplication::setFont(font);
        EXPECT_DOUBLE_EQ(designTextScale(), row.scale);
        EXPECT_DOUBLE_EQ(designFont(15, QFont::Normal).pointSizeF(), 15 * 0.75 * row.scale);
        EXPECT_EQ(designScaled(100), static_cast<int>(std::lround(100 * row.scale)));
    }
    // The font is shared by the whole program, so later tests would see the 30 pt size without
    // this. The checks above do not return early, so it is reached after a failed row too.
    QApplication::setFont(desktop);
}

} // namespace
} // namespace rovelin
