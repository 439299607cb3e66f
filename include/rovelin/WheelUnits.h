#pragma once

// What one wheel notch is in each unit it takes between the mouse and the
// clone, defined once: the kernel's hi-res units, the engine's lines and
// pixels, and the hi-res units the service posts for a pixel. At speed 1 a
// notch in is a notch out.

#include <cstdint>

namespace rovelin::wheel {

// Hi-res wheel units of one notch, as the kernel counts them
// (REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES).
inline constexpr std::int32_t unitsPerNotch = 120;

// Pixels of one line of a wheel event (a notch is one line).
inline constexpr std::int32_t pixelsPerLine = 10;

// What the engine multiplies every distance by at speed 1.
inline constexpr std::int32_t baseSpeedMultiplier = 3;

// Pixels the engine glides for one notch at speed 1.
inline constexpr std::int32_t pixelsPerNotch = pixelsPerLine * baseSpeedMultiplier;

// Hi-res units posted for one pixel of a glide frame, so that a notch's glide
// posts one notch.
inline constexpr std::int32_t unitsPerPixel = unitsPerNotch / pixelsPerNotch;
static_assert(unitsPerPixel * pixelsPerNotch == unitsPerNotch, "a notch's pixels must post whole units");

} // namespace rovelin::wheel
