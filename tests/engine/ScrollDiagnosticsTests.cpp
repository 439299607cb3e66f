// The diagnostics recorder on its own: coalesced writes in virtual time, the
// file's members, and the summary rules.

#include "TestSupport.h"

#include <rovelin/ScrollDiagnostics.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace rovelin {
namespace {

using Json = nlohmann::ordered_json;

// Joins two kinds of time. A flush waits a tenth of a second on the virtual loop, which moves only
// when a test runs it; the snapshot then goes to a real writer thread, which writes the file and
// calls the observer. Tests therefore advance the loop first and wait for the writer second,
// before they read the counters or the file.
struct DiagnosticsTest : ::testing::Test {
    test::TempDir dir;
    sim::VirtualRunLoop loop;
    sim::ScriptedEvents events{loop};
    // Declared before the recorder, whose writer thread reports into them.
    std::atomic<int> writes{0};
    // Counts attempts the writer reported as not written. Atomic, like the counter above, because
    // the writer thread increments it while the test thread reads it.
    std::atomic<int> failures{0};
    // Last member, so destroyed first, while the loop, events and counters it uses still exist.
    std::unique_ptr<ScrollDiagnostics> diagnostics;

    std::string path() const { return dir.file("diagnostics.json"); }

    void make(const std::string& where) {
        // The old recorder goes before the counters are zeroed; in the other order, a write it
        // still had in hand could be counted for the new one.
        diagnostics.reset();
        writes = 0;
        failures = 0;
        diagnostics = ScrollDiagnostics::fromValue(where, loop, events);
        ASSERT_NE(diagnostics, nullptr);
        // Set before virtual time moves, so the first write, due after a tenth of a second, is
        // counted too.
        diagnostics->setWriteObserver([this](const ScrollDiagnostics::Snapshot&, bool written) {
            ++(written ? writes : failures);
        });
    }

    // Runs virtual time on by `seconds` and waits for the writes it caused.
    void runFor(double seconds) {
        // Also fires what is due exactly at the end time, unlike runBefore.
        loop.runThrough(loop.now() + seconds);
        diagnostics->waitForWrites();
    }

    // Reads the file again on every call. The ordered JSON type keeps members as they stand in the
    // file, which the test of their order relies on.
    Json file() const { return Json::parse(test::readFile(path())); }

    // The fixed default location means frames count as unmoved unless a test passes another one.
    void postFrame(std::int32_t vertical, std::int32_t horizontal = 0, Point location = {10, 20}) {
        diagnostics->output(makePixelScrollEvent(vertical, horizontal, location));
    }
};

TEST_F(DiagnosticsTest, SwitchedOnOnlyByANonEmptyValue) {
    // An absent value and an empty one both mean off, and off is a null pointer, not an idle
    // recorder.
    EXPECT_EQ(ScrollDiagnostics::fromValue(std::nullopt, loop, events), nullptr);
    EXPECT_EQ(ScrollDiagnostics::fromValue("", loop, events), nullptr);
    const auto recorder = ScrollDiagnostics::fromValue(path(), loop, events);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->path(), path());
}

TEST_F(DiagnosticsTest, FirstFileIsAllZerosAndStoppedWrittenAfterATenthOfASecond) {
    make(path());
    // Stops just short of the timer due at 0.1, so nothing has been handed to the writer yet;
    // running on by 0 seconds below then fires it.
    loop.runBefore(0.1);
    diagnostics->waitForWrites();
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(std::filesystem::exists(path()));

    runFor(0);
    EXPECT_EQ(writes, 1);
    const std::string text = test::readFile(path());
    const Json expected = Json::parse(R"({
        "absoluteVerticalPixels": 0, "acceptedDiscreteEvents": 0, "bypassedContinuousEvents": 0,
        "clockMode": "stopped", "frameIntervalMaximumMs": 0, "frameIntervalP95Ms": 0,
        "frameIntervalsRecorded": 0, "largestVerticalFramePixels": 0, "maximumPointerMismatchPixels": 0,
        "outputLocationsChanged": false, "postedFrames": 0})");
    EXPECT_EQ(Json::parse(text), expected) << text;
    // Pretty-printed, and the temporary file is gone.
    EXPECT_NE(text.find("\n  \"absoluteVerticalPixels\": 0,\n"), std::string::npos) << text;
    // A temporary file left behind would show up here as a second entry.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"diagnostics.json"});
}

