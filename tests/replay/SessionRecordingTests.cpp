// A session driven in the simulated platform and recorded at the engine's
// seams replays to the very frames and verdicts the engine gave; a recording
// cut at its size or time limit ends on a whole step and replays up to there.

#include "../engine/TestSupport.h"
#include "Replay.h"

#include <rovelin/ReplayFormat.h>
#include <rovelin/ScrollEngine.h>
#include <rovelin/SessionRecorder.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace rovelin {
namespace {

// Frame ticks that come late by a varying fraction of a millisecond, as a
// timer on a busy desktop does: a replay at ideal tick times would differ.
class LateTicks final : public FrameClockPlatform {
public:
    // Holds references to the displays and the loop, so both have to outlive it; Session declares
    // sim ahead of ticks for that reason.
    LateTicks(sim::ScriptedDisplays& displays, sim::VirtualRunLoop& loop) : inner_(displays), loop_(loop) {}

    std::optional<DisplayID> displayContaining(Point point) override { return inner_.displayContaining(point); }
    DisplayID mainDisplay() override { return inner_.mainDisplay(); }
    Rect displayBounds(DisplayID display) override { return inner_.displayBounds(display); }
    std::span<const ScreenInfo> screens() override { return inner_.screens(); }
    std::optional<ScreenInfo> mainScreen() override { return inner_.mainScreen(); }
    bool supportsDisplayLinks() override { return false; }
    // A display link asked for anyway becomes the same late timer at the preferred rate: 60 frames
    // a second gives an interval of 1/60 s.
    std::unique_ptr<ScheduledCallback> makeDisplayLink(const ScreenInfo&, FrameRateRange range,
                                                       std::function<void()> frame) override {
        return makeRepeatingTimer(1 / range.preferred, 0, std::move(frame));
    }
    // The second number is left unnamed and unused: lateness here comes from schedule() alone, so
    // a run repeats exactly.
    std::unique_ptr<ScheduledCallback> makeRepeatingTimer(double interval, double,
                                                          std::function<void()> action) override {
        auto state = std::make_shared<State>(State{true, 0, interval, std::move(action)});
        schedule(state);
        return std::make_unique<Handle>(state);
    }
    bool isMainThread() override { return true; }

private:
    // Shared by the handle and the callback waiting in the loop, so a callback that comes due
    // after the handle is gone still finds valid memory and sees alive as false.
    struct State {
        bool alive;
        int count;
        double interval;
        std::function<void()> action;
    };
    struct Handle final : ScheduledCallback {
        explicit Handle(std::shared_ptr<State> shared) : state(std::move(shared)) {}
        // Dropping the handle stops the timer. The callback already queued is not removed from the
        // loop; it runs once more and returns at its alive check.
        ~Handle() override { invalidate(); }
        void invalidate() override { state->alive = false; }
        std::shared_ptr<State> state;
    };
    void schedule(const std::shared_ptr<State>& state) {
        // The factor (count * 7) % 5 runs 0, 2, 4, 1, 3 and then repeats, so the delays are 0,
        // 0.6, 1.2, 0.3 and 0.9 ms. They are irregular but the same on every run.
        const double late = 0.0003 * ((state->count * 7) % 5);
        // Each wait is counted from the previous tick, so lateness adds up instead of being made
        // good by the next tick.
        loop_.callAfter(state->interval + late, [this, state] {
            if (!state->alive) return;
            ++state->count;
            // The next tick is queued before the action runs. If the action drops its own handle,
            // alive turns false and that queued tick does nothing.
            schedule(state);
            state->action();
        });
    }

    sim::ScriptedDisplays& inner_;
    sim::VirtualRunLoop& loop_;
};

// The engine on the simulated platform, through a recorder, as the
// application builds it.
struct Session {
    // The member order matters: ticks refers to sim, the recorder is built from both, and the
    // engine takes the recorder's platform. Destruction runs in reverse, so the engine goes first.
    sim::SimulatedPlatform sim;
    LateTicks ticks{sim.displays, sim.loop};
    SessionRecorder recorder{EnginePlatform{sim.events, sim.workspace, sim.loop, ticks, sim.loop}};
    // Built on recorder.platform() and not on sim directly, so what passes between engine and
    // platform goes through the recorder.
    ScrollEngine engine{recorder.platform(), nullptr};
    // Events that reached the engine: a paused engine has no tap.
    std::size_t reached = 0;

