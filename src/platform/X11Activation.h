#pragma once

// Bringing a window to the front on X11 for a later launch: the launcher's
// startup id carries the time of the user's click ("…_TIME<ms>"), which lets
// the window manager's focus-stealing prevention see the request as the
// user's own; the startup notification is then ended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rovelin {

// The X server time in a startup id's "_TIME<n>" suffix; nothing without one.
std::optional<std::uint32_t> startupIdTime(std::string_view startupId);

// Asks the window manager of `display` (empty for $DISPLAY) to activate the
// top-level `window` with the startup id's time, and ends the startup
// notification. False when the display cannot be reached.
bool activateWithStartupId(const std::string& display, std::uint32_t window, const std::string& startupId);

} // namespace rovelin
