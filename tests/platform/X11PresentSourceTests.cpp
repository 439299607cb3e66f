// Present's vblank against an Xvfb of the test's own (its vblank is the
// server's fake one, at 60 Hz: enough to see the events come and counted).

#include "TestSupport.h"
#include "VblankLink.h"
#include "X11PresentSource.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <vector>

namespace rovelin {
namespace {

TEST(X11PresentSource, DrivesALinkFromTheServersVblanks) {
    const auto xvfb = test::XvfbServer::start();
    if (!xvfb) GTEST_SKIP() << "no Xvfb";
    std::string problem;
    const std::shared_ptr<X11PresentConnection> connection = X11PresentConnection::open(xvfb->display(), problem);
    ASSERT_TRUE(connection) << problem;

    std::vector<std::int64_t> vblanks;
    std::vector<std::uint64_t> counts;
    int frames = 0;
    std::vector<std::string> failures;
    VblankLink::Options options;
    options.source = std::make_unique<X11PresentSource>(connection, Rect{0, 0, 1280, 1024});
    options.refreshHz = 60;
    options.frame = [&frames] { ++frames; };
    options.sawVblank = [&vblanks](const VblankGrid& grid) { vblanks.push_back(grid.lastVblankNanoseconds); };
    options.failed = [&failures](const std::string& why) { failures.push_back(why); };
    VblankLink link(std::move(options));

    ASSERT_TRUE(test::runLoopUntil([&] { return frames >= 4 || !failures.empty(); }, 5000));
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_TRUE(link.onVblank());
    // One frame per vblank, each later than the one before.
    ASSERT_GE(vblanks.size(), 4u);
    for (std::size_t i = 1; i < vblanks.size(); ++i) EXPECT_GT(vblanks[i], vblanks[i - 1]);
    link.invalidate();
    const int before = frames;
    test::runLoopFor(100);
    EXPECT_EQ(frames, before);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(X11PresentSource, AServerThatCannotBeReachedIsSaid) {
    std::string problem;
    EXPECT_FALSE(X11PresentConnection::open(":9999", problem));
    EXPECT_EQ(problem, "the X server cannot be reached");
}

} // namespace
} // namespace rovelin