TEST_F(DiagnosticsTest, FileHoldsExactlyTheElevenMembersInSortedOrder) {
    make(path());
    // No flush is needed: the first write is already due, and its snapshot is taken when the delay
    // ends, so it holds changes made until then.
    diagnostics->accepted = 3;
    diagnostics->continuous = 2;
    diagnostics->currentClockMode = "displayLink";
    diagnostics->recordInterval(16.5);
    postFrame(-7);
    runFor(0.1);

    const Json json = file();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // Comparing the whole list checks names, number and order at once; an extra member fails as
    // surely as a missing one.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "absoluteVerticalPixels", "acceptedDiscreteEvents", "bypassedContinuousEvents", "clockMode",
                        "frameIntervalMaximumMs", "frameIntervalP95Ms", "frameIntervalsRecorded",
                        "largestVerticalFramePixels", "maximumPointerMismatchPixels", "outputLocationsChanged",
                        "postedFrames"}));
    EXPECT_EQ(json["acceptedDiscreteEvents"], 3);
    EXPECT_EQ(json["bypassedContinuousEvents"], 2);
    EXPECT_EQ(json["clockMode"], "displayLink");
    // One interval: it is both the maximum and the 95th percentile.
    EXPECT_EQ(json["frameIntervalMaximumMs"], 16.5);
    EXPECT_EQ(json["frameIntervalP95Ms"], 16.5);
    EXPECT_EQ(json["frameIntervalsRecorded"], 1);
    EXPECT_EQ(json["postedFrames"], 1);
    // The type is checked separately because the JSON library treats 3 and 3.0 as equal.
    EXPECT_TRUE(json["acceptedDiscreteEvents"].is_number_integer());
    EXPECT_TRUE(json["outputLocationsChanged"].is_boolean());
}

TEST_F(DiagnosticsTest, AFrameSourceThePlatformNamesIsATwelfthMember) {
    make(path());
    diagnostics->currentClockMode = "displayLink";
    diagnostics->currentFrameSource = "frame clock: vblank of card0 DP-1 at 59.95 Hz";
    runFor(0.1);
    Json json = file();
    EXPECT_EQ(json.size(), 12u);
    EXPECT_EQ(json["frameSource"], "frame clock: vblank of card0 DP-1 at 59.95 Hz");
    // Named no longer (stopped, or a platform that says nothing): the eleven again.
    diagnostics->currentFrameSource.clear();
    // Changing a field schedules nothing by itself, and the first write is already done, so the
    // cleared name reaches the file only through a flush.
    diagnostics->flush();
    runFor(0.1);
    json = file();
    EXPECT_EQ(json.size(), 11u);
    EXPECT_FALSE(json.contains("frameSource"));
}

TEST_F(DiagnosticsTest, TenFlushesWithinATenthOfASecondGiveOneWriteOfTheLaterState) {
    make(path());
    // Gets the initial write out of the way, so that the next one can come only from the flushes
    // below.
    runFor(0.1);
    ASSERT_EQ(writes, 1);

    // The flushes fall 9 ms apart, from 0 to 81 ms, and the loop ends at 90 ms, before the first
    // one's tenth of a second is up.
    for (int i = 0; i < 10; ++i) {
        diagnostics->flush();
        // Incremented after the flush on purpose: a snapshot taken at the last flush would hold 9,
        // not 10.
        ++diagnostics->accepted;
        runFor(0.009);
    }
    EXPECT_EQ(writes, 1);
    runFor(0.1);
    EXPECT_EQ(writes, 2);
    // The snapshot is taken when the delay ends, so it holds every change until then.
    EXPECT_EQ(file()["acceptedDiscreteEvents"], 10);
    runFor(1);
    EXPECT_EQ(writes, 2);
}

