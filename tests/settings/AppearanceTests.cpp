/*
 * Checks how the look is settled, one free function at a time: arguments give an override,
 * override and portal value together give a forced appearance or none, and a further rule decides
 * whether the aura shows. The tests share no state and can run in any order. Each walks a table of
 * cases, with SCOPED_TRACE naming the row that fails.
 */
#include "Appearance.h"

#include <gtest/gtest.h>

namespace rovelin {
namespace {

TEST(SettingsAppearance, PreviewOptionsMatchExactlyAndDarkWins) {
    struct Case {
        const char* name;
        QStringList arguments;
        AppearanceOverride expected;
    };
    // Both orders of the two options are listed, so a rule of "the last one wins" would fail. The
    // last row holds near misses: a value attached, a single dash and different capitals.
    const Case cases[] = {
        {"none", {"rovelin"}, AppearanceOverride::none},
        {"light", {"rovelin", "--preview-light"}, AppearanceOverride::light},
        {"dark", {"rovelin", "--preview-dark"}, AppearanceOverride::dark},
        {"both, light first", {"rovelin", "--preview-light", "--preview-dark"}, AppearanceOverride::dark},
        {"both, dark first", {"rovelin", "--preview-dark", "--preview-light"}, AppearanceOverride::dark},
        {"not exact", {"rovelin", "--preview-dark=1", "-preview-light", "--Preview-Dark"}, AppearanceOverride::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appearanceOverride(c.arguments), c.expected);
    }
}

TEST(SettingsAppearance, TheOptionWinsThenThePortalThenThePalette) {
    using A = DesignAppearance;
    struct Case {
        const char* name;
        AppearanceOverride option;
        PortalAppearance portal;
        std::optional<A> forced;
    };
    // An empty optional means nothing is forced and the palette decides. Values 0 and 7 both end
    // there, while 1 gives dark and 2 gives light. An option is stronger than either: light with
    // portal value 1 stays light.
    const Case cases[] = {
        {"no portal: palette decides", AppearanceOverride::none, {}, std::nullopt},
        {"portal without preference", AppearanceOverride::none, {0u, 0u}, std::nullopt},
        {"portal prefers dark", AppearanceOverride::none, {1u, 0u}, A::dark},
        {"portal prefers light", AppearanceOverride::none, {2u, 0u}, A::light},
        {"unknown portal value", AppearanceOverride::none, {7u, {}}, std::nullopt},
        {"light option over dark portal", AppearanceOverride::light, {1u, {}}, A::light},
        {"dark option over light portal", AppearanceOverride::dark, {2u, {}}, A::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowAppearance(c.option, c.portal), c.forced);
    }
    // The second portal field carries contrast. A missing value counts the same as 0.
    EXPECT_TRUE(increasedContrast({std::nullopt, 1u}));
    EXPECT_FALSE(increasedContrast({std::nullopt, 0u}));
    EXPECT_FALSE(increasedContrast({}));
}

TEST(SettingsAppearance, TheAuraShowsOnlyOnThePlainLightLook) {
    using A = DesignAppearance;
    struct Case {
        const char* name;
        A appearance;
        bool contrast;
        bool reduceTransparency;
        bool visible;
    };
    const Case cases[] = {
        {"light", A::light, false, false, true},
        {"dark", A::dark, false, false, false},
        {"light, increased contrast", A::light, true, false, false},
        {"light, reduced transparency", A::light, false, true, false},
        {"dark, increased contrast", A::dark, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(auraVisible(c.appearance, c.contrast, c.reduceTransparency), c.visible);
    }
}

} // namespace
} // namespace rovelin

namespace rovelin {
namespace {

TEST(SettingsAppearance, PortalValuesAreNumbersInsideAnyNumberOfVariants) {
    // Each round wraps the result of the round before, so times is the nesting depth.
    const auto wrapped = [](QVariant value, int times) {
        for (int i = 0; i < times; ++i) value = QVariant::fromValue(QDBusVariant(value));
        return value;
    };
    struct Case {
        const char* name;
        QVariant value;
        std::optional<std::uint32_t> number;
    };
    // A signed 1 is accepted but -1 has no unsigned counterpart. QVariant itself would convert
    // true to 1, so the boolean row holds only if the stored type is checked before the
    // conversion.
    const Case cases[] = {
        {"plain unsigned", QVariant(1u), 1u},
        {"ReadOne reply", wrapped(QVariant(2u), 1), 2u},
        {"Read reply", wrapped(QVariant(1u), 2), 1u},
        {"signed", QVariant(1), 1u},
        {"negative", QVariant(-1), std::nullopt},
        {"string", wrapped(QVariant(QStringLiteral("dark")), 1), std::nullopt},
        {"boolean", QVariant(true), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(portalNumber(c.value), c.number);
    }
}

} // namespace
} // namespace rovelin
