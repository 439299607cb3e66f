// The engine end to end on the simulated platform, in virtual time: what
// passes, what is taken over, when the glide is cancelled, how the clock is
// timed, and what the recorder is told.

#include "TestSupport.h"

#include <rovelin/ScrollEngine.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace rovelin {
namespace {

using sim::wheelEvent;

// Middle of a 1920 × 1080 area. The two-display test relies on this point lying inside its first
// display and outside its second.
constexpr Point centre{960, 540};
// Flag bit of Caps Lock: carried by events, but not a modifier the engine weighs.
constexpr EventFlags alphaShift = 0x10000;

// Uses the one string for both fields, so two values built from the same id compare equal. The
// exclusion table builds RunningApplication directly where the identifier has to be absent.
RunningApplication app(const std::string& id) { return RunningApplication{id, id}; }

// Carries the continuous flag and vertical pixels but no marker. The engine's own frames are
// continuous too, so the marker is what sets the two apart.
ScrollEvent trackpadEvent(std::int64_t pixels) {
    ScrollEvent event(EventType::scrollWheel, centre);
    event.setIntegerValue(EventField::scrollWheelIsContinuous, 1);
    event.setIntegerValue(EventField::scrollWheelPointDeltaAxis1, pixels);
    return event;
}

// Starts from an ordinary notch down, which would be taken over by itself. If this event passes,
// the third axis is the reason.
ScrollEvent thirdAxisEvent() {
    ScrollEvent event = wheelEvent(-1);
    event.setIntegerValue(EventField::scrollWheelDeltaAxis3, 1);
    return event;
}

ScrollEvent flagsEvent(EventFlags flags) { return ScrollEvent(EventType::flagsChanged, centre, flags); }
ScrollEvent pressEvent(EventType type) { return ScrollEvent(type, centre); }

// Works on its own copy, so the caller's event stays unmarked. The value written is the one the
// stream puts into the frames it posts.
ScrollEvent marked(ScrollEvent event) {
    event.setIntegerValue(EventField::sourceUserData, ScrollEventStream::marker);
    return event;
}

// Failing table rows print as their names.
template <class Case>
    requires requires(const Case& c) { c.name; }
// GoogleTest finds this through argument-dependent lookup, because the case types share its
// namespace. The constraint limits it to types with a name member; a table type without one falls
// back to the default printing.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Time stands still until a test assigns now. The run loop keeps its own virtual time, so the two
// can be set apart on purpose.
struct ManualClock final : Clock {
    double now = 0;
    double uptimeSeconds() override { return now; }
};

// One engine on a fresh simulated platform. "org.example.Viewer" is in front.
struct EngineTest : ::testing::Test {
    test::TempDir dir;
    sim::SimulatedPlatform sim;
    // Must stay declared after sim: members are destroyed in reverse order, and the engine works
    // through services that belong to sim.
    std::unique_ptr<ScrollEngine> engine;

    // The front application has to be set before make(), because the engine reads it while it is
    // being constructed.
    void SetUp() override {
        sim.workspace.frontmost = app("org.example.Viewer");
        make();
    }

    // `clock` stands in for the run loop's uptime when given.
    void make(bool withDiagnostics = false, Clock* clock = nullptr) {
        // Destroys the old engine first. Assigning a new one directly would construct it while the
        // old one was still alive on the same platform.
        engine.reset();
        std::unique_ptr<ScrollDiagnostics> diagnostics;
        if (withDiagnostics) diagnostics = ScrollDiagnostics::fromValue(diagnosticsPath(), sim.loop, sim.events);
        EnginePlatform platform = sim.platform();
        if (clock) {
            // Replaces the clock alone. The ticks are still fired by the simulated run loop, so a
            // test decides separately when a tick fires and what time the engine reads in it.
            engine = std::make_unique<ScrollEngine>(
                EnginePlatform{platform.events, platform.workspace, *clock, platform.displays, platform.runLoop},
                std::move(diagnostics));
        } else {
            engine = std::make_unique<ScrollEngine>(platform, std::move(diagnostics));
        }
    }
    std::string diagnosticsPath() const { return dir.file("diagnostics.json"); }

    // As the application turns smoothing on.
    void turnOn() {
        // A fatal assertion leaves this function but not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE; the same holds for startGlide().
        ASSERT_TRUE(engine->start());
        engine->enabled = true;
    }

    TapVerdict send(const ScrollEvent& event) { return sim.events.deliver(event.type(), event); }
    // Counts from the loop's present time and includes work due exactly at the end. Three ticks at
    // 60 Hz end at 3/60 = 0.05 s, so runFor(0.05) from a fresh start runs all three.
    void runFor(double seconds) { sim.loop.runThrough(sim.loop.now() + seconds); }
    // Far longer than any glide of these tests.
    void runToIdle() { runFor(10); }

    // Adds up vertical pixels from index from onwards; down is negative. A test that notes
    // posted.size() first can later sum just the frames that followed.
    std::int64_t pixelsPosted(std::size_t from = 0) const {
        std::int64_t sum = 0;
        for (std::size_t i = from; i < sim.events.posted.size(); ++i)
            sum += sim.events.posted[i].event.integerValue(EventField::scrollWheelPointDeltaAxis1);
        return sum;
    }
    // Asks for both halves of the state: a clock that still ticks and a stream that still has
    // distance to post. A cancel must end both.
    bool gliding() const { return engine->frameClock().isRunning() && engine->stream().hasPendingFrames(); }

    // A notch down (−30 px), three frames into its glide.
    void startGlide(EventFlags flags = 0) {
        // The modifiers given here become the ones the glide runs under. Tests with a recorder
        // count this notch as their one accepted event.
        ASSERT_EQ(send(wheelEvent(-1, 0, flags)), TapVerdict::drop);
        runFor(0.05);
        ASSERT_TRUE(gliding());
        ASSERT_EQ(sim.events.posted.size(), 3u);
    }

