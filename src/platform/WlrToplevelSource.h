#pragma once

// The application in front on a wlroots compositor (sway, Hyprland, labwc,
// Wayfire…) from the foreign-toplevel management protocol: every toplevel's
// app_id and state, and the outputs it is on. The pointer's screen is taken
// to be the output of the activated toplevel: the protocol does not tell
// where the pointer is, and the wheel mostly scrolls the window in front.

#include "FrontmostSource.h"

#include <memory>
#include <string>

namespace rovelin {

class WlrToplevelSource final : public FrontmostSource {
public:
    // Nothing when the display cannot be reached or does not offer the
    // protocol. An empty name means $WAYLAND_DISPLAY. Reads the toplevels
    // that exist before it returns.
    static std::unique_ptr<WlrToplevelSource> open(const std::string& displayName);
    ~WlrToplevelSource() override;
    WlrToplevelSource(const WlrToplevelSource&) = delete;
    WlrToplevelSource& operator=(const WlrToplevelSource&) = delete;

    QString kind() const override { return QStringLiteral("wlroots foreign-toplevel"); }
    bool isWatching() const override;
    std::optional<std::string> frontAppId() const override;
    std::optional<ScreenHint> pointerScreen() const override;

    struct Impl;

private:
    explicit WlrToplevelSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace rovelin
