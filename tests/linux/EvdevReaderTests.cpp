// The one evdev reader over a pipe that carries input_event records as an
// evdev node would: framing, a loss, a handler that lets go, a node gone.

#include "EvdevReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace rovelin {
namespace {

// Gives each test a pipe of its own: send() puts raw input_event records in at writeEnd and the
// reader takes them out at readEnd. An end that is not open is -1, which keeps TearDown() from
// closing it.
class Node : public ::testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        // O_NONBLOCK makes a read of the emptied pipe return at once; without it readFrames()
        // would block instead of ending as drained, because the write end stays open.
        ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    void TearDown() override {
        if (readEnd >= 0) ::close(readEnd);
        if (writeEnd >= 0) ::close(writeEnd);
    }
    // Events at `seconds`, as the kernel stamps them.
    void send(const std::vector<EvdevInput>& events, long seconds) {
        std::vector<input_event> raw;
        for (const EvdevInput& e : events) {
            input_event event{};
            event.input_event_sec = seconds;
            event.input_event_usec = 250;
            event.type = e.type;
            event.code = e.code;
            event.value = e.value;
            raw.push_back(event);
        }
        const auto bytes = static_cast<ssize_t>(raw.size() * sizeof(input_event));
        ASSERT_EQ(::write(writeEnd, raw.data(), static_cast<std::size_t>(bytes)), bytes);
    }
    int readEnd = -1, writeEnd = -1;
};

constexpr EvdevInput syn{EV_SYN, SYN_REPORT, 0};

TEST_F(Node, HandsOnEachReportWithItsTime) {
    send({{EV_REL, REL_X, 3}, syn, {EV_REL, REL_WHEEL, 1}, syn}, 7);
    ReportFramer framer;
    std::vector<EvdevReport> reports;
    std::vector<std::uint64_t> times;
    const ReadEnd end = readFrames(readEnd, framer, [&](ReportFramer::Frame frame, std::uint64_t nanoseconds) {
        EXPECT_EQ(frame, ReportFramer::Frame::report);
        reports.push_back(framer.report());
        times.push_back(nanoseconds);
        return true;
    });
    EXPECT_EQ(end, ReadEnd::drained);
    EXPECT_EQ(reports, (std::vector<EvdevReport>{{{EV_REL, REL_X, 3}}, {{EV_REL, REL_WHEEL, 1}}}));
    // 7 s and 250 µs make 7 × 1 000 000 000 + 250 × 1000 = 7 000 250 000 ns.
    EXPECT_EQ(times, (std::vector<std::uint64_t>{7'000'250'000u, 7'000'250'000u}));
}

TEST_F(Node, ALossIsOneResyncAndAReportSplitAcrossReadsIsWhole) {
    ReportFramer framer;
    std::vector<ReportFramer::Frame> frames;
    auto record = [&](ReportFramer::Frame frame, std::uint64_t) {
        frames.push_back(frame);
        return true;
    };
    // The press before SYN_DROPPED and the release between it and the next SYN_REPORT are thrown
    // away, and that SYN_REPORT gives the one resync. REL_Y follows with no SYN_REPORT yet, so no
    // handler call comes of it.
    send({{EV_KEY, BTN_LEFT, 1}, {EV_SYN, SYN_DROPPED, 0}, {EV_KEY, BTN_LEFT, 0}, syn, {EV_REL, REL_Y, 2}}, 1);
    EXPECT_EQ(readFrames(readEnd, framer, record), ReadEnd::drained);
    EXPECT_EQ(frames, (std::vector<ReportFramer::Frame>{ReportFramer::Frame::resync}));
    send({{EV_REL, REL_X, 1}, syn}, 1);
    EXPECT_EQ(readFrames(readEnd, framer, record), ReadEnd::drained);
    ASSERT_EQ(frames.size(), 2u);
    // The framer holds the unfinished report between calls, so both reads must use the same one:
    // REL_Y came with the first write, REL_X and the closing SYN_REPORT with the second.
    EXPECT_EQ(framer.report(), (EvdevReport{{EV_REL, REL_Y, 2}, {EV_REL, REL_X, 1}}));
}

TEST_F(Node, AHandlerThatLetsGoStopsTheReadingAndTheRestWaits) {
    send({{EV_REL, REL_X, 1}, syn, {EV_REL, REL_X, 2}, syn}, 1);
    ReportFramer framer;
    int calls = 0;
    // ++calls > 1 is false on the first report, so the handler lets go there and the second report
    // never reaches it.
    EXPECT_EQ(readFrames(readEnd, framer, [&](ReportFramer::Frame, std::uint64_t) { return ++calls > 1; }),
              ReadEnd::stopped);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(discardQueued(readEnd)) << "what is left can still be thrown away";
    EXPECT_EQ(readFrames(readEnd, framer, [](ReportFramer::Frame, std::uint64_t) { return true; }), ReadEnd::drained);
}

TEST_F(Node, ANodeGoneIsAFailure) {
    ::close(readEnd);
    // The number is kept for the calls below while readEnd becomes -1, or TearDown() would close
    // the same descriptor twice.
    const int gone = readEnd;
    readEnd = -1;
    ReportFramer framer;
    EXPECT_EQ(readFrames(gone, framer, [](ReportFramer::Frame, std::uint64_t) { return true; }), ReadEnd::failed);
    EXPECT_FALSE(discardQueued(gone));
}

} // namespace
} // namespace rovelin
