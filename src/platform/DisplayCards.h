#pragma once

// What the display cards tell of their outputs, as plain data: read from the
// kernel by DrmCards, decided on by the pure helpers beside it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rovelin {

// A display mode's timings as the kernel gives them (drmModeModeInfo).
struct ModeTimings {
    std::uint32_t clockKilohertz = 0;
    int hdisplay = 0;
    int vdisplay = 0;
    int htotal = 0;
    int vtotal = 0;
    int vscan = 0;
    bool interlaced = false;
    bool doubleScan = false;
};

// Frames per second of a mode; 0 for timings that give none.
double modeRefreshHz(const ModeTimings& mode);

// A connector that shows something: connected, with a CRTC driving it.
struct ConnectorFacts {
    // DRM_MODE_CONNECTOR_* and the kernel's number within that type (1, 2, ...).
    std::uint32_t type = 0;
    std::uint32_t typeId = 0;
    std::uint32_t crtcId = 0;
    // The CRTC's mode; nothing when the CRTC is off.
    std::optional<ModeTimings> mode;
    // The monitor's EDID property; empty when it has none.
    std::vector<std::uint8_t> edid;
};

// One /dev/dri/cardN node.
struct CardFacts {
    // "card0".
    std::string node;
    bool readable = false;
    // Why it cannot be read ("permission denied"); empty when it can.
    std::string problem;
    std::vector<ConnectorFacts> connectors;
};

// The kernel's name of a connector type ("DP", "HDMI-A"); "Unknown" for a
// number it does not know.
std::string connectorTypeName(std::uint32_t type);
// The kernel's name of a connector ("DP-1"): the name compositors give.
std::string kernelConnectorName(const ConnectorFacts& connector);

// The card node names among a folder's entries ("card0", "card1"): not the
// render nodes ("renderD128") nor the connectors' sysfs-like names.
std::vector<std::string> cardNodeNames(const std::vector<std::string>& entries);

} // namespace rovelin
