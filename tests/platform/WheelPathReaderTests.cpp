// The readers of what the desktop passes on of a hi-res wheel, against real
// servers: a headless sway (wlroots) and an Xvfb.

#include "WaylandSeatReader.h"
#include "X11ScrollReader.h"

#include "SwayServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <algorithm>

namespace rovelin {
namespace {

TEST(WheelPathReaders, SwayOffersItsSeatAndIsKnownByItsGlobalsAndProcess) {
    if (!test::onPath("sway")) GTEST_SKIP() << "sway is not installed";
    const auto sway = test::SwayServer::start();
    ASSERT_TRUE(sway) << "sway did not start (as root it needs the user rovelin-test)";

    // The package database is the fixture's: sway 9.9, owning /usr/bin/sway.
    WaylandSeatReadOptions options;
    options.dpkgDir = test::fixturePath("dpkg");
    const std::optional<WaylandSeatFacts> facts = readWaylandSeat(sway->display().toStdString(), options);
    ASSERT_TRUE(facts);
    EXPECT_GE(facts->seatVersion, 5u) << "every sway since 1.0 offers wl_seat 5 or later";
    EXPECT_EQ(facts->family, CompositorFamily::wlroots);
    EXPECT_EQ(facts->processName, "sway") << "the socket's peer";
    // The sway started is the fixture's only where it is /usr/bin/sway.
    if (QStandardPaths::findExecutable(QStringLiteral("sway")) == QLatin1String("/usr/bin/sway")) {
        EXPECT_EQ(facts->version, "9.9") << "from the package that owns the program";
    }

    // Without a package database the version is not guessed.
    options.dpkgDir.clear();
    EXPECT_EQ(readWaylandSeat(sway->display().toStdString(), options)->version, "");
    // The verdict follows the version read, whichever sway this is.
    EXPECT_EQ(waylandWheelPath(*facts).wholeNotches(), facts->seatVersion < 8);
}

TEST(WheelPathReaders, NoCompositorIsNoFacts) {
    EXPECT_EQ(readWaylandSeat("/nonexistent/wayland-0"), std::nullopt);
    EXPECT_EQ(readX11ScrollValuators(":-1"), std::nullopt);
}

TEST(WheelPathReaders, XvfbHasOnlyPointersOfNoKnownDriver) {
    const auto xvfb = test::XvfbServer::start();
    if (!xvfb) GTEST_SKIP() << "Xvfb cannot run here";

    const std::optional<X11ScrollFacts> facts = readX11ScrollValuators(xvfb->display());
    ASSERT_TRUE(facts);
    const auto xtest = std::find_if(facts->pointers.begin(), facts->pointers.end(),
                                    [](const X11PointerFacts& p) { return p.name == "Virtual core XTEST pointer"; });
    ASSERT_NE(xtest, facts->pointers.end()) << "the slave pointers are listed";
    EXPECT_EQ(xtest->driver, X11PointerDriver::unknown);
    EXPECT_EQ(xtest->highResolutionWheel, std::nullopt);
    EXPECT_EQ(x11WheelPath(*facts).path, WheelPath::unknown) << "no driver of a real mouse says anything";
}

} // namespace
} // namespace rovelin
