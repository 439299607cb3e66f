/*
 * Translates between named scroll presets and their speed and smoothing pairs through one constant
 * table, indexed by the preset's case. Both searches return nullopt when no row fits.
 */
#include <rovelin/ScrollPreset.h>

#include <cmath>

namespace rovelin {

namespace {
struct PresetValues {
    std::string_view rawValue;
    double speed;
    double smoothing;
};

// Rows must stand in the numeric order of Case, because table[c] and table[value_] index by it.
constexpr std::array<PresetValues, 3> table{{
    {"Precise", 0.8, 0.15},
    {"Balanced", defaultScrollSpeed, defaultScrollSmoothing},
    {"Relaxed", 1.2, 0.8},
}};
} // namespace

std::optional<ScrollPreset> ScrollPreset::fromRawValue(std::string_view raw) {
    for (Case c : allCases) {
        if (table[c].rawValue == raw) return ScrollPreset(c);
    }
    return std::nullopt;
}

// Both numbers must be near: 0.805 with 0.155 gives Precise, 0.82 with 0.15 does not.
std::optional<ScrollPreset> ScrollPreset::matching(double speed, double smoothing) {
    for (Case c : allCases) {
        // Written as strict comparisons so that NaN fails both.
        if (std::abs(table[c].speed - speed) < 0.01 && std::abs(table[c].smoothing - smoothing) < 0.01) {
            return ScrollPreset(c);
        }
    }
    return std::nullopt;
}

std::string_view ScrollPreset::rawValue() const { return table[value_].rawValue; }
double ScrollPreset::speed() const { return table[value_].speed; }
double ScrollPreset::smoothing() const { return table[value_].smoothing; }

} // namespace rovelin
