// The vblank link on a card's CRTC over a pipe that stands in for the card:
// the test writes the kernel's events into it and answers the requests
// itself, so every path runs without a card and without waiting.

#include "DrmVblankSource.h"
#include "VblankLink.h"
#include "VblankWatch.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace rovelin {
namespace {

// struct drm_event_crtc_sequence: type, length, user_data, time_ns, sequence.
constexpr std::uint32_t crtcSequenceEvent = 0x03;

// Both ends are non-blocking, so reading an empty pipe returns at once instead of hanging the
// test. The destructor closes the write end alone, because the tests hand the read end to
// DrmCard::adopt. If pipe2 fails, both stay -1.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        if (write >= 0) ::close(write);
    }
    // Closing the one write end makes the read end report end of file. The -1 keeps the destructor
    // from closing the same number again, which might by then belong to another descriptor.
    void closeWrite() {
        ::close(write);
        write = -1;
    }
    // The record is 4 + 4 + 8 + 8 + 8 = 32 bytes, so the length field equals the size of the
    // buffer. A pipe takes a write this small whole or not at all, so the reader never meets half
    // an event. A failed ASSERT here leaves this helper, not the test that called it.
    void event(std::uint64_t userData, std::int64_t timeNanoseconds, std::uint64_t sequence) const {
        unsigned char bytes[32] = {};
        const std::uint32_t type = crtcSequenceEvent, length = sizeof bytes;
        std::memcpy(bytes, &type, 4);
        std::memcpy(bytes + 4, &length, 4);
        std::memcpy(bytes + 8, &userData, 8);
        std::memcpy(bytes + 16, &timeNanoseconds, 8);
        std::memcpy(bytes + 24, &sequence, 8);
        ASSERT_EQ(::write(write, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    }
};

// Runs the loop a bounded number of rounds: no sleeping, no waiting.
void spinLoop(int rounds = 20) {
    // One call handles what is pending and returns, so a reaction that takes several passes
    // through the loop needs several rounds.
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

// The callbacks made here capture the fixture, so it must outlive the link. The tests declare it
// first, which destroys the link before it, and the destructor then flushes the deletions the link
// left behind.
struct LinkFixture {
    // The links' notifiers and timers go with deleteLater: gone by the end.
    ~LinkFixture() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    Pipe pipe;
    std::vector<DrmVblankSource::Request> requests;
    // What the fake card answers, request by request; 0 once it runs out.
    std::deque<int> answers;
    // Requests and frames go into one list, so a test can check their order as well as their
    // number.
    std::vector<std::string> calls;
    std::vector<std::string> failures;
    std::vector<VblankGrid> grids;

    // Call it once per fixture, since it gives away the pipe's read end. The link sends its first
    // request while it is being constructed, so requests already has an entry when this returns.
    std::unique_ptr<VblankLink> make(std::uint32_t vblanksPerFrame = 1) {
        VblankLink::Options options;
        // At 59.95 Hz a refresh lasts 1e9 / 59.95, about 16'680'567 ns, the step between the two
        // events in the first test.
        options.refreshHz = 59.95;
        options.vblanksPerFrame = vblanksPerFrame;
        options.frame = [this] { calls.push_back("frame"); };
        options.sawVblank = [this](const VblankGrid& grid) { grids.push_back(grid); };
        options.failed = [this](const std::string& why) { failures.push_back(why); };
        // This function stands where the kernel request would be: it returns 0 for a queued
        // request or a positive errno for a refused one.
        options.source = std::make_unique<DrmVblankSource>(
            DrmCard::adopt(pipe.read), 52, [this](int, const DrmVblankSource::Request& request) {
                requests.push_back(request);
                calls.push_back("queue");
                if (answers.empty()) return 0;
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            });
        return std::make_unique<VblankLink>(std::move(options));
    }
};

// Construction gives the first "queue", and each of the two events then adds "queue" and "frame"
// in that order. Asking before drawing means a slow frame handler does not delay the next request.
TEST(DrmVblankLink, OneFramePerVblankEventWithTheNextRequestOutFirst) {
    LinkFixture f;
    auto link = f.make();
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0].crtcId, 52u);
    EXPECT_EQ(f.requests[0].vblanksAhead, 1u);
    const std::uint64_t mark = f.requests[0].userData;

    f.pipe.event(mark, 1'000'000'000, 500);
    spinLoop();
    // Same user data as the first event: the link keeps its mark from one request to the next.
    f.pipe.event(mark, 1'016'680'567, 501);
    spinLoop();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"queue", "queue", "frame", "queue", "frame"}));
    ASSERT_EQ(f.grids.size(), 2u);
    // The grid follows the kernel's timestamps, not the time at which the event was read:
    // 1'016'680'567 - 1'000'000'000 = 16'680'567.
    EXPECT_EQ(f.grids.back().lastVblankNanoseconds, 1'016'680'567);
    EXPECT_EQ(f.grids.back().periodNanoseconds, 16'680'567);
    EXPECT_TRUE(link->onVblank());
    EXPECT_TRUE(f.failures.empty());
}