    void expectCancelled() {
        EXPECT_FALSE(engine->frameClock().isRunning());
        EXPECT_FALSE(engine->stream().hasPendingFrames());
        const std::size_t before = sim.events.posted.size();
        // Lets another second of virtual time pass, so that a tick left scheduled by mistake would
        // fire and show up as an extra frame. Tests that go on after this call are therefore a
        // second later.
        runFor(1);
        EXPECT_EQ(sim.events.posted.size(), before) << "a frame was posted after the cancel";
    }

    void expectGlideGoesOn() {
        EXPECT_TRUE(gliding());
        runToIdle();
        // Sums from the very first frame, so the expected −30 holds when startGlide() sent the
        // sole notch of the test.
        EXPECT_EQ(pixelsPosted(), -30) << "the glide did not run its whole distance";
    }
};

// The pointer is placed where the event happened, away from centre, so the location check on each
// frame cannot succeed through a default position.
TEST_F(EngineTest, OneNotchGlidesItsWholeDistanceInMarkedPixelFrames) {
    ASSERT_NO_FATAL_FAILURE(turnOn());
    sim.events.pointer = Point{700, 300};
    ASSERT_EQ(send(wheelEvent(-1, 0, 0, {700, 300})), TapVerdict::drop);
    EXPECT_EQ(engine->frameClock().mode(), ScrollFrameClock::timerFallback);
    runToIdle();

    EXPECT_EQ(pixelsPosted(), -30); // 1 line × 10 px × speed 1 × 3
    EXPECT_EQ(engine->frameClock().mode(), ScrollFrameClock::stopped);
    ASSERT_FALSE(sim.events.posted.empty());
    for (std::size_t i = 0; i < sim.events.posted.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [time, frame] = sim.events.posted[i];
        EXPECT_EQ(frame.type(), EventType::scrollWheel);
        EXPECT_EQ(frame.flags(), 0u);
        EXPECT_EQ(frame.integerValue(EventField::scrollWheelIsContinuous), 1);
        EXPECT_EQ(frame.integerValue(EventField::sourceUserData), ScrollEventStream::marker);
        // The phase field must be present as well as zero, so its presence has a check of its own.
        EXPECT_TRUE(frame.hasField(EventField::scrollWheelScrollPhase));
        EXPECT_EQ(frame.integerValue(EventField::scrollWheelScrollPhase), 0);
        EXPECT_EQ(frame.integerValue(EventField::scrollWheelMomentumPhase), 0);
        EXPECT_EQ(frame.integerValue(EventField::scrollWheelPointDeltaAxis2), 0);
        // Timestamps are whole nanoseconds of the loop's time, cut off rather than rounded: a
        // frame at 1/60 s carries 16666666.
        EXPECT_EQ(frame.timestamp(), static_cast<std::uint64_t>(time * 1e9));
        EXPECT_EQ(frame.location(), (Point{700, 300}));
        if (i > 0) {
            EXPECT_GT(time, sim.events.posted[i - 1].time);
        }
    }
}

// ---- Wheel events the engine lets through, and what they cancel and count

struct PassThroughCase {
    const char* name;
    ScrollEvent event;
    // Runs after the glide has begun, so pausing or excluding takes effect in the middle of it. An
    // empty function means nothing is changed.
    std::function<void(EngineTest&)> arrange;
    // Follows the event's continuous flag alone: 1 for the trackpad rows, 0 for the notches,
    // whether smoothing is on, paused or excluded.
    std::int64_t countedContinuous;
};

struct WheelPassThroughTest : EngineTest, ::testing::WithParamInterface<PassThroughCase> {};

// Every row starts with a live glide, so a pass that forgot to cancel would be caught. The
// accepted count stays at 1, the notch that began the glide.
TEST_P(WheelPassThroughTest, PassesUntouchedCancelsTheGlideAndCountsOnlyContinuousEvents) {
    const PassThroughCase& c = GetParam();
    // The engine from SetUp() has no recorder, and the counters below are read through it, so the
    // engine is rebuilt first.
    make(true);
    ASSERT_NO_FATAL_FAILURE(turnOn());
    ASSERT_NO_FATAL_FAILURE(startGlide());
    if (c.arrange) c.arrange(*this);

    EXPECT_EQ(send(c.event), TapVerdict::pass);
    expectCancelled();
    EXPECT_EQ(engine->diagnostics()->accepted, 1);
    EXPECT_EQ(engine->diagnostics()->continuous, c.countedContinuous);
}

// Sets the flag and nothing else. The glide is still alive when the row's event arrives, so it is
// the event that finds smoothing off and cancels.
const auto pauseSmoothing = [](EngineTest& f) { f.engine->enabled = false; };
const auto excludeViewer = [](EngineTest& f) { f.engine->excluded = {"org.example.Viewer"}; };

// Row names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Engine, WheelPassThroughTest,
    ::testing::Values(PassThroughCase{"TrackpadWhileOn", trackpadEvent(-6), nullptr, 1},
                      PassThroughCase{"OptionNotch", wheelEvent(-1, 0, EventFlag::option), nullptr, 0},
                      PassThroughCase{"ControlNotch", wheelEvent(-1, 0, EventFlag::control), nullptr, 0},
                      PassThroughCase{"CommandNotch", wheelEvent(-1, 0, EventFlag::command), nullptr, 0},
                      PassThroughCase{"ThirdAxisNotch", thirdAxisEvent(), nullptr, 0},
                      PassThroughCase{"NotchWhilePaused", wheelEvent(-1), pauseSmoothing, 0},
                      PassThroughCase{"TrackpadWhilePaused", trackpadEvent(-6), pauseSmoothing, 1},
                      PassThroughCase{"NotchWhileExcludedAppInFront", wheelEvent(-1), excludeViewer, 0},
                      PassThroughCase{"TrackpadWhileExcludedAppInFront", trackpadEvent(-6), excludeViewer, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Our own frames coming past the tap

struct OwnFrameCase {
    const char* name;
    // A function rather than a stored event, because the frame that comes back does not exist
    // until the test has a glide running. It returns a copy, independent of the list of posted
    // frames, which goes on growing.
    std::function<ScrollEvent(EngineTest&)> event;
};

struct OwnFrameTest : EngineTest, ::testing::WithParamInterface<OwnFrameCase> {};

// The marker has to be looked at before anything else. Without it, the modifier change and the
// click would cancel the glide, the Option notch would bypass and cancel, and the returning frame
// would also be counted as continuous.
TEST_P(OwnFrameTest, PassesWithoutCancellingOrCounting) {
    make(true);
    ASSERT_NO_FATAL_FAILURE(turnOn());
    ASSERT_NO_FATAL_FAILURE(startGlide());

    const ScrollEvent event = GetParam().event(*this);
    EXPECT_EQ(send(event), TapVerdict::pass);
    EXPECT_EQ(engine->diagnostics()->continuous, 0);
    EXPECT_EQ(engine->diagnostics()->accepted, 1);
    expectGlideGoesOn();
}

INSTANTIATE_TEST_SUITE_P(
    Engine, OwnFrameTest,
    ::testing::Values(
        // Continuous, so without the marker it would bypass and cancel.
        OwnFrameCase{"PostedFrameComingBack", [](EngineTest& f) { return f.sim.events.posted.back().event; }},
        OwnFrameCase{"MarkedOptionNotch", [](EngineTest&) { return marked(wheelEvent(-1, 0, EventFlag::option)); }},
        OwnFrameCase{"MarkedModifierChange", [](EngineTest&) { return marked(flagsEvent(EventFlag::command)); }},
        OwnFrameCase{"MarkedClick", [](EngineTest&) { return marked(pressEvent(EventType::leftMouseDown)); }}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- What interrupts a glide, and what does not

struct InterruptionCase {
    const char* name;
    // Modifiers of the first notch. Interruptions are judged against these: releasing Shift
    // cancels a glide begun with Shift, while Shift still held does not.
    EventFlags glideFlags;
    // Returns the verdict when the interruption is an event.
    std::function<std::optional<TapVerdict>(EngineTest&)> interrupt;
    bool cancels;
};

struct InterruptionTest : EngineTest, ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(InterruptionTest, CancelsTheGlideOrLetsItGoOn) {
    const InterruptionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(turnOn());
    ASSERT_NO_FATAL_FAILURE(startGlide(c.glideFlags));
    // Read after the glide has started, so that the comparison below measures the interruption and
    // nothing that came before it.
    const std::uint64_t endedBefore = sim.events.glidesEnded;

    // Rows built with doing() return no verdict, since a workspace notice or a direct call on the
    // engine is not an event that can pass or be dropped.
    const std::optional<TapVerdict> verdict = c.interrupt(*this);
    if (verdict) {
        EXPECT_EQ(*verdict, TapVerdict::pass);
    }
    // The platform hears of every cancel at once, and of nothing else: posting
    // forgets what it shaped for the glide only when the glide is gone.
    EXPECT_EQ(sim.events.glidesEnded > endedBefore, c.cancels);
    if (c.cancels) {
        expectCancelled();
    } else {
        expectGlideGoesOn();
    }
}

// The returned function holds its own copy of the event, because the table is built long before
// the test runs and the argument is gone by then.
std::function<std::optional<TapVerdict>(EngineTest&)> sending(ScrollEvent event) {
    return [event](EngineTest& f) { return std::optional(f.send(event)); };
}
// Wraps an action without an event. The empty optional makes the test skip the verdict check.
std::function<std::optional<TapVerdict>(EngineTest&)> doing(std::function<void(EngineTest&)> action) {
    return [action](EngineTest& f) {
        action(f);
        return std::optional<TapVerdict>();
    };
}

INSTANTIATE_TEST_SUITE_P(
    Engine, InterruptionTest,
    ::testing::Values(
        InterruptionCase{"ShiftPressed", 0, sending(flagsEvent(EventFlag::shift)), true},
        InterruptionCase{"ControlPressed", 0, sending(flagsEvent(EventFlag::control)), true},
        InterruptionCase{"OptionPressed", 0, sending(flagsEvent(EventFlag::option)), true},
        InterruptionCase{"CommandPressed", 0, sending(flagsEvent(EventFlag::command)), true},
        InterruptionCase{"ShiftReleasedDuringShiftGlide", EventFlag::shift, sending(flagsEvent(0)), true},
        InterruptionCase{"CapsLockOnly", 0, sending(flagsEvent(alphaShift)), false},
        InterruptionCase{"ShiftStillHeldWithCapsLock", EventFlag::shift,
                         sending(flagsEvent(EventFlag::shift | alphaShift)), false},
        // The stream declines a wheel event without movement; only other modifiers cancel.
        InterruptionCase{"WheelEventWithoutMovement", 0, sending(wheelEvent(0)), false},
        InterruptionCase{"ShiftWheelEventWithoutMovement", 0, sending(wheelEvent(0, 0, EventFlag::shift)), true},
        InterruptionCase{"LeftClick", 0, sending(pressEvent(EventType::leftMouseDown)), true},
        InterruptionCase{"RightClick", 0, sending(pressEvent(EventType::rightMouseDown)), true},
        InterruptionCase{"OtherClick", 0, sending(pressEvent(EventType::otherMouseDown)), true},
        InterruptionCase{"TapDisabledByTimeout", 0, sending(pressEvent(EventType::tapDisabledByTimeout)), true},
        InterruptionCase{"TapDisabledByUserInput", 0, sending(pressEvent(EventType::tapDisabledByUserInput)), true},
        InterruptionCase{"Sleep", 0, doing([](EngineTest& f) { f.sim.workspace.sleep(); }), true},
        InterruptionCase{"SessionResign", 0, doing([](EngineTest& f) { f.sim.workspace.sessionResign(); }), true},
        InterruptionCase{"ScreensChanged", 0, doing([](EngineTest& f) { f.sim.workspace.screensChanged(); }), true},
        InterruptionCase{"AnotherApplication", 0,
                         doing([](EngineTest& f) { f.sim.workspace.activate(app("org.example.Editor")); }), true},
        InterruptionCase{"Stop", 0, doing([](EngineTest& f) { f.engine->stop(); }), true},
        // The next tick finds smoothing off.
        InterruptionCase{"SmoothingTurnedOff", 0, doing([](EngineTest& f) {
                             f.engine->enabled = false;
                             // Clearing the flag does not stop the glide by itself, so one more
                             // tick is needed. The glide stands at 0.05 s and its next tick is due
                             // at 4/60 ≈ 0.067 s; running to 0.07 s covers it.
                             f.runFor(0.02);
                         }),
                         true}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- A notch under other modifiers than the glide's

struct ModifierNotchCase {
    const char* name;
    EventFlags first;
    EventFlags second;
    // True when the two sets of modifiers differ once Caps Lock is left out. A false row expects
    // the second notch to join the running glide.
    bool restarts;
};

struct ModifierNotchTest : EngineTest, ::testing::WithParamInterface<ModifierNotchCase> {};

// Unlike an Option notch, a Shift notch is taken over, so both notches are dropped and the
// difference lies in what happens to the first one's remaining distance.
TEST_P(ModifierNotchTest, RestartsTheGlideUnderTheNewModifiers) {
    const ModifierNotchCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(turnOn());
    ASSERT_NO_FATAL_FAILURE(startGlide(c.first));
    const std::size_t before = sim.events.posted.size();
    EXPECT_EQ(send(wheelEvent(-1, 0, c.second)), TapVerdict::drop);
    runToIdle();

    if (c.restarts) {
        // What was left of the first notch is gone; the second runs in full.
        EXPECT_EQ(pixelsPosted(before), -30);
        // The second notch accounts for −30 of the total. A sum above −60 proves that the first
        // lost part of its own −30 instead of finishing alongside.
        EXPECT_GT(pixelsPosted(), -60);
    } else {
        // Joined notches add up: 30 px each, nothing lost and nothing repeated.
        EXPECT_EQ(pixelsPosted(), -60);
    }
    // Compared after masking, because frames carry just the modifiers the engine weighs. For a
    // plain notch followed by one with Caps Lock, both masks give 0.
    const EventFlags later = ScrollEventStream::meaningfulModifiers(c.restarts ? c.second : c.first);
    for (std::size_t i = 0; i < sim.events.posted.size(); ++i) {
        SCOPED_TRACE(i);
        // Frames posted before the second notch keep the first one's flags; the index before marks
        // where the change may appear.
        EXPECT_EQ(sim.events.posted[i].event.flags(), i < before ? ScrollEventStream::meaningfulModifiers(c.first)
                                                                 : later);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, ModifierNotchTest,
                         ::testing::Values(ModifierNotchCase{"PlainThenShift", 0, EventFlag::shift, true},
                                           ModifierNotchCase{"ShiftThenPlain", EventFlag::shift, 0, true},
                                           ModifierNotchCase{"ShiftThenShift", EventFlag::shift, EventFlag::shift,
                                                             false},
                                           ModifierNotchCase{"PlainThenPlainWithCapsLock", 0, alphaShift, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Exclusion

TEST(EngineExclusion, DecidesByTheFrontApplicationsExactIdentifier) {
    struct Case {
        const char* name;
        std::optional<RunningApplication> frontmost;
        std::set<std::string, std::less<>> excluded;
        TapVerdict verdict;
    };
    const Case cases[] = {
        {"excluded application in front", app("org.example.Viewer"), {"org.example.Viewer"}, TapVerdict::pass},
        {"match is case-sensitive", app("org.example.Viewer"), {"org.example.viewer"}, TapVerdict::drop},
        {"another application in front", app("org.example.Editor"), {"org.example.Viewer"}, TapVerdict::drop},
        {"no application in front", std::nullopt, {"org.example.Viewer"}, TapVerdict::drop},
        {"none in front counts as the empty identifier", std::nullopt, {""}, TapVerdict::pass},
        {"no identifier counts as the empty identifier", RunningApplication{std::nullopt, "Scratch"}, {""},
         TapVerdict::pass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a platform and engine of its own, so no tap, glide or front application
        // carries over. The platform comes first because it must outlive the engine.
        sim::SimulatedPlatform sim;
        sim.workspace.frontmost = c.frontmost;
        ScrollEngine engine(sim.platform(), nullptr);
        engine.excluded = c.excluded;
        ASSERT_TRUE(engine.start());
        engine.enabled = true;
        EXPECT_EQ(sim.events.deliver(EventType::scrollWheel, wheelEvent(-1)), c.verdict);
        // The clock confirms the verdict: a notch that is dropped must have started a glide, and
        // one that passes must leave the clock stopped.
        EXPECT_EQ(engine.frameClock().isRunning(), c.verdict == TapVerdict::drop);
    }
}

// Walks one engine from excluded to allowed, back to excluded and then to no application at all.
// The last notch is dropped because the empty identifier is not in the set.
TEST_F(EngineTest, ExclusionFollowsApplicationActivation) {
    engine->excluded = {"org.example.Viewer"};
    ASSERT_NO_FATAL_FAILURE(turnOn());
    EXPECT_EQ(send(wheelEvent(-1)), TapVerdict::pass);

    sim.workspace.activate(app("org.example.Editor"));
    EXPECT_EQ(engine->foregroundApplication(), app("org.example.Editor"));
    EXPECT_EQ(send(wheelEvent(-1)), TapVerdict::drop);
    runFor(0.05);
    ASSERT_TRUE(gliding());

    // Arriving at an excluded application must end the running glide at once, with no wheel event
    // to prompt it.
    sim.workspace.activate(app("org.example.Viewer"));
    expectCancelled();
    EXPECT_EQ(send(wheelEvent(-1)), TapVerdict::pass);

    sim.workspace.activate(std::nullopt);
    EXPECT_EQ(engine->foregroundApplication(), std::nullopt);
    EXPECT_EQ(send(wheelEvent(-1)), TapVerdict::drop);
}

TEST_F(EngineTest, InstallingTheTapLearnsTheFrontApplication) {
    // Changed without a notice between creation and start.
    sim.workspace.frontmost = app("org.example.Editor");
    // The engine answers from what it last learned, not by asking the workspace anew, so the
    // change above stays unnoticed until start() reads it again.
    EXPECT_EQ(engine->foregroundApplication(), app("org.example.Viewer"));
    ASSERT_NO_FATAL_FAILURE(turnOn());
    EXPECT_EQ(engine->foregroundApplication(), app("org.example.Editor"));
}

// ---- Timing of the ticks

TEST_F(EngineTest, FirstTickMeasuresFromTheWheelEventThatStartedTheClock) {
    make(true);
    ASSERT_NO_FATAL_FAILURE(turnOn());
    // A reference to the recorder's own list, so it grows as ticks arrive. It stays valid because
    // the engine is not rebuilt after this point.
    const std::vector<double>& intervals = engine->diagnostics()->frameIntervals();

    EXPECT_EQ(send(wheelEvent(-1)), TapVerdict::drop);
    // The notch arrives at loop time 0 and sets the starting point. Without that, the first tick
    // would have nothing correct to measure from.
    EXPECT_EQ(engine->lastFrame(), 0.0);
    // Stops between the first tick at about 0.0167 s and the second at about 0.0333 s.
    sim.loop.runThrough(0.025); // one tick, at 1/60 s
    EXPECT_EQ(engine->lastFrame(), 1.0 / 60);
    // A notch while the clock runs leaves the measure at the last tick.
    EXPECT_EQ(send(wheelEvent(-1)), TapVerdict::drop);
    EXPECT_EQ(engine->lastFrame(), 1.0 / 60);
    while (engine->frameClock().isRunning()) ASSERT_TRUE(sim.loop.runNext());

    // 0.2 s after the last tick: a stale measure would make the first step 1/30 s.
    const double notch = engine->lastFrame() + 0.2;
    sim.loop.runThrough(notch);
    const std::size_t before = intervals.size();
    EXPECT_EQ(send(wheelEvent(-1)), TapVerdict::drop);
    // Starting the clock again moves the measure to the notch itself, so the idle 0.2 s does not
    // count as part of a frame.
    EXPECT_EQ(engine->lastFrame(), notch);
    runFor(0.02);
    ASSERT_EQ(intervals.size(), before + 1);
    // Covers both glides, including the first tick of each: every interval is one 60 Hz frame of
    // about 16.67 ms.
    for (double ms : intervals) EXPECT_NEAR(ms, 1000.0 / 60, 1e-9);
}

struct TickGapCase {
    const char* name;
    // Time the clock shows between the first tick and the second. The loop still fires both on
    // schedule.
    double gapSeconds;
    bool abandons;
    // How far the motion should advance on the late tick. Rows that abandon the glide return
    // before it is read, so their 0 has no effect.
    double expectedStepSeconds;
};

struct TickGapTest : EngineTest, ::testing::WithParamInterface<TickGapCase> {};

// The engine reads a manual clock, so a tick can come late while the run loop
// fires it on time.
TEST_P(TickGapTest, StallsAbandonOrAdvanceByAtMostAThirtiethOfASecond) {
    const TickGapCase& c = GetParam();
    ManualClock clock;
    make(false, &clock);
    ASSERT_NO_FATAL_FAILURE(turnOn());
    ASSERT_EQ(send(wheelEvent(-1)), TapVerdict::drop);

    // What the stream would post, stepped by hand.
    ScrollEventStream reference(ScrollEventServices{});
    ASSERT_TRUE(reference.accept(wheelEvent(-1)));
    // Each call moves the reference forward, so it must be made exactly once for each tick of the
    // engine. A step that yields no frame counts as 0 px, matching how tick() reports it.
    auto referenceStep = [&](double seconds) {
        const std::optional<ScrollEvent> frame = reference.nextFrame(seconds);
        return frame ? frame->integerValue(EventField::scrollWheelPointDeltaAxis1) : 0;
    };
    // Fires the next tick with the clock reading `now`; the pixels it posted.
    auto tick = [&](double now) {
        // The clock is set before the loop runs, because the engine reads it while the tick is
        // firing.
        clock.now = now;
        const std::size_t before = sim.events.posted.size();
        EXPECT_TRUE(sim.loop.runNext());
        return sim.events.posted.size() > before
                   ? sim.events.posted.back().event.integerValue(EventField::scrollWheelPointDeltaAxis1)
                   : std::int64_t{0};
    };

    // Multiples of 1/64 s keep the readings and their differences exact.
    double now = 1.0 / 64;
    EXPECT_EQ(tick(now), referenceStep(1.0 / 64));
    // For the half-second row the readings are 1/64 and 1/64 + 0.5, whose difference is exactly
    // 0.5. That pins the limit itself: 0.5 abandons, while 0.499 still advances by 1/30.
    const double stalled = now + c.gapSeconds;
    const std::int64_t pixels = tick(stalled);

    if (c.abandons) {
        EXPECT_EQ(pixels, 0);
        // The one frame comes from the first, regular tick; the late tick must post nothing.
        EXPECT_EQ(sim.events.posted.size(), 1u);
        expectCancelled();
        return;
    }
    EXPECT_EQ(pixels, referenceStep(c.expectedStepSeconds));
    // The rest of the glide matches too, so the motion advanced by exactly that much.
    now = stalled;
    // The bound of 200 steps keeps a glide that never finishes from hanging the test; the check
    // after the loop then fails instead.
    for (int i = 0; i < 200 && reference.hasPendingFrames(); ++i) {
        SCOPED_TRACE(i);
        const double next = now + 1.0 / 64;
        // Uses the difference of the two readings instead of 1/64, because after a gap such as 0.2
        // s the sums may be rounded. The reference then gets the same step as the engine.
        ASSERT_EQ(tick(next), referenceStep(next - now));
        now = next;
    }
    EXPECT_FALSE(reference.hasPendingFrames());
    EXPECT_FALSE(engine->stream().hasPendingFrames());
    EXPECT_FALSE(engine->frameClock().isRunning());
}

INSTANTIATE_TEST_SUITE_P(Engine, TickGapTest,
                         ::testing::Values(TickGapCase{"RegularFrame", 1.0 / 64, false, 1.0 / 64},
                                           TickGapCase{"TwoTenthsOfASecond", 0.2, false, 1.0 / 30},
                                           TickGapCase{"JustUnderHalfASecond", 0.499, false, 1.0 / 30},
                                           TickGapCase{"HalfASecondAbandons", 0.5, true, 0},
                                           TickGapCase{"OneSecondAbandons", 1.0, true, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// The displays meet at x = 1920, so centre lies on the 60 Hz one and x = 2500 on the 120 Hz one.
// The notch sent at the new place is what makes the clock move.
TEST_F(EngineTest, ClockFollowsThePointerToAnotherDisplayWithoutResettingTheGlide) {
    sim.displays.setDisplays({
        sim::SimulatedDisplay{1, Rect{0, 0, 1920, 1080}, 60, true},
        sim::SimulatedDisplay{2, Rect{1920, 0, 2560, 1440}, 120, true},
    });
    ASSERT_NO_FATAL_FAILURE(turnOn());
    ASSERT_NO_FATAL_FAILURE(startGlide());
    ASSERT_EQ(sim.displays.made.size(), 1u);
    EXPECT_EQ(sim.displays.made.back().intervalSeconds, 1.0 / 60);
    const std::size_t before = sim.events.posted.size();

    const Point there{2500, 700};
    sim.events.pointer = there;
    // Goes from 0.05 s to 0.06 s, short of the next 60 Hz tick at about 0.067 s. No frame is
    // posted in between, so index before is the first frame on the new clock.
    runFor(0.01);
    ASSERT_EQ(send(wheelEvent(-1, 0, 0, there)), TapVerdict::drop);
    EXPECT_TRUE(engine->frameClock().isTracking(there));
    EXPECT_FALSE(engine->frameClock().isTracking(centre));
    ASSERT_EQ(sim.displays.made.size(), 2u);
    EXPECT_EQ(sim.displays.made.back().intervalSeconds, 1.0 / 120);
    runToIdle();

    // Both notches in full: nothing pending was dropped by the move.
    EXPECT_EQ(pixelsPosted(), -60);
    // Guards the indexing below and makes sure that there are two consecutive frames from the new
    // clock to compare.
    ASSERT_GT(sim.events.posted.size(), before + 2);
    EXPECT_NEAR(sim.events.posted[before + 1].time - sim.events.posted[before].time, 1.0 / 120, 1e-12);
    EXPECT_EQ(sim.events.posted.back().event.location(), there);
}

// ---- The tap

struct TapDisabledCase {
    const char* name;
    EventType notice;
    bool enabled;
};

struct TapDisabledTest : EngineTest, ::testing::WithParamInterface<TapDisabledCase> {};

// Smoothing may already be off when the notice comes. The glide must end in either case, but the
// tap is switched back on just in the rows where smoothing is on.
TEST_P(TapDisabledTest, CancelsAndReEnablesTheTapOnlyWhileSmoothingIsOn) {
    const TapDisabledCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(turnOn());
    ASSERT_NO_FATAL_FAILURE(startGlide());
    engine->enabled = c.enabled;

    EXPECT_EQ(send(pressEvent(c.notice)), TapVerdict::pass);
    expectCancelled();
    ASSERT_NE(sim.events.liveTap(), nullptr);
    EXPECT_EQ(sim.events.liveTap()->isEnabled(), c.enabled);
    // A disabled tap delivers nothing: the notch passes.
    EXPECT_EQ(send(wheelEvent(-1)), c.enabled ? TapVerdict::drop : TapVerdict::pass);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, TapDisabledTest,
    ::testing::Values(TapDisabledCase{"TimeoutWhileOn", EventType::tapDisabledByTimeout, true},
                      TapDisabledCase{"TimeoutWhilePaused", EventType::tapDisabledByTimeout, false},
                      TapDisabledCase{"UserInputWhileOn", EventType::tapDisabledByUserInput, true},
                      TapDisabledCase{"UserInputWhilePaused", EventType::tapDisabledByUserInput, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Logs what the engine does with its taps, around the scripted ones.
class LoggingEvents final : public EventServices {
public:
    // Borrows the scripted events; whoever creates this object keeps them alive.
    explicit LoggingEvents(sim::ScriptedEvents& inner) : inner_(inner) {}
    // The taps write into this same list, so it has to outlive them.
    std::vector<std::string> log;

    bool isTrusted() override { return inner_.isTrusted(); }
    bool canPostEvents() override { return inner_.canPostEvents(); }
    std::unique_ptr<EventTap> createTap(std::uint64_t eventMask, TapClient* client) override {
        std::unique_ptr<EventTap> tap = inner_.createTap(eventMask, client);
        if (!tap) return nullptr;
        // Recorded after the inner call has succeeded, so a failed creation leaves no entry. The
        // client is handed straight to the inner tap, which delivers events without passing
        // through the wrapper.
        log.push_back("create");
        return std::make_unique<LoggingTap>(std::move(tap), log);
    }
    void post(const ScrollEvent& event) override { inner_.post(event); }
    void glideEnded() override { inner_.glideEnded(); }
    std::optional<Point> pointerLocation() override { return inner_.pointerLocation(); }

private:
    class LoggingTap final : public EventTap {
    public:
        LoggingTap(std::unique_ptr<EventTap> inner, std::vector<std::string>& log)
            : inner_(std::move(inner)), log_(log) {}
        bool attach() override {
            // Logged before the call is forwarded, so an attempt that fails is recorded as well.
            // The attachment row of the failure table depends on this.
            log_.push_back("attach");
            return inner_->attach();
        }
        void setEnabled(bool enabled) override {
            log_.push_back(enabled ? "enable" : "disable");
            inner_->setEnabled(enabled);
        }
        // Queries are not logged, so the list holds nothing but actions and can be compared as a
        // whole.
        bool isEnabled() const override { return inner_->isEnabled(); }
        void invalidate() override {
            log_.push_back("invalidate");
            inner_->invalidate();
        }

    private:
        std::unique_ptr<EventTap> inner_;
        std::vector<std::string>& log_;
    };
    sim::ScriptedEvents& inner_;
};

struct TapLogTest : ::testing::Test {
    sim::SimulatedPlatform sim;
    LoggingEvents events{sim.events};
    // Declared last because it uses both members above and must be destroyed first. The simulated
    // loop is passed twice, as clock and as run loop.
    ScrollEngine engine{EnginePlatform{events, sim.workspace, sim.loop, sim.displays, sim.loop}, nullptr};
};

// One engine goes through all the rows, so each failed start must also leave it fit for another
// try.
TEST_F(TapLogTest, StartFailsWithoutTrustPostAccessTapOrAttachment) {
    struct Case {
        const char* name;
        std::function<void(sim::ScriptedEvents&)> arrange;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"not trusted", [](sim::ScriptedEvents& e) { e.trusted = false; }, {}},
        {"no permission to post", [](sim::ScriptedEvents& e) { e.postAccess = false; }, {}},
        {"tap cannot be made", [](sim::ScriptedEvents& e) { e.tapCreationFails = true; }, {}},
        // A tap that cannot be attached is invalidated at once.
        {"tap cannot be attached", [](sim::ScriptedEvents& e) { e.attachFails = true; },
         {"create", "attach", "invalidate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts all four switches back, so that each row fails for its own reason and not because
        // of the row before.
        sim.events.trusted = true;
        sim.events.postAccess = true;
        sim.events.tapCreationFails = false;
        sim.events.attachFails = false;
        events.log.clear();
        c.arrange(sim.events);

        EXPECT_FALSE(engine.start());
        EXPECT_EQ(events.log, c.log);
        EXPECT_EQ(engine.tap(), nullptr);
        EXPECT_EQ(sim.events.liveTap(), nullptr);
        // With no tap left in place, the notch goes through to the application as if the engine
        // were not there.
        EXPECT_EQ(sim.events.deliver(EventType::scrollWheel, wheelEvent(-1)), TapVerdict::pass);
    }
}

TEST_F(TapLogTest, StartTwiceKeepsOneTapAndReEnablesIt) {
    EXPECT_TRUE(engine.start());
    ASSERT_NE(sim.events.liveTap(), nullptr);
    // Compares the whole mask, so a change in the set of events the engine listens for has to be
    // made here too.
    EXPECT_EQ(sim.events.liveTap()->mask(), 0x240100Au);
    EXPECT_EQ(sim.events.liveTap()->client(), &engine);

    // Simulates the system switching the tap off, which gives the second start() something to
    // repair. It must enable the existing tap again, hence two enable entries but one create.
    sim.events.liveTap()->disableBySystem();
    EXPECT_TRUE(engine.start());
    EXPECT_TRUE(sim.events.liveTap()->isEnabled());
    EXPECT_EQ(sim.events.tapsCreated, 1);
    EXPECT_EQ(events.log, (std::vector<std::string>{"create", "attach", "enable", "enable"}));
}

TEST_F(TapLogTest, StopTwiceIsHarmless) {
    engine.stop(); // nothing installed yet
    ASSERT_TRUE(engine.start());
    engine.enabled = true;
    engine.stop();
    engine.stop();
    // One disable followed by one invalidate: the stop() before installation and the repeated one
    // leave no trace. Disabling comes before invalidating.
    EXPECT_EQ(events.log, (std::vector<std::string>{"create", "attach", "enable", "disable", "invalidate"}));
    EXPECT_EQ(engine.tap(), nullptr);
    EXPECT_EQ(sim.events.liveTap(), nullptr);
    EXPECT_EQ(sim.events.deliver(EventType::scrollWheel, wheelEvent(-1)), TapVerdict::pass);
    // And it can be installed again.
    EXPECT_TRUE(engine.start());
    EXPECT_EQ(sim.events.tapsCreated, 2);
}

// ---- What the recorder is told

struct RecorderCase {
    const char* name;
    bool displayLinks;
    std::string_view mode;
};

struct RecorderTest : EngineTest, ::testing::WithParamInterface<RecorderCase> {};

TEST_P(RecorderTest, CountsAcceptedEventsFramesIntervalsAndClockMode) {
    const RecorderCase& c = GetParam();
    // Set before the engine is made, so the clock finds the chosen kind of tick source when the
    // first notch starts it.
    sim.displays.displayLinks = c.displayLinks;
    make(true);
    ScrollDiagnostics& diagnostics = *engine->diagnostics();
    ASSERT_NO_FATAL_FAILURE(turnOn());
    EXPECT_EQ(diagnostics.currentClockMode, ScrollFrameClock::stopped);

    ASSERT_EQ(send(wheelEvent(-1)), TapVerdict::drop);
    // The mode is noted when an event is accepted. It therefore keeps the row's value after the
    // clock has stopped, which is checked again below.
    EXPECT_EQ(diagnostics.currentClockMode, c.mode);
    while (engine->frameClock().isRunning()) ASSERT_TRUE(sim.loop.runNext());
    // The tick that ended the glide asked for a write.
    EXPECT_TRUE(diagnostics.flushPending());
    EXPECT_EQ(diagnostics.currentClockMode, c.mode); // the mode after the last accepted event

    EXPECT_EQ(diagnostics.accepted, 1);
    EXPECT_EQ(diagnostics.frames(), static_cast<std::int64_t>(sim.events.posted.size()));
    // Counts distance without its sign: the notch posts −30 px and the recorder reports 30.
    EXPECT_EQ(diagnostics.outputPixels(), 30);
    EXPECT_GE(diagnostics.frameIntervals().size(), sim.events.posted.size()); // ticks that moved < 1 px post nothing
    for (double ms : diagnostics.frameIntervals()) EXPECT_NEAR(ms, 1000.0 / 60, 1e-9);

    // Two waits are needed: virtual time must pass for the pending flush to fire, and then the
    // write itself, which does not run on virtual time, must finish before the file is read.
    runFor(1);
    diagnostics.waitForWrites();
    const std::string text = test::readFile(diagnosticsPath());
    EXPECT_NE(text.find("\"postedFrames\": " + std::to_string(sim.events.posted.size())), std::string::npos) << text;
    EXPECT_NE(text.find("\"clockMode\": \"" + std::string(c.mode) + "\""), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Engine, RecorderTest,
                         ::testing::Values(RecorderCase{"Timer", false, ScrollFrameClock::timerFallback},
                                           RecorderCase{"DisplayLink", true, ScrollFrameClock::displayLink}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(EngineTest, EveryCancelAsksForAWrite) {
    make(true);
    ScrollDiagnostics& diagnostics = *engine->diagnostics();
    ASSERT_NO_FATAL_FAILURE(turnOn());
    runFor(0.2); // the first file is written
    ASSERT_FALSE(diagnostics.flushPending());
    // No glide is running here, so this shows that the request for a write comes with the call
    // itself and not with a glide having ended.
    engine->cancelGlide();
    EXPECT_TRUE(diagnostics.flushPending());
}

// A recorder that cannot write changes nothing that is posted or passed.
TEST(EngineDiagnostics, UnwritablePathChangesNothingElse) {
    struct Outcome {
        std::vector<TapVerdict> verdicts;
        // Time, packed pixels, flags and timestamp of each posted frame, compared exactly between
        // the two runs.
        std::vector<std::tuple<double, std::int64_t, EventFlags, std::uint64_t>> frames;
    };
    test::TempDir dir;
    // The directory missing is never created, so a file cannot be opened inside it.
    const std::string badPath = dir.file("missing/diagnostics.json");
    // Starts at −1, a value no count can take, so a run that never reached the recorder would fail
    // the checks below.
    std::int64_t accepted = -1;
    std::int64_t continuous = -1;
    int failedWrites = 0;

    // Builds everything anew on each call, so the two runs differ in nothing but the recorder.
    auto run = [&](bool withDiagnostics) {
        sim::SimulatedPlatform sim;
        std::unique_ptr<ScrollDiagnostics> diagnostics;
        if (withDiagnostics) {
            diagnostics = ScrollDiagnostics::fromValue(badPath, sim.loop, sim.events);
            diagnostics->setWriteObserver([&failedWrites](const ScrollDiagnostics::Snapshot&, bool written) {
                if (!written) ++failedWrites;
            });
        }
        ScrollEngine engine(sim.platform(), std::move(diagnostics));
        EXPECT_TRUE(engine.start());
        engine.enabled = true;
        Outcome outcome;
        // Nine events, of which seven are accepted: the trackpad event at 0.12 s and the modifier
        // change at 0.45 s pass. Between them they cover joining, reversal, the second axis, a
        // cancel and a fresh start.
        const std::pair<double, ScrollEvent> script[] = {
            {0.0, wheelEvent(-1)},         {0.05, wheelEvent(-2)},          {0.12, trackpadEvent(-4)},
            {0.3, wheelEvent(1)},          {0.31, wheelEvent(0, 1)},        {0.4, wheelEvent(-1, 0, EventFlag::shift)},
            {0.45, flagsEvent(0)},         {0.6, wheelEvent(3)},            {1.5, wheelEvent(-1)},
        };
        for (const auto& [t, event] : script) {
            // The loop catches up before each event. An event can fall on a tick, as at 0.05 =
            // 3/60 s, and both runs then settle the order in the same way.
            sim.loop.runBefore(t);
            outcome.verdicts.push_back(sim.events.deliver(event.type(), event));
        }
        sim.loop.runThrough(5);
        for (const auto& [time, frame] : sim.events.posted) {
            // Packs both axes into one number: −3 down and 2 across become −2998. Different pairs
            // stay distinct while the second axis is below 500 px either way.
            outcome.frames.emplace_back(time, frame.integerValue(EventField::scrollWheelPointDeltaAxis1) * 1000 +
                                                  frame.integerValue(EventField::scrollWheelPointDeltaAxis2),
                                        frame.flags(), frame.timestamp());
        }
        if (ScrollDiagnostics* d = engine.diagnostics()) {
            // Waits for the writer before the results are read, so that the observer has reported
            // the writes under way.
            d->waitForWrites();
            accepted = d->accepted;
            continuous = d->continuous;
        }
        return outcome;
    };

    const Outcome without = run(false);
    const Outcome with = run(true);
    EXPECT_EQ(with.verdicts, without.verdicts);
    EXPECT_EQ(with.frames, without.frames);
    // Guards against a hollow success, since two empty lists of frames would also be equal.
    EXPECT_GT(without.frames.size(), 20u);
    EXPECT_EQ(accepted, 7);
    EXPECT_EQ(continuous, 1);
    // Writes queued while one is under way coalesce into the newest, so how
    // many were tried depends on the writer's pace; that a failed write is
    // tried again is DiagnosticsTest.UnwritablePathFailsSilentlyAndTheNextFlushTriesAgain.
    EXPECT_GE(failedWrites, 1);
    // A failed write must leave nothing behind: neither a partial file nor the missing directory.
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace
} // namespace rovelin
