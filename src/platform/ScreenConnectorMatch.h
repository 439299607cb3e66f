#pragma once

// Which card, connector and CRTC show a Qt screen: by the output's name, then
// by the monitor's EDID, then by an X driver's own name for the output, then
// by mode size and rate; over every card, so hybrid graphics work.

#include "DisplayCards.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rovelin {

// A screen as Qt describes it.
struct ScreenIdentity {
    // QScreen::name ("DP-1"; X drivers may say "DisplayPort-0", "HDMI-1-0").
    std::string name;
    // QScreen::manufacturer, model, serialNumber: from the EDID on X11, from
    // the compositor on Wayland; any may be empty.
    std::string manufacturer;
    std::string model;
    std::string serialNumber;
    // The mode in device pixels (geometry times the device pixel ratio).
    int widthPixels = 0;
    int heightPixels = 0;
    double refreshHz = 0;
};

struct ScreenConnector {
    enum class Basis { name, edid, driverName, mode };
    // Index into the cards given, and into that card's connectors.
    std::size_t card = 0;
    std::size_t connector = 0;
    std::uint32_t crtcId = 0;
    // "DP-1", as the kernel names it.
    std::string connectorName;
    double refreshHz = 0;
    Basis basis = Basis::name;
};

// Only readable cards and connectors with a running CRTC count. Nothing when
// no connector fits or more than one fits equally well (two identical
// monitors without serial numbers on the same mode).
std::optional<ScreenConnector> matchScreenConnector(const ScreenIdentity& screen, std::span<const CardFacts> cards);

} // namespace rovelin
