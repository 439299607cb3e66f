/*
 * Reduces the first 128 bytes of an EDID to a monitor's identity. The block must pass the length,
 * header and checksum tests before a field is taken from it, and bytes after it are not looked at.
 * Maker, product and serial number come from fixed offsets; the descriptors that follow may add a
 * name and a serial text.
 */
#include "EdidIdentity.h"

#include <array>
#include <numeric>

namespace rovelin {
namespace {

constexpr std::size_t blockSize = 128;
constexpr std::array<std::uint8_t, 8> header = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
constexpr std::uint8_t nameTag = 0xfc;
constexpr std::uint8_t serialTag = 0xff;

// A descriptor's text: up to 13 bytes, ended by a line feed, padded with spaces.
std::string descriptorText(std::span<const std::uint8_t> text) {
    std::string out;
    for (std::uint8_t c : text) {
        if (c == 0x0a || c == 0) break;
        out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

} // namespace

std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < blockSize) return std::nullopt;
    const std::span<const std::uint8_t> base = bytes.first(blockSize);
    if (!std::equal(header.begin(), header.end(), base.begin())) return std::nullopt;
    // The start value 0u makes the sum an unsigned int, so it is reduced modulo 256 here and not
    // cut along the way.
    if (std::accumulate(base.begin(), base.end(), 0u) % 256 != 0) return std::nullopt;

    EdidIdentity id;
    // Big-endian, unlike the product and serial below: 0x10 0xac packs to 0x10ac, whose 5-bit
    // groups 4, 5, 12 give "DEL".
    const unsigned packed = (unsigned{base[8]} << 8) | base[9];
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (packed >> shift) & 0x1f;
        id.manufacturerId.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?');
    }
    id.productCode = static_cast<std::uint16_t>(base[10] | (base[11] << 8));
    id.serialNumber = std::uint32_t{base[12]} | (std::uint32_t{base[13]} << 8) | (std::uint32_t{base[14]} << 16) |
                      (std::uint32_t{base[15]} << 24);
    // Offsets 54, 72, 90 and 108. When a tag occurs twice, the later descriptor wins.
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        const std::span<const std::uint8_t> d = base.subspan(offset, 18);
        // A display descriptor, not a detailed timing: a zero pixel clock.
        if (d[0] != 0 || d[1] != 0) continue;
        if (d[3] == nameTag) id.monitorName = descriptorText(d.subspan(5));
        if (d[3] == serialTag) id.serialText = descriptorText(d.subspan(5));
    }
    return id;
}

} // namespace rovelin
