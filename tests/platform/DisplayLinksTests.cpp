// Which screens get a display link, over a card folder of the test's own:
// cards are opened only while the session is active and closed when it is
// not, or when the screens change.

#include "DisplayLinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace rovelin {
namespace {

namespace fs = std::filesystem;

struct CardFolder {
    fs::path path = fs::temp_directory_path() / ("rovelin-cards-" + std::to_string(::getpid()));
    CardFolder() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~CardFolder() { fs::remove_all(path); }
    // A node that opens but answers no DRM request, as a card whose driver
    // has no modesetting would; the render node beside it is not a card.
    void addInertCard(const char* name) const { fs::create_symlink("/dev/null", path / name); }
};

DisplayLinks linksOver(const CardFolder& folder) {
    DisplayLinks::Options options;
    options.cardFolder = folder.path.string();
    options.server = DisplayServerKind::wayland;
    return DisplayLinks(options);
}

ScreenIdentity dp1() {
    ScreenIdentity screen;
    screen.name = "DP-1";
    screen.widthPixels = 1920;
    screen.heightPixels = 1080;
    screen.refreshHz = 60;
    return screen;
}

TEST(DisplayLinks, WithoutCardsTheTimerServesAndSaysSo) {
    CardFolder folder;
    DisplayLinks links = linksOver(folder);
    links.setSessionActive(true);
    const FrameSourceChoice choice = links.choose(1, dp1());
    EXPECT_EQ(choice.kind, FrameSourceChoice::Kind::timer);
    EXPECT_EQ(choice.reason, "timer: no display card found");
    EXPECT_EQ(links.reason(1), choice.reason);
}

TEST(DisplayLinks, AnInactiveSessionOpensNoCard) {
    CardFolder folder;
    folder.addInertCard("card0");
    DisplayLinks links = linksOver(folder);
    links.setSessionActive(false);
    EXPECT_EQ(links.choose(1, dp1()).reason, "timer: the session is not active");
    EXPECT_EQ(links.openCards(), 0u);
}

TEST(DisplayLinks, CardsOpenWhileActiveAndCloseWhenTheSessionGoesOrTheScreensChange) {
    CardFolder folder;
    folder.addInertCard("card0");
    folder.addInertCard("renderD128");
    DisplayLinks links = linksOver(folder);
    links.setSessionActive(true);
    EXPECT_EQ(links.choose(1, dp1()).reason, "timer: no card shows this screen");
    EXPECT_EQ(links.openCards(), 1u);

    links.screensChanged();
    EXPECT_EQ(links.openCards(), 0u);
    links.choose(1, dp1());
    EXPECT_EQ(links.openCards(), 1u);

    links.setSessionActive(false);
    EXPECT_EQ(links.openCards(), 0u);
    links.choose(1, dp1());
    EXPECT_EQ(links.openCards(), 0u);
}

TEST(DisplayLinks, WithoutALinkTheClockGetsATimer) {
    CardFolder folder;
    DisplayLinks links = linksOver(folder);
    links.setSessionActive(true);
    links.choose(1, dp1());
    EXPECT_TRUE(links.makeLink(1, FrameRateRange{60, 60, 60}, [] {}));
    EXPECT_TRUE(links.makeTimer(1, 1 / 60.0, [] {}));
    EXPECT_TRUE(links.makeTimer(std::nullopt, 1 / 60.0, [] {}));
}

} // namespace
} // namespace rovelin
