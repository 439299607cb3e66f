#pragma once

// Who made a monitor, which model and which one, from its EDID's base block.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rovelin {

struct EdidIdentity {
    // The three-letter PNP id ("DEL").
    std::string manufacturerId;
    std::uint16_t productCode = 0;
    // 0 when the monitor gives none.
    std::uint32_t serialNumber = 0;
    // The descriptors' monitor name and serial text; empty when absent.
    std::string monitorName;
    std::string serialText;
};

// Nothing for bytes that are no EDID: too short, a wrong header, a wrong
// checksum of the base block.
std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes);

} // namespace rovelin