TEST(DrmVblankLink, AsksForSeveralVblanksAheadUnderALowerMaximum) {
    LinkFixture f;
    auto link = f.make(2);
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0].vblanksAhead, 2u);
}

TEST(DrmVblankLink, AnEventAFinishedLinkLeftBehindIsNotAFrame) {
    LinkFixture f;
    auto link = f.make();
    // Adding 1000 gives a mark this link did not issue. The event must be read and dropped without
    // a frame or a new request, while the link goes on waiting for its own.
    f.pipe.event(f.requests[0].userData + 1000, 1'000'000'000, 7);
    spinLoop();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"queue"}));
    EXPECT_TRUE(link->onVblank());
}

TEST(DrmVblankLink, NothingIsQueuedOrCalledOnceInvalidated) {
    LinkFixture f;
    auto link = f.make();
    const std::uint64_t mark = f.requests[0].userData;
    // The request from construction is still pending here, so its event can arrive after the link
    // has ended and must be ignored.
    link->invalidate();
    f.pipe.event(mark, 1'000'000'000, 1);
    spinLoop();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"queue"}));
    EXPECT_FALSE(link->onVblank());
}

TEST(DrmVblankLink, TheFrameHandlerMayEndTheLink) {
    LinkFixture f;
    std::unique_ptr<VblankLink> link;
    VblankLink::Options options;
    int frames = 0;
    options.frame = [&] {
        ++frames;
        // The link is destroyed inside its own callback, so nothing that runs after the callback
        // may touch the link's members.
        link.reset();
    };
    std::uint64_t mark = 0;
    options.source = std::make_unique<DrmVblankSource>(DrmCard::adopt(f.pipe.read), 52,
                                                       [&](int, const DrmVblankSource::Request& r) {
                                                           mark = r.userData;
                                                           return 0;
                                                       });
    // The constructor calls the request function above, so mark holds the link's value before the
    // event is written.
    link = std::make_unique<VblankLink>(std::move(options));
    f.pipe.event(mark, 1, 1);
    spinLoop();
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(link);
}

// One row: the card's answers in order, how many requests they should cause, and the failure text
// expected.
struct FailureCase {
    const char* name;
    std::deque<int> answers;
    std::size_t requests;
    const char* failure; // nullptr: still on the vblank
};

class VblankLinkFailures : public ::testing::TestWithParam<FailureCase> {};

// The loop is never run here, so retries and the failure report must all happen within make().
TEST_P(VblankLinkFailures, AFailingCardNeitherSpinsNorBlocksAndSaysWhy) {
    const FailureCase& c = GetParam();
    LinkFixture f;
    f.answers = c.answers;
    auto link = f.make();
    EXPECT_EQ(f.requests.size(), c.requests);
    if (c.failure) {
        EXPECT_EQ(f.failures, (std::vector<std::string>{c.failure}));
        EXPECT_FALSE(link->onVblank());
    } else {
        EXPECT_TRUE(f.failures.empty());
        EXPECT_TRUE(link->onVblank());
    }
}

// The busy row supplies four EAGAIN answers but expects three requests, so one is left over to
// show that the link stops by itself. In the interrupted row the third answer is 0, so the link
// stays on the vblank.
const FailureCase failureCases[] = {
    {"AVanishedCard", {ENODEV}, 1, "the card went away"},
    {"AScreenThatIsOff", {EINVAL}, 1, "the screen is off or its driver has no vblank"},
    {"ABusyCardIsLeftAfterThreeTries", {EAGAIN, EAGAIN, EAGAIN, EAGAIN}, 3, "the card keeps refusing vblank requests"},
    {"InterruptedTwiceThenQueued", {EINTR, EINTR, 0}, 3, nullptr},
    {"ADescriptorThatIsNoCard", {ENOTTY}, 1, "vblank failed: Inappropriate ioctl for device"},
};

INSTANTIATE_TEST_SUITE_P(Cards, VblankLinkFailures, ::testing::ValuesIn(failureCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DrmVblankLink, ACardThatVanishesMidGlideCarriesOnAsATimer) {
    LinkFixture f;
    auto link = f.make();
    const std::uint64_t mark = f.requests[0].userData;
    // Set after make(), so the first request was accepted and it is the one sent on the vblank
    // event that meets ENODEV.
    f.answers = {ENODEV};
    f.pipe.event(mark, 1'000'000'000, 10);
    spinLoop();
    EXPECT_EQ(f.failures, (std::vector<std::string>{"the card went away"}));
    EXPECT_FALSE(link->onVblank());
    // The frame of that vblank is left to the timer, on the vblank grid.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"queue", "queue"}));
}

TEST(DrmVblankLink, ADescriptorReadableForGoodIsLeftNotSpunOn) {
    LinkFixture f;
    auto link = f.make();
    // End of file: readable for ever, never an event.
    f.pipe.closeWrite();
    // Four times the limit leaves rounds to spare after the link gives up, and the single entry in
    // failures shows that it reports once.
    spinLoop(VblankWatch::emptyWakesInARow * 4);
    EXPECT_EQ(f.failures, (std::vector<std::string>{"the card wakes us without vblank events"}));
    EXPECT_FALSE(link->onVblank());
}

} // namespace
} // namespace rovelin