TEST_F(DiagnosticsTest, WhileTheWriterIsBusyOnlyTheNewestSnapshotWaits) {
    make(path());
    // The first write holds the writer until released.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::vector<std::int64_t> written;
    // Replaces the counting observer. It runs on the writer thread, so blocking inside it keeps
    // the writer busy for as long as the test wants.
    diagnostics->setWriteObserver([&](const ScrollDiagnostics::Snapshot& snapshot, bool) {
        std::unique_lock lock(mutex);
        written.push_back(snapshot.accepted);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the test thread can take it meanwhile. For later
        // snapshots the flag is already set and this returns at once.
        changed.wait(lock, [&] { return released; });
    });
    // Runs the loop directly instead of through runFor, which would wait for a writer that is held
    // until the end of the test.
    loop.runThrough(0.1);
    {
        std::unique_lock lock(mutex);
        // The writer must really hold the first snapshot before more are made; otherwise that one
        // could still be waiting and be replaced by a newer one.
        changed.wait(lock, [&] { return entered; });
    }

    // Thousands of flushes, each with 20 000 intervals to copy: one snapshot waits.
    for (int i = 0; i < 20000; ++i) diagnostics->recordInterval(16.7);
    for (int i = 1; i <= 3000; ++i) {
        ++diagnostics->accepted;
        diagnostics->flush();
        // Lets each flush's delay run out, so 3000 separate snapshots are taken while the writer
        // is held, rather than one for them all.
        loop.runThrough(loop.now() + 0.1);
    }
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    diagnostics->waitForWrites();
    EXPECT_EQ(written, (std::vector<std::int64_t>{0, 3000})) << "the first, then only the newest";
    EXPECT_EQ(file()["acceptedDiscreteEvents"], 3000);
    EXPECT_EQ(file()["frameIntervalsRecorded"], 20000);
}

// A number of intervals and the zero-based position in sorted order where their 95th percentile is
// expected.
struct PercentileCase {
    std::size_t count;
    std::size_t index;
};

// GoogleTest finds this by argument type and uses it in messages; without it, it would print the
// struct's raw bytes.
void PrintTo(const PercentileCase& c, std::ostream* out) { *out << "n=" << c.count; }

struct PercentileTest : DiagnosticsTest, ::testing::WithParamInterface<PercentileCase> {};

// The element at truncate((n − 1) × 0.95) of the sorted intervals, no interpolation.
TEST_P(PercentileTest, NinetyFifthPercentileTakesTheTruncatedIndex) {
    const auto [count, index] = GetParam();
    make(path());
    // Recorded from largest to smallest: the file sorts them.
    for (std::size_t i = count; i > 0; --i) diagnostics->recordInterval(1.5 * static_cast<double>(i));
    runFor(0.1);

    const Json json = file();
    EXPECT_EQ(json["frameIntervalsRecorded"], count);
    // Sorted, position k holds 1.5 × (k + 1). For 20 intervals, 19 × 0.95 = 18.05 is cut to 18, so
    // the file must say 1.5 × 19 = 28.5. Multiples of 1.5 are exact in binary, which allows an
    // exact comparison.
    EXPECT_EQ(json["frameIntervalP95Ms"], 1.5 * static_cast<double>(index + 1));
    EXPECT_EQ(json["frameIntervalMaximumMs"], 1.5 * static_cast<double>(count));
}

// Ten intervals tell truncating from rounding: 9 × 0.95 = 8.55 gives 8, not 9. With 21 and 101 the
// product is whole, 19 and 95. The lambda's names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Diagnostics, PercentileTest,
                         ::testing::Values(PercentileCase{1, 0}, PercentileCase{10, 8}, PercentileCase{20, 18},
                                           PercentileCase{21, 19}, PercentileCase{101, 95}),
                         [](const auto& row) { return "n" + std::to_string(row.param.count); });

TEST_F(DiagnosticsTest, IntervalsStopAtTwentyThousandWhileFramesGoOn) {
    make(path());
    // Five past the limit: intervals 0 to 19999 are kept and 20000 to 20004 are not, while all
    // 20005 frames count. Since the values rise, a late one that slipped in would show in the
    // maximum.
    constexpr int total = 20005;
    for (int i = 0; i < total; ++i) {
        diagnostics->recordInterval(static_cast<double>(i));
        postFrame(1);
    }
    EXPECT_EQ(diagnostics->frameIntervals().size(), 20000u);
    EXPECT_EQ(diagnostics->frames(), total);
    runFor(0.1);

    const Json json = file();
    EXPECT_EQ(json["frameIntervalsRecorded"], 20000);
    EXPECT_EQ(json["postedFrames"], total);
    EXPECT_EQ(json["frameIntervalMaximumMs"], 19999.0); // later intervals were dropped
}

