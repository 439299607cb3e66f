/*
 * Turns raw kernel numbers and folder entries into refresh rates, connector names and an ordered
 * list of cards, without opening a device or keeping state.
 */
#include "DisplayCards.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace rovelin {

double modeRefreshHz(const ModeTimings& mode) {
    if (mode.clockKilohertz == 0 || mode.htotal <= 0 || mode.vtotal <= 0) return 0;
    // Pixel clock over pixels per whole frame, blanking included: 148500 kHz with 2200 x 1125
    // gives 60 Hz. An interlaced mode counts fields, so 74250 kHz gives 30, then 60.
    double hz = mode.clockKilohertz * 1000.0 / (static_cast<double>(mode.htotal) * mode.vtotal);
    if (mode.interlaced) hz *= 2;
    if (mode.doubleScan) hz /= 2;
    if (mode.vscan > 1) hz /= mode.vscan;
    return hz;
}

std::string connectorTypeName(std::uint32_t type) {
    // The position is the kernel's type number, so the order must stay: 10 is "DP", and 21 or more
    // gives "Unknown".
    static constexpr std::array<std::string_view, 21> names = {
        "Unknown", "VGA", "DVI-I", "DVI-D", "DVI-A", "Composite", "SVIDEO", "LVDS", "Component", "DIN", "DP",
        "HDMI-A",  "HDMI-B", "TV", "eDP", "Virtual", "DSI", "DPI", "Writeback", "SPI", "USB"};
    return std::string(type < names.size() ? names[type] : names[0]);
}

std::string kernelConnectorName(const ConnectorFacts& connector) {
    return connectorTypeName(connector.type) + "-" + std::to_string(connector.typeId);
}

std::vector<std::string> cardNodeNames(const std::vector<std::string>& entries) {
    std::vector<std::string> cards;
    for (const std::string& entry : entries) {
        const std::string_view name = entry;
        // Bare "card" must go here, since the digit test below passes on an empty rest.
        if (!name.starts_with("card") || name.size() == 4) continue;
        if (!std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        cards.push_back(entry);
    }
    // By number: card2 before card10.
    std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return cards;
}

} // namespace rovelin
