#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace rovelin {

// The settings a first start and Reset use: the Balanced preset's. Every
// other place takes them from here.
inline constexpr double defaultScrollSpeed = 1.0;
inline constexpr double defaultScrollSmoothing = 0.45;

// The range of the speed setting, as a factor of the base speed: the window's
// slider, the stored value and the stream's multiplier keep within it.
inline constexpr double minimumScrollSpeed = 0.3;
inline constexpr double maximumScrollSpeed = 3.0;
// The range of the smoothing setting.
inline constexpr double minimumScrollSmoothing = 0.0;
inline constexpr double maximumScrollSmoothing = 1.0;

// Three ready-made pairs of the two scroll settings. The raw values double as
// the chooser labels of the settings window.
class ScrollPreset {
public:
    enum Case { precise, balanced, relaxed };

    constexpr ScrollPreset(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // Exact, case-sensitive match on the raw value; anything else is no preset.
    static std::optional<ScrollPreset> fromRawValue(std::string_view raw);

    // Always precise, balanced, relaxed, in that order.
    static constexpr std::array<Case, 3> allCases{precise, balanced, relaxed};

    // First preset (in allCases order) whose speed and smoothing are each
    // strictly less than 0.01 away from the given pair; NaN matches nothing.
    static std::optional<ScrollPreset> matching(double speed, double smoothing);

    std::string_view rawValue() const;
    double speed() const;
    double smoothing() const;

private:
    Case value_;
};

} // namespace rovelin