TEST_F(DiagnosticsTest, UnwritablePathFailsSilentlyAndTheNextFlushTriesAgain) {
    // Not created until later, so the recorder has no folder to write into.
    const std::filesystem::path folder = dir.path() / "missing";
    const std::string where = (folder / "diagnostics.json").string();
    make(where);
    runFor(0.1);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(dir.entries().empty());

    // Recording goes on regardless.
    postFrame(-4);
    diagnostics->recordInterval(16);
    EXPECT_EQ(diagnostics->frames(), 1);
    // Neither the failed write nor newly recorded data schedules another attempt; only a flush
    // does.
    EXPECT_FALSE(diagnostics->flushPending());

    diagnostics->flush();
    runFor(0.1);
    EXPECT_EQ(failures, 2);

    std::filesystem::create_directory(folder);
    diagnostics->flush();
    runFor(0.1);
    EXPECT_EQ(writes, 1);
    // The frame posted while the path could not be written was kept, and −4 counts as 4.
    EXPECT_EQ(Json::parse(test::readFile(where))["absoluteVerticalPixels"], 4);
}

TEST_F(DiagnosticsTest, OutputLocationsChangedOnceAnyFrameLeavesTheFirstLocation) {
    struct Case {
        const char* name;
        std::vector<Point> locations;
        bool changed;
    };
    const Case cases[] = {
        {"one frame", {{10, 20}}, false},
        {"all at the first location", {{10, 20}, {10, 20}, {10, 20}}, false},
        {"x differs", {{10, 20}, {11, 20}}, true},
        {"y differs by a fraction", {{10, 20}, {10, 20.5}}, true},
        {"back at the first location stays changed", {{10, 20}, {30, 40}, {10, 20}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, because once the flag is set, later frames do not clear
        // it.
        make(path());
        for (const Point& location : c.locations) postFrame(-1, 0, location);
        EXPECT_EQ(diagnostics->outputLocationsChanged(), c.changed);
    }
}

TEST_F(DiagnosticsTest, OnlyTheAbsoluteVerticalDeltaIsSummed) {
    struct Step {
        std::int32_t vertical;
        std::int32_t horizontal;
        // Running total after this step, not the step's own share: 7 + 3 + 0 + 12 = 22.
        std::int64_t pixels;
        std::int64_t largest;
    };
    const Step steps[] = {
        {-7, 0, 7, 7},   // −7 adds 7
        {3, 0, 10, 7},   // a smaller frame leaves the largest
        {0, 5, 10, 7},   // horizontal only: a frame, no pixels
        {-12, 4, 22, 12},
    };
    make(path());
    std::int64_t frames = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.vertical);
        postFrame(step.vertical, step.horizontal);
        EXPECT_EQ(diagnostics->frames(), ++frames);
        EXPECT_EQ(diagnostics->outputPixels(), step.pixels);
        EXPECT_EQ(diagnostics->largestFramePixels(), step.largest);
    }
    runFor(0.1);
    EXPECT_EQ(file()["absoluteVerticalPixels"], 22);
    EXPECT_EQ(file()["largestVerticalFramePixels"], 12);
}

TEST_F(DiagnosticsTest, PointerMismatchIsTheLargestDistanceMeasured) {
    make(path());
    events.pointer = Point{100, 100};
    // The frame is 3 across and 4 down from the pointer, a distance of √(9 + 16) = 5. The next one
    // is only 1 away and must not lower the maximum.
    postFrame(-1, 0, {103, 104});
    EXPECT_EQ(diagnostics->maximumPointerMismatch(), 5);
    postFrame(-1, 0, {100, 101});
    EXPECT_EQ(diagnostics->maximumPointerMismatch(), 5);
    // Where the pointer cannot be told, the frame still counts but is not measured.
    events.pointer = std::nullopt;
    // Measured against the last known pointer, this would be about 1131 away, so an unchanged 5
    // shows that it was skipped.
    postFrame(-1, 0, {900, 900});
    EXPECT_EQ(diagnostics->maximumPointerMismatch(), 5);
    EXPECT_EQ(diagnostics->frames(), 3);
}

TEST_F(DiagnosticsTest, FlushOffTheMainThreadAborts) {
    // This style starts the test program afresh for the child process instead of going on from a
    // fork, which is unreliable once other threads exist, as the writer does here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    make(path());
    // The abort happens in the child process. Its error output must match the text below, so dying
    // for some other reason does not pass.
    EXPECT_DEATH(
        {
            std::thread other([this] { diagnostics->flush(); });
            other.join();
        },
        "off the main thread");
}

} // namespace
} // namespace rovelin