    Session() {
        // Recording starts some time into the uptime, as it does on a desktop.
        sim.loop.runThrough(4321.125);
        sim.workspace.frontmost = RunningApplication{"org.example.Browser", "Browser"};
        engine.stream().speed = 1.0;
        engine.excluded = {"org.example.Game"};
        if (engine.start()) engine.enabled = true;
    }

    // The same 4321.125 that the constructor runs to. It is exact in binary, which lets tests look
    // for times such as 4321.625 as text in the script.
    double start() const { return 4321.125; }
    // Case times count from half a second after the start, so t = 0 is 4321.625. Calls have to
    // come in rising order of t, since the loop's clock moves forward.
    void at(double t) { sim.loop.runBefore(start() + 0.5 + t); }
    void send(EventType type, const ScrollEvent& event) {
        // Counted before delivery, because handling the event could itself change the tap. The
        // total is later compared with the number of verdicts in the replay.
        if (sim.events.liveTap() && sim.events.liveTap()->isEnabled()) ++reached;
        sim.events.deliver(type, event);
    }
    void wheel(double t, std::int64_t lines, EventFlags flags = 0) {
        at(t);
        send(EventType::scrollWheel, sim::wheelEvent(lines, 0, flags, sim.events.pointer.value_or(Point{})));
    }
    void modifiers(double t, EventFlags flags) {
        at(t);
        // The pointer has to be set here, as it is read without a check; wheel() falls back to the
        // origin instead.
        send(EventType::flagsChanged, ScrollEvent(EventType::flagsChanged, *sim.events.pointer, flags));
    }
    // Runs until every glide has ended.
    void settle() { sim.loop.runThrough(sim.loop.now() + 3); }
};

// Writes the live posts with the replay's own line format, time included, so that live and
// replayed frames can be compared as plain strings.
std::vector<std::string> postedLines(const Session& session) {
    std::vector<std::string> lines;
    for (const auto& posted : session.sim.events.posted) lines.push_back(replay::postLine(posted.time, posted.event));
    return lines;
}

std::vector<std::string> replayedPosts(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out;
    const replay::RunResult result = replay::runScript(in, out, "");
    // A failed run is reported but does not end the function: the posts written up to then are
    // still returned, and the caller's comparison shows where they stop.
    EXPECT_EQ(result.status, replay::RunResult::complete) << result.error.message;
    std::vector<std::string> posts;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        // The replay's output holds other lines too; those with the quoted word post are the
        // frames.
        if (line.find("\"post\"") != std::string::npos) posts.push_back(line);
    }
    return posts;
}

replay::VerifyResult verify(const std::string& script) {
    std::istringstream in(script);
    return replay::verifyScript(in);
}

// The name becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits or underscores.
struct SessionCase {
    const char* name;
    std::function<void(Session&)> drive;
};

template <class Case>
    requires requires(const Case& c) { c.name; }
// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name;
// otherwise it would dump the bytes of the struct. The constraint lets one template serve both
// case tables.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const SessionCase sessions[] = {
    {"Glide", [](Session& s) { s.wheel(0, -1); }},
    {"Bursts",
     [](Session& s) {
         // Gaps of 40, 30 and 20 ms: the notches come faster and faster. The second burst follows
         // after a pause and with the opposite sign.
         for (double t : {0.0, 0.04, 0.07, 0.09}) s.wheel(t, -1);
         for (double t : {0.8, 0.81, 0.83}) s.wheel(t, 2);
     }},
    {"Reversal",
     [](Session& s) {
         s.wheel(0, -1);
         s.wheel(0.05, -1);
         // The sign turns 70 ms after the last notch, to meet a glide still under way.
         s.wheel(0.12, 1);
     }},
    {"ShiftThenControl",
     [](Session& s) {
         s.wheel(0, -1, EventFlag::shift);
         // The change of keys arrives as an event of its own, between two notches, so the
         // recording has to keep it in its place among the wheel events.
         s.modifiers(0.06, EventFlag::control);
         s.wheel(0.1, -1, EventFlag::control);
         s.modifiers(0.2, 0);
         s.wheel(0.25, 1);
     }},
    {"Click",
     [](Session& s) {
         s.wheel(0, -3);
         s.at(0.1);
         // The click comes 100 ms into the glide of a three-line notch, and the later notch starts
         // scrolling afresh.
         s.send(EventType::leftMouseDown, ScrollEvent(EventType::leftMouseDown, {960, 540}));
         s.wheel(0.3, -1);
     }},
    {"AppSwitch",
     [](Session& s) {
         s.wheel(0, -2);
         s.at(0.08);
         // This application is in the excluded list set by Session, so the notch at 0.1 meets an
         // excluded application in front and the one at 0.3 an ordinary one.
         s.sim.workspace.activate(RunningApplication{"org.example.Game", "Game"});
         s.wheel(0.1, -1);
         s.at(0.2);
         s.sim.workspace.activate(RunningApplication{"org.example.Editor", "Editor"});
         s.wheel(0.3, -1);
     }},
    {"DisplayChange",
     [](Session& s) {
         s.wheel(0, -2);
         s.at(0.1);
         // The new layout is in place before screensChanged() announces it, so whoever asks for
         // the screens on that notice gets the new ones.
         s.sim.displays.setDisplays({sim::SimulatedDisplay{1, {0, 0, 1920, 1080}, 60, true},
                                     sim::SimulatedDisplay{2, {1920, 0, 2560, 1440}, 144, true}});
         s.sim.workspace.screensChanged();
         // The second display spans x from 1920 to 4480, so 2500 lies on it, and so does the later
         // 2600.
         s.sim.events.pointer = Point{2500, 700};
         s.wheel(0.2, -2);
         // Moved while the glide runs: later frames are located there.
         s.at(0.26);
         s.sim.events.pointer = Point{2600, 720};
     }},
    {"SleepTrackpadAndSettings",
     [](Session& s) {
         s.wheel(0, -2);
         s.at(0.05);
         s.sim.workspace.sleep();
         s.wheel(0.2, -1);
         // Starts as a wheel event of no lines; the fields set below turn it into a continuous
         // scroll with a movement in points, as a trackpad sends.
         ScrollEvent trackpad = sim::wheelEvent(0, 0, 0, {960, 540});
         trackpad.setIntegerValue(EventField::scrollWheelPointDeltaAxis1, -4);
         trackpad.setIntegerValue(EventField::scrollWheelIsContinuous, 1);
         trackpad.setIntegerValue(EventField::scrollWheelScrollPhase, 2);
         s.at(0.25);
         s.send(EventType::scrollWheel, trackpad);
         s.wheel(0.4, -1);
         // A save while a glide runs, as the settings window does it.
         s.at(0.45);
         // Settings change in the middle of a recording here. The replay can match from this point
         // only if the script carries the new values along.
         s.engine.stream().speed = 2.5;
         s.engine.stream().reversed = true;
         s.engine.cancelGlide();
         s.wheel(0.6, -1);
         // Paused and turned on again from the menu.
         s.at(0.7);
         s.engine.enabled = false;
         s.engine.cancelGlide();
         s.engine.stop();
         // Sent while the engine is stopped. Without an enabled tap it is not added to reached, so
         // the replay must show no verdict for it either.
         s.wheel(0.75, -1);
         s.at(0.8);
         if (s.engine.start()) s.engine.enabled = true;
         s.wheel(0.9, -1);
     }},
};

struct RecordedSessionTest : ::testing::TestWithParam<SessionCase> {};

