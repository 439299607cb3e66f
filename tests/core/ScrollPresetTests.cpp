/*
 * Holds the three scroll presets to fixed names, speeds and smoothings, and checks the two ways
 * back to a preset: from its exact name and from a pair of values close to its own. The first test
 * walks one table through both lookups, so a changed number or a swapped order shows there. The
 * other two feed the lookups near misses, where the answer is an empty optional and not the
 * nearest preset.
 */
#include <rovelin/ScrollPreset.h>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace rovelin {
namespace {

TEST(ScrollPreset, CasesInOrderWithTheirValues) {
    struct Row {
        ScrollPreset::Case preset;
        const char* rawValue;
        double speed;
        double smoothing;
    };
    const Row rows[] = {
        {ScrollPreset::precise, "Precise", 0.8, 0.15},
        {ScrollPreset::balanced, "Balanced", 1.0, 0.45},
        {ScrollPreset::relaxed, "Relaxed", 1.2, 0.8},
    };
    // Asserted rather than expected: the loop reads entries 0 to 2 and must not run on a shorter
    // list.
    ASSERT_EQ(ScrollPreset::allCases.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].rawValue);
        // The chooser maps its selected index back through allCases.
        EXPECT_EQ(ScrollPreset::allCases[i], rows[i].preset);
        const ScrollPreset preset = rows[i].preset;
        EXPECT_EQ(preset.rawValue(), rows[i].rawValue);
        EXPECT_EQ(preset.speed(), rows[i].speed);
        EXPECT_EQ(preset.smoothing(), rows[i].smoothing);
        // Applying a preset and reading the settings back selects it again.
        EXPECT_EQ(ScrollPreset::matching(preset.speed(), preset.smoothing()), std::optional<ScrollPreset>(preset));
        EXPECT_EQ(ScrollPreset::fromRawValue(rows[i].rawValue), std::optional<ScrollPreset>(preset));
    }
}

TEST(ScrollPreset, FromRawValueIsExact) {
    // Each string misses a name by letter case, a space, a newline or an extra character, or is
    // empty, so the lookup may neither trim nor fold case.
    for (const char* raw : {"balanced", "BALANCED", " Balanced", "Balanced ", "", "Precise\n", "Relaxed2"}) {
        SCOPED_TRACE(std::string("raw \"") + raw + "\"");
        EXPECT_EQ(ScrollPreset::fromRawValue(raw), std::nullopt);
    }
}

TEST(ScrollPreset, Matching) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        double speed;
        double smoothing;
        std::optional<ScrollPreset> expected;
    };
    // Both values must lie less than 0.01 from the preset's: 0.9901 and 0.4401 are each 0.0099 off
    // and match, while one value out of reach spoils the pair. NaN fails too, as a comparison with
    // it is false.
    const Row rows[] = {
        {"balanced exactly", 1.0, 0.45, ScrollPreset::balanced},
        {"just inside below", 0.9901, 0.4401, ScrollPreset::balanced},
        {"just inside above", 1.0099, 0.4599, ScrollPreset::balanced},
        // 1.01 - 1.0 is 0.010000000000000009 in doubles: not below 0.01.
        {"speed 1.01 is outside", 1.01, 0.45, std::nullopt},
        {"smoothing 0.46 is outside", 1.0, 0.46, std::nullopt},
        {"precise speed with relaxed smoothing", 0.8, 0.8, std::nullopt},
        {"relaxed speed with precise smoothing", 1.2, 0.15, std::nullopt},
        {"precise", 0.805, 0.145, ScrollPreset::precise},
        {"relaxed", 1.195, 0.8, ScrollPreset::relaxed},
        {"NaN speed", nan, 0.45, std::nullopt},
        {"NaN smoothing", 1.0, nan, std::nullopt},
        {"infinite speed", std::numeric_limits<double>::infinity(), 0.45, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScrollPreset::matching(row.speed, row.smoothing), row.expected);
    }
}

} // namespace
} // namespace rovelin
