/*
 * Tests the path from raw EDID bytes and kernel display facts to the one connector that shows a
 * given screen. The early tests pin the parts: parsing an EDID block, naming connectors, ordering
 * card nodes and computing a refresh rate. The parameterized test then runs matchScreenConnector
 * over a table of made-up graphics cards, and each row states the expected card, connector name
 * and basis of the decision. The mode constants and EDID blocks near the top are shared by the
 * rows, so changing one shifts several cases.
 */
#include "EdidFixtures.h"

#include <DisplayCards.h>
#include <EdidIdentity.h>
#include <ScreenConnectorMatch.h>

#include <gtest/gtest.h>

namespace rovelin {
namespace {

using test::dellU2415;
using test::edidBlock;

// Connector type numbers of the kernel's DRM interface; kernelConnectorName turns them into
// prefixes such as "HDMI-A".
constexpr std::uint32_t vga = 1, dviD = 3, lvds = 7, dp = 10, hdmiA = 11, edp = 14, virtualType = 15;

// 1920x1080 CEA: 148.5 MHz over 2200x1125 = 60 Hz exactly.
constexpr ModeTimings fullHd60{148'500, 1920, 1080, 2200, 1125};
// 2560x1440 CVT reduced blanking: 241.5 MHz over 2720x1481 = 59.951 Hz.
constexpr ModeTimings qhd5995{241'500, 2560, 1440, 2720, 1481};
// 1920x1200 at 59.95 Hz (154 MHz over 2080x1235).
constexpr ModeTimings wuxga{154'000, 1920, 1200, 2080, 1235};
// 2560x1440 at 143.97 Hz (586.59 MHz over 2720x1498).
constexpr ModeTimings qhd144{586'590, 2560, 1440, 2720, 1498};

// Leaving out the EDID models a connector that offers none, so a row built that way can be decided
// only by name or mode.
ConnectorFacts connector(std::uint32_t type, std::uint32_t id, std::uint32_t crtc, ModeTimings mode,
                         std::vector<std::uint8_t> edid = {}) {
    return {type, id, crtc, mode, std::move(edid)};
}

// The numeric serial and the serial text are separate EDID fields with unrelated values here, so
// both are checked.
TEST(EdidIdentity, ReadsTheIdentityOfARealBaseBlock) {
    const std::optional<EdidIdentity> id = parseEdid(dellU2415);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->manufacturerId, "DEL");
    EXPECT_EQ(id->productCode, 0xa0c4);
    EXPECT_EQ(id->serialNumber, 0x4c4a4b30u);
    EXPECT_EQ(id->monitorName, "DELL U2415");
    EXPECT_EQ(id->serialText, "7MT0167B1ALL");
}

TEST(EdidIdentity, RefusesWhatIsNoEdid) {
    std::vector<std::uint8_t> badSum = dellU2415;
    // Flipping one bit without adjusting the last byte breaks the checksum alone.
    badSum[100] ^= 0x01;
    std::vector<std::uint8_t> badHeader = dellU2415;
    badHeader[1] = 0xfe;
    // The header byte went from 0xff to 0xfe, so adding one to the checksum byte keeps the sum at
    // 0 modulo 256. The block can then be refused only for its header.
    badHeader[127] = static_cast<std::uint8_t>(badHeader[127] + 1);
    const std::vector<std::uint8_t> shortBlock(dellU2415.begin(), dellU2415.begin() + 127);
    EXPECT_FALSE(parseEdid(badSum));
    EXPECT_FALSE(parseEdid(badHeader));
    EXPECT_FALSE(parseEdid(shortBlock));
    EXPECT_FALSE(parseEdid({}));
    // An extension block after the base one changes nothing.
    std::vector<std::uint8_t> withExtension = dellU2415;
    // The 128 added bytes of 0x02 sum to 256, which is 0 modulo 256, so the second block has a
    // valid checksum as well.
    withExtension.resize(256, 0x02);
    EXPECT_TRUE(parseEdid(withExtension));
}

// The name is the type's prefix plus the per-type number. A type outside the known ones, such as
// 99, becomes "Unknown" and keeps its number.
TEST(DisplayCards, NamesConnectorsAsTheKernelDoes) {
    EXPECT_EQ(kernelConnectorName(connector(hdmiA, 1, 0, fullHd60)), "HDMI-A-1");
    EXPECT_EQ(kernelConnectorName(connector(dp, 3, 0, fullHd60)), "DP-3");
    EXPECT_EQ(kernelConnectorName(connector(edp, 1, 0, fullHd60)), "eDP-1");
    EXPECT_EQ(kernelConnectorName(connector(virtualType, 1, 0, fullHd60)), "Virtual-1");
    EXPECT_EQ(kernelConnectorName(connector(99, 2, 0, fullHd60)), "Unknown-2");
}

// Only "card" followed by nothing but digits passes, which drops render nodes and connector
// entries like "card0-DP-1". Sorting is by number: as plain text, "card10" would come before
// "card2".
TEST(DisplayCards, TakesCardNodesOnlyInNumberOrder) {
    EXPECT_EQ(cardNodeNames({"renderD128", "card10", "by-path", "card1", "card", "cardx", "card0-DP-1", "card2"}),
              (std::vector<std::string>{"card1", "card2", "card10"}));
}

// Refresh is the clock in kHz times 1000 over total width times total height: 148,500,000 / (2200
// x 1125) = 60. Interlacing doubles it to 120 and double scan halves it to 30. An empty mode has
// zero totals and must give 0, not a division by zero.
TEST(DisplayCards, ComputesTheRefreshOfAMode) {
    EXPECT_DOUBLE_EQ(modeRefreshHz(fullHd60), 60.0);
    EXPECT_NEAR(modeRefreshHz(qhd5995), 59.951, 0.001);
    ModeTimings interlaced = fullHd60;
    interlaced.interlaced = true;
    EXPECT_DOUBLE_EQ(modeRefreshHz(interlaced), 120.0);
    ModeTimings doubled = fullHd60;
    doubled.doubleScan = true;
    EXPECT_DOUBLE_EQ(modeRefreshHz(doubled), 30.0);
    EXPECT_EQ(modeRefreshHz(ModeTimings{}), 0);
}

// One row of the table. When connector is nullptr the test returns early, so card and basis in
// such a row are never compared.
struct MatchCase {
    const char* name;
    ScreenIdentity screen;
    std::vector<CardFacts> cards;
    // Card index and kernel connector name; nullptr for no match.
    std::size_t card;
    const char* connector;
    ScreenConnector::Basis basis;
};

// An unreadable card still carries its connectors here, so a row can show that the readable flag
// alone rules out a connector that would otherwise fit.
CardFacts card(const char* node, std::vector<ConnectorFacts> connectors, bool readable = true) {
    return {node, readable, readable ? "" : "permission denied", std::move(connectors)};
}

// Serial 0x000a1b2c is 662316 in decimal, the form in which a table row gives the screen's serial.
const auto lg27 = edidBlock("GSM", 0x5b7f, 0x000a1b2c, "LG ULTRAGEAR", "");
// Differs from lg27 only in the serial number, 662317, so the model name can't tell the two apart.
const auto lg27b = edidBlock("GSM", 0x5b7f, 0x000a1b2d, "LG ULTRAGEAR", "");
const auto panel = edidBlock("BOE", 0x0a1c, 0, "", "");
// Used for two connectors in the same row, with serial number 0, so nothing in the EDID separates
// them.
const auto twinA = edidBlock("SAM", 0x0f35, 0, "S24F350", "");

class ScreenConnectorMatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ScreenConnectorMatchTable, FindsTheConnectorThatShowsTheScreen) {
    const MatchCase& c = GetParam();
    const std::optional<ScreenConnector> found = matchScreenConnector(c.screen, c.cards);
    if (!c.connector) {
        // The streamed operand is evaluated only when the expectation fails, that is when found
        // holds a value, so the dereference is valid.
        EXPECT_FALSE(found) << found->connectorName;
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->card, c.card);
    EXPECT_EQ(found->connectorName, c.connector);
    EXPECT_EQ(found->basis, c.basis);
    // Looks the connector up through the returned indices, which proves that they and the returned
    // crtcId describe the same connector.
    EXPECT_EQ(found->crtcId, c.cards[found->card].connectors[found->connector].crtcId);
}

// The rows fix the precedence. A kernel name that fits one connector wins by name; if two cards
// share it, the EDID or else the mode decides. An EDID match beats a driver name: "HDMI-0" alone
// means HDMI-A-1, yet the LG's EDID leads to HDMI-A-2. Driver names may count from zero
// ("DisplayPort-0" is DP-1) or from one ("HDMI2" is HDMI-A-2). By mode, 1200x1920 fits 1920x1200,
// and 59.951 Hz fits a computed 59.9506, but 59.94 does not fit 60. Ties give no match.
const MatchCase matchCases[] = {
    {"WaylandLaptopWithDock", {"DP-1", "LG Electronics", "LG ULTRAGEAR", "", 2560, 1440, 143.97},
     {card("card0", {connector(edp, 1, 51, fullHd60, panel), connector(dp, 1, 52, qhd144, lg27)})},
     0, "DP-1", ScreenConnector::Basis::name},
    {"XorgModesettingHdmiBySerialWhenTwoLookAlike",
     {"HDMI-1", "GSM", "LG ULTRAGEAR", "662316", 2560, 1440, 143.97},
     {card("card0", {connector(hdmiA, 1, 40, qhd144, lg27), connector(hdmiA, 2, 41, qhd144, lg27b)})},
     0, "HDMI-A-1", ScreenConnector::Basis::edid},
    {"XorgAmdgpuDisplayPortByModelName", {"DisplayPort-1", "Dell Inc.", "DELL U2415", "7MT0167B1ALL", 1920, 1200, 59.95},
     {card("card0", {connector(dp, 1, 70, qhd5995, lg27), connector(dp, 2, 71, wuxga, dellU2415)})},
     0, "DP-2", ScreenConnector::Basis::edid},
    {"XorgAmdgpuZeroBasedNameWithoutEdid", {"DisplayPort-0", "", "", "", 2560, 1440, 59.95},
     {card("card0", {connector(dp, 1, 70, qhd5995), connector(dp, 2, 71, qhd5995)})},
     0, "DP-1", ScreenConnector::Basis::driverName},
    {"XorgNvidiaHdmiZero", {"HDMI-0", "", "", "", 1920, 1080, 60},
     {card("card0", {connector(dp, 1, 70, fullHd60), connector(hdmiA, 1, 71, fullHd60)})},
     0, "HDMI-A-1", ScreenConnector::Basis::driverName},
    {"XorgIntelNameWithoutDash", {"HDMI2", "", "", "", 1920, 1080, 60},
     {card("card0", {connector(hdmiA, 1, 70, fullHd60), connector(hdmiA, 2, 71, fullHd60)})},
     0, "HDMI-A-2", ScreenConnector::Basis::driverName},
    {"HybridSameNameOnBothCardsTheEdidDecides", {"DP-1", "Dell Inc.", "DELL U2415", "7MT0167B1ALL", 1920, 1200, 59.95},
     {card("card0", {connector(edp, 1, 51, fullHd60, panel), connector(dp, 1, 52, qhd5995, lg27)}),
      card("card1", {connector(dp, 1, 80, wuxga, dellU2415)})},
     1, "DP-1", ScreenConnector::Basis::edid},
    {"HybridSameNameWithoutEdidTheModeDecides", {"DP-1", "", "", "", 1920, 1200, 59.95},
     {card("card0", {connector(dp, 1, 52, qhd5995)}), card("card1", {connector(dp, 1, 80, wuxga)})},
     1, "DP-1", ScreenConnector::Basis::mode},
    {"TheEdidOverrulesADriverNameThatPointsElsewhere", {"HDMI-0", "GSM", "LG ULTRAGEAR", "", 2560, 1440, 143.97},
     {card("card0", {connector(hdmiA, 1, 70, wuxga, dellU2415), connector(hdmiA, 2, 71, qhd144, lg27)})},
     0, "HDMI-A-2", ScreenConnector::Basis::edid},
    {"XwaylandNamesByModeOnly", {"XWAYLAND0", "", "", "", 2560, 1440, 59.951},
     {card("card0", {connector(edp, 1, 51, fullHd60, panel), connector(dp, 3, 53, qhd5995)})},
     0, "DP-3", ScreenConnector::Basis::mode},
    {"ARotatedScreenStillMatchesByMode", {"Unknown-1", "", "", "", 1200, 1920, 59.95},
     {card("card0", {connector(dviD, 1, 40, wuxga), connector(vga, 1, 41, fullHd60)})},
     0, "DVI-D-1", ScreenConnector::Basis::mode},
    {"TwoIdenticalMonitorsWithoutSerialsGiveNoMatch", {"XWAYLAND1", "Samsung Electric Company", "S24F350", "", 1920, 1080, 60},
     {card("card0", {connector(hdmiA, 1, 70, fullHd60, twinA), connector(hdmiA, 2, 71, fullHd60, twinA)})},
     0, nullptr, ScreenConnector::Basis::name},
    {"AnUnreadableCardIsNoCandidate", {"DP-1", "", "", "", 1920, 1080, 60},
     {card("card0", {connector(dp, 1, 52, fullHd60)}, false)}, 0, nullptr, ScreenConnector::Basis::name},
    {"AConnectorWhoseCrtcIsOffIsNoCandidate", {"LVDS-1", "", "", "", 1920, 1080, 60},
     {card("card0", {ConnectorFacts{lvds, 1, 0, std::nullopt, {}}, connector(vga, 1, 41, wuxga)})},
     0, nullptr, ScreenConnector::Basis::name},
    {"AModeOffByARefreshRateIsNoMatch", {"Virtual-9", "", "", "", 1920, 1080, 59.94},
     {card("card0", {connector(virtualType, 1, 30, fullHd60)})}, 0, nullptr, ScreenConnector::Basis::name},
};

// The row name becomes part of the test name, so it must be unique and free of spaces and dashes,
// as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Rigs, ScreenConnectorMatchTable, ::testing::ValuesIn(matchCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace rovelin