TEST_P(RecordedSessionTest, ReplaysToTheFramesTheEnginePosted) {
    test::TempDir dir;
    const std::string path = dir.file("session.jsonl");
    Session session;
    // start() gives back a problem, or nothing when recording has begun. It comes before drive(),
    // so the script covers every frame the session posts.
    ASSERT_EQ(session.recorder.start(session.engine, path), std::nullopt);
    GetParam().drive(session);
    // The glides run out before the recording stops; otherwise the last frames would be posted but
    // missing from the script.
    session.settle();
    const std::optional<RecordingOutcome> outcome = session.recorder.stop();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, RecordingEnd::stopped);

    const std::vector<std::string> posted = postedLines(session);
    // Without this, a session that posted nothing would pass the comparisons below with two empty
    // lists.
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(outcome->frames, posted.size());
    const std::string script = test::readFile(path);
    EXPECT_EQ(replayedPosts(script), posted);
    const replay::VerifyResult verified = verify(script);
    EXPECT_EQ(verified.status, replay::VerifyResult::matched) << verified.error.line << ": " << verified.error.message;
    EXPECT_EQ(verified.frames, posted.size());
    // Verdicts are counted against events that reached a live tap, not against events sent; the
    // two differ when a case pauses the engine.
    EXPECT_EQ(verified.verdicts, session.reached);
}

INSTANTIATE_TEST_SUITE_P(Recording, RecordedSessionTest, ::testing::ValuesIn(sessions),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Recording, AScriptAtIdealTickTimesWouldNotMatch) {
    // The ticks of the session above come late; only the recorded ones give
    // its frames back.
    test::TempDir dir;
    Session session;
    ASSERT_EQ(session.recorder.start(session.engine, dir.file("s.jsonl")), std::nullopt);
    for (double t : {0.0, 0.04, 0.07}) session.wheel(t, -1);
    session.settle();
    session.recorder.stop();
    std::string script = test::readFile(dir.file("s.jsonl"));
    const std::string recorded = R"("ticks":"recorded")";
    ASSERT_NE(script.find(recorded), std::string::npos);
    // Both changes are needed: the header now asks for scheduled ticks, and the loop below drops
    // the recorded ones.
    script.replace(script.find(recorded), recorded.size(), R"("ticks":"scheduled")");
    std::string withoutTicks;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(R"("do":"tick")") == std::string::npos) withoutTicks += line + '\n';
    }
    // The result must be a difference, not an error: the edited script is still valid, and what
    // fails to match is the frames.
    EXPECT_EQ(verify(withoutTicks).status, replay::VerifyResult::differs);
}

TEST(Recording, KeepsApplicationIdsOutUnlessAskedAndTheFileIsTheUsersOnly) {
    for (const bool ids : {false, true}) {
        test::TempDir dir;
        const std::string path = dir.file("session.jsonl");
        Session session;
        RecordingOptions options;
        options.applicationIds = ids;
        ASSERT_EQ(session.recorder.start(session.engine, path, options), std::nullopt);
        // Puts the activation at 4321.125 + 0.5 = 4321.625, the time looked for in the script
        // below.
        session.at(0);
        session.sim.workspace.activate(RunningApplication{"org.example.Editor", "Editor"});
        session.modifiers(0.1, EventFlag::shift);
        session.recorder.stop();

        const std::string script = test::readFile(path);
        EXPECT_EQ(script.find("org.example") != std::string::npos, ids) << script;
        // With ids kept, the word is found as part of org.example.Editor; without them, neither
        // the id nor the name may supply it.
        EXPECT_EQ(script.find("Editor") != std::string::npos, ids) << "names never";
        if (!ids) {
            // The browser in front, the excluded game, then the editor.
            EXPECT_NE(script.find(R"("frontmost":"app-1")"), std::string::npos) << script;
            EXPECT_NE(script.find(R"("excluded":["app-2"])"), std::string::npos) << script;
            EXPECT_NE(script.find(R"({"t":4321.625,"do":"activate","app":"app-3"})"), std::string::npos) << script;
        }
        EXPECT_NE(script.find(R"("flags":["shift"])"), std::string::npos);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask leaves out the file type bits that st_mode also carries. 0600 is reading and
        // writing for the owner and nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"session.jsonl"}) << "no temporary file is left";
    }
}

TEST(Recording, TheApplicationsOwnTimersAreNoTicks) {
    // The health check's timer goes through the same seams as the frame clock.
    test::TempDir dir;
    Session session;
    int checks = 0;
    // One timer is made before the recording and one during it, as the recorder must tell both
    // from the frame clock. The handles are kept in variables because dropping one stops its
    // timer.
    auto health = session.recorder.platform().displays.makeRepeatingTimer(2.0, 0.4, [&] { ++checks; });
    ASSERT_EQ(session.recorder.start(session.engine, dir.file("s.jsonl")), std::nullopt);
    auto later = session.recorder.platform().displays.makeRepeatingTimer(2.0, 0.4, [&] { ++checks; });
    session.sim.loop.runThrough(session.start() + 5);
    session.recorder.stop();
    // Each timer fires about 2 and 4 seconds after the start; the third round would come after 6,
    // past the 5 run here. Two timers of two calls make 4.
    EXPECT_EQ(checks, 4);
    EXPECT_EQ(test::readFile(dir.file("s.jsonl")).find(R"("do":"tick")"), std::string::npos);
}

TEST(Recording, NothingAppearsUnderTheNameUntilTheRecordingEnds) {
    test::TempDir dir;
    const std::string path = dir.file("session.jsonl");
    Session session;
    ASSERT_EQ(session.recorder.start(session.engine, path), std::nullopt);
    session.wheel(0, -1);
    // The recording is under way with a notch already in it, yet the final name must not exist
    // before stop().
    EXPECT_FALSE(std::filesystem::exists(path));
    session.recorder.stop();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(session.recorder.stop(), std::nullopt) << "stopped once";
}

TEST(Recording, AFolderThatIsNotThereIsSaidAtTheStart) {
    test::TempDir dir;
    Session session;
    // The parent folder does not exist, so the problem has to come back from start() itself and
    // not when the recording is stopped.
    const auto problem = session.recorder.start(session.engine, dir.file("missing/session.jsonl"));
    ASSERT_TRUE(problem);
    EXPECT_FALSE(session.recorder.isRecording());
    session.wheel(0, -1);
    session.settle();
    EXPECT_FALSE(session.sim.events.posted.empty()) << "smoothing goes on";
}

// ---- Limits

struct LimitCase {
    const char* name;
    RecordingOptions options;
    RecordingEnd end;
};

struct RecordingLimitTest : ::testing::TestWithParam<LimitCase> {};

TEST_P(RecordingLimitTest, EndsCleanlyAndReplaysUpToThere) {
    const LimitCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("session.jsonl");
    Session session;
    // A list rather than a single value, so that a second notice of the same end would show up in
    // the count.
    std::vector<RecordingOutcome> ended;
    session.recorder.setEndObserver([&](const RecordingOutcome& outcome) { ended.push_back(outcome); });
    ASSERT_EQ(session.recorder.start(session.engine, path, c.options), std::nullopt);
    // Five seconds of notches, each glide left to end.
    for (int i = 0; i < 10; ++i) session.wheel(0.5 * i, i % 3 == 2 ? 1 : -1);
    session.settle();

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].end, c.end);
    EXPECT_FALSE(session.recorder.isRecording());
    // The recording has already ended by itself; its outcome went to the observer, and stop() has
    // nothing left to give.
    EXPECT_EQ(session.recorder.stop(), std::nullopt);
    const std::string script = test::readFile(path);
    // The closing end line counts towards the limit too, so room for it has to be kept while
    // recording.
    EXPECT_LE(script.size(), c.options.maximumBytes);
    EXPECT_EQ(ended[0].bytes, script.size());
    // The script ends in a newline, so the search starts one character before it and finds the
    // newline that precedes the last line. For "a\nb\n" this gives "b\n".
    const std::string last = script.substr(script.rfind('\n', script.size() - 2) + 1);
    EXPECT_NE(last.find(R"("do":"end"})"), std::string::npos) << last;

    // The frames up to the cut, and no more.
    const std::vector<std::string> posted = postedLines(session);
    const std::vector<std::string> replayed = replayedPosts(script);
    ASSERT_GT(replayed.size(), 0u);
    // Fewer frames than the engine posted proves that the cut really fell inside the session. It
    // also keeps the range taken from posted below within its bounds.
    ASSERT_LT(replayed.size(), posted.size());
    EXPECT_EQ(replayed, std::vector<std::string>(posted.begin(), posted.begin() + static_cast<long>(replayed.size())));
    EXPECT_EQ(ended[0].frames, replayed.size());
    const replay::VerifyResult verified = verify(script);
    EXPECT_EQ(verified.status, replay::VerifyResult::matched) << verified.error.line << ": " << verified.error.message;
    if (c.end == RecordingEnd::timeLimit) {
        // 4321.125 + 2 = 4323.125: the end carries the time of the limit itself, not that of some
        // later event.
        EXPECT_NE(last.find(R"({"t":4323.125,"do":"end"})"), std::string::npos) << "two seconds after the start";
    }
}

// Sets both limits, so that a case can put one within reach and the other far away: 6000 bytes
// with 600 seconds, or 10 MiB with 2 seconds.
RecordingOptions limitedTo(std::uint64_t bytes, double seconds) {
    RecordingOptions options;
    options.maximumBytes = bytes;
    options.maximumSeconds = seconds;
    return options;
}

INSTANTIATE_TEST_SUITE_P(Recording, RecordingLimitTest,
                         ::testing::Values(LimitCase{"Size", limitedTo(6000, 600), RecordingEnd::sizeLimit},
                                           LimitCase{"Time", limitedTo(10 * 1024 * 1024, 2), RecordingEnd::timeLimit}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Recording, AWriteThatFailsLosesTheRecordingAndSaysSo) {
    // Files may grow to 32 KiB here: the first 64 KiB write fails (EFBIG).
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error
    // that the recorder can handle.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. The hard one stays as it was, so the old value can be set
    // again without special rights.
    small.rlim_cur = 32 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    test::TempDir dir;
    Session session;
    std::vector<RecordingOutcome> ended;
    session.recorder.setEndObserver([&](const RecordingOutcome& outcome) { ended.push_back(outcome); });
    ASSERT_EQ(session.recorder.start(session.engine, dir.file("s.jsonl")), std::nullopt);
    // Up to 30 seconds of notches, enough to fill the recorder's buffer; the loop stops as soon as
    // the failure has ended the recording.
    for (int i = 0; i < 60 && session.recorder.isRecording(); ++i) session.wheel(0.5 * i, -1);
    session.settle();
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The signal's old handling comes back after the limit is lifted, so no write can meet the
    // small limit with the default action in force.
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].end, RecordingEnd::failed);
    EXPECT_FALSE(ended[0].problem.empty());
    EXPECT_TRUE(dir.entries().empty()) << "neither the file nor its temporary copy";
    EXPECT_FALSE(session.sim.events.posted.empty()) << "smoothing goes on";
}

TEST(Recording, TheTimeLimitEndsAnIdleRecordingToo) {
    test::TempDir dir;
    Session session;
    std::vector<RecordingOutcome> ended;
    session.recorder.setEndObserver([&](const RecordingOutcome& outcome) { ended.push_back(outcome); });
    ASSERT_EQ(session.recorder.start(session.engine, dir.file("idle.jsonl"), limitedTo(1 << 20, 600)), std::nullopt);
    // No event is sent, so the end cannot hang on one arriving. One second short of the 600 the
    // recording must still run, and one second past it must have ended.
    session.sim.loop.runThrough(session.start() + 599);
    EXPECT_TRUE(ended.empty());
    session.sim.loop.runThrough(session.start() + 601);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].end, RecordingEnd::timeLimit);
    // A recording without frames is still a whole script that the replay accepts.
    EXPECT_EQ(verify(test::readFile(dir.file("idle.jsonl"))).status, replay::VerifyResult::matched);
}

} // namespace
} // namespace rovelin
