// An hour of random use, in virtual time, through the real engine on the
// simulated platform: wheel bursts with reversals and modifiers, clicks,
// trackpad scrolls, application switches, display changes, settings saves,
// pauses and sleep. Throughout: the heap stays flat, every glide ends, the
// frame clock runs exactly while a glide does, and every glide that nothing
// cancelled posts exactly its distance.
//
// The run is reproducible from its seed, which it prints. ROVELIN_SOAK_SEED
// picks another seed, ROVELIN_SOAK_SECONDS another length.

#include "HeapCounter.h"

#include <rovelin/ScrollEngine.h>
#include <rovelin/sim/SimulatedPlatform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

namespace rovelin {
namespace {

constexpr std::uint64_t defaultSeed = 20261215;
constexpr double hourSeconds = 3600;
// The longest glide (the smoother's whole 2400 px at the most smoothing)
// lands in about a second; a glide still running this long after its last
// notch never ends.
constexpr double glideEndsWithinSeconds = 5;
// Memory is compared against the highest level of the first ten minutes.
constexpr double warmUpSeconds = 600;
// What the heap may grow beyond that level, in bytes: a few strings and
// vectors reaching sizes late; a leak of a few bytes per glide is far more.
constexpr long allowedGrowthBytes = 16 * 1024;

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    return std::strtoull(value, nullptr, 10);
}

// Every speed here makes a notch a whole number of pixels (3 × 10 px × speed),
// so a glide's distance is exact and its frames must add up to it exactly.
constexpr std::array<double, 6> speeds = {0.5, 1, 1.5, 2, 2.5, 3};
constexpr std::array<const char*, 3> applications = {"org.example.Editor", "firefox-esr", ""};
constexpr const char* excludedApplication = "org.example.Game";

// One axis of the glide in flight, in whole pixels.
struct AxisAccount {
    std::int64_t distance = 0; // of the notches taken over
    std::int64_t posted = 0;   // in frames
    bool capped = false;       // may have met the smoother's largest pending distance
};

// Within a pixel of the smoother's largest pending distance, the carried
// fraction decides whether a notch is cut short.
constexpr auto maximumPending = static_cast<std::int64_t>(ScrollSmoother::maximumDistance) - 1;

std::int64_t sign(std::int64_t x) { return (x > 0) - (x < 0); }

class Soak {
public:
    explicit Soak(std::uint64_t seed) : random_(seed), engine_(platform_.platform(), nullptr) {
        // Frames are counted as they are posted and not kept, so that the
        // recorder's list does not grow with the run.
        platform_.events.onPost = [this](const sim::ScriptedEvents::Posted& posted) {
            account_[0].posted += posted.event.integerValue(EventField::scrollWheelPointDeltaAxis1);
            account_[1].posted += posted.event.integerValue(EventField::scrollWheelPointDeltaAxis2);
            ++frames;
            platform_.events.posted.clear();
        };
        engine_.excluded = {excludedApplication};
        engine_.enabled = true;
        EXPECT_TRUE(engine_.start());
    }

    void run(double seconds) {
        while (now() < seconds && !::testing::Test::HasFatalFailure()) {
            step();
            advance(now() + exponential(0.25));
        }
        // Let the last glide finish.
        advance(now() + glideEndsWithinSeconds);
    }

    long frames = 0;
    long glidesCompleted = 0;
    long glidesCancelled = 0;
    long notchesTaken = 0;
    long heapAfterWarmUp = 0;
    long heapHighest = 0;

private:
    double now() const { return platform_.loop.now(); }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(double p) { return uniform(0, 1) < p; }
    double exponential(double mean) { return std::exponential_distribution<double>(1 / mean)(random_); }

    // Runs virtual time to `t` (the ticks before it fire) and checks the state.
    void advance(double t) {
        platform_.loop.runBefore(t);
        // The fake displays list every timer they made; the soak needs none of it.
        platform_.displays.made.clear();
        const bool pending = engine_.stream().hasPendingFrames();
        ASSERT_EQ(engine_.frameClock().isRunning(), pending) << "at " << now() << " s";
        if (pending) {
            ASSERT_LT(now() - lastNotch_, glideEndsWithinSeconds) << "a glide never ended, at " << now() << " s";
        } else if (inGlide_) {
            completeGlide();
        }
        const long heap = testing::heapBytesInUse();
        if (now() < warmUpSeconds) heapAfterWarmUp = std::max(heapAfterWarmUp, heap);
        heapHighest = std::max(heapHighest, heap);
    }

    void completeGlide() {
        for (const AxisAccount& axis : account_) {
            if (axis.capped) {
                EXPECT_LE(axis.posted * sign(axis.distance), axis.distance * sign(axis.distance));
            } else {
                EXPECT_EQ(axis.posted, axis.distance) << "glide ending at " << now() << " s";
            }
        }
        ++glidesCompleted;
        forgetGlide();
    }

    // After anything but a notch that was taken over: a glide that stopped
    // was cancelled, and never posted more than its distance.
    void afterInterruption() {
        if (!inGlide_ || engine_.stream().hasPendingFrames()) return;
        for (const AxisAccount& axis : account_) {
            EXPECT_LE(axis.posted * sign(axis.distance), axis.distance * sign(axis.distance));
            EXPECT_GE(axis.posted * sign(axis.distance), 0);
        }
        ++glidesCancelled;
        forgetGlide();
    }

    void forgetGlide() {
        account_ = {};
        inGlide_ = false;
    }

    TapVerdict deliver(EventType type, const ScrollEvent& event) {
        const TapVerdict verdict = platform_.events.deliver(type, event);
        if (verdict == TapVerdict::pass) afterInterruption();
        return verdict;
    }

    // A notch of `lines` on one axis, taken over or passed.
    void notch(int axis, std::int64_t lines, EventFlags flags) {
        const Point at = platform_.events.pointer.value_or(Point{});
        const ScrollEvent event = axis == 0 ? sim::wheelEvent(lines, 0, flags, at) : sim::wheelEvent(0, lines, flags, at);
        // A notch under other modifier keys ends the glide and starts its own.
        const bool restarts = engine_.stream().hasPendingFrames() &&
                              ScrollEventStream::meaningfulModifiers(flags) != engine_.stream().modifiers();
        if (deliver(EventType::scrollWheel, event) == TapVerdict::pass) return;
        if (restarts && inGlide_) {
            for (const AxisAccount& stopped : account_) {
                EXPECT_LE(stopped.posted * sign(stopped.distance), stopped.distance * sign(stopped.distance));
            }
            ++glidesCancelled;
            forgetGlide();
        }

        // Taken over: 10 px a line, times 3 × speed, against the wheel when reversed.
        const double perLine = 10 * 3 * engine_.stream().speed * (engine_.stream().reversed ? -1 : 1);
        const auto distance = static_cast<std::int64_t>(ScrollEventStream::pixels(event, axis == 0 ? 1 : 2) / 10 * perLine);
        AxisAccount& account = account_[static_cast<std::size_t>(axis)];
        if (sign(distance) == -sign(account.distance)) {
            // Against the travel (or after the axis landed): what was pending
            // is dropped and the axis starts again from this notch.
            EXPECT_LE(account.posted * sign(account.distance), account.distance * sign(account.distance));
            account = {};
        }
        const std::int64_t pending = account.distance - account.posted + distance;
        account.capped = account.capped || pending >= maximumPending || pending <= -maximumPending;
        account.distance += distance;
        inGlide_ = true;
        lastNotch_ = now();
        ++notchesTaken;
    }

    void wheelBurst() {
        const int axis = chance(0.8) ? 0 : 1;
        std::int64_t direction = chance(0.5) ? 1 : -1;
        const EventFlags flags = chance(0.15) ? EventFlag::shift : 0;
        const int count = integer(1, 12);
        const int reversalAt = chance(0.2) ? integer(1, count) : -1;
        for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
            if (i == reversalAt) direction = -direction;
            const std::int64_t lines = direction * (chance(0.9) ? 1 : integer(2, 3));
            // Now and then a notch with Alt held: it passes and ends the glide.
            notch(axis, lines, chance(0.03) ? EventFlags(flags | EventFlag::option) : flags);
            advance(now() + uniform(0.008, 0.12));
        }
    }

    void modifierChange() {
        EventFlags flags = 0;
        for (EventFlags bit : {EventFlag::shift, EventFlag::control, EventFlag::option, EventFlag::command}) {
            if (chance(0.3)) flags |= bit;
        }
        deliver(EventType::flagsChanged, ScrollEvent(EventType::flagsChanged, Point{}, flags));
    }

    void click() {
        constexpr std::array<EventType, 3> presses = {EventType::leftMouseDown, EventType::rightMouseDown,
                                                      EventType::otherMouseDown};
        const EventType type = presses[static_cast<std::size_t>(integer(0, 2))];
        EXPECT_EQ(deliver(type, ScrollEvent(type, Point{})), TapVerdict::pass);
        EXPECT_FALSE(engine_.stream().hasPendingFrames()) << "a click leaves the glide running";
    }

    void trackpadScroll() {
        ScrollEvent event = sim::wheelEvent(0, 0, 0, platform_.events.pointer.value_or(Point{}));
        event.setIntegerValue(EventField::scrollWheelIsContinuous, 1);
        event.setIntegerValue(EventField::scrollWheelPointDeltaAxis1, integer(-40, 40) | 1);
        EXPECT_EQ(deliver(EventType::scrollWheel, event), TapVerdict::pass);
        EXPECT_FALSE(engine_.stream().hasPendingFrames()) << "a trackpad scroll leaves the glide running";
    }

    // One of our own frames comes round through the tap: it passes and changes nothing.
    void ownFrame() {
        const bool pending = engine_.stream().hasPendingFrames();
        ScrollEvent event = sim::wheelEvent(0, 0);
        event.setIntegerValue(EventField::scrollWheelPointDeltaAxis1, 5);
        event.setIntegerValue(EventField::scrollWheelIsContinuous, 1);
        event.setIntegerValue(EventField::sourceUserData, ScrollEventStream::marker);
        EXPECT_EQ(deliver(EventType::scrollWheel, event), TapVerdict::pass);
        EXPECT_EQ(engine_.stream().hasPendingFrames(), pending) << "our own frame changed the glide";
    }

    void switchApplication() {
        // Mostly applications that are not excluded, so that most of the time smoothing works.
        const std::string id = chance(0.15) ? excludedApplication
                                            : applications[static_cast<std::size_t>(integer(0, static_cast<int>(applications.size()) - 1))];
        platform_.workspace.activate(id.empty() ? std::nullopt : std::optional(RunningApplication{id, id}));
        afterInterruption();
        EXPECT_FALSE(engine_.stream().hasPendingFrames()) << "an application switch leaves the glide running";
    }

    void changeDisplays() {
        std::vector<sim::SimulatedDisplay> displays{{1, {0, 0, 1920, 1080}, 60, true}};
        switch (integer(0, 3)) {
        case 0: break;
        case 1: displays.push_back({2, {1920, 0, 2560, 1440}, 144, true}); break;
        case 2: displays = {{3, {0, 0, 3840, 2160}, 30, true}, {4, {-1280, 0, 1280, 1024}, 240, false}}; break;
        default: displays.front().hasScreen = false; break;
        }
        platform_.displays.setDisplays(displays);
        platform_.displays.displayLinks = chance(0.5);
        platform_.workspace.screensChanged();
        afterInterruption();
        EXPECT_FALSE(engine_.stream().hasPendingFrames()) << "a display change leaves the glide running";
    }

    // Anywhere on the displays, or now and then outside every one.
    void movePointer() {
        const auto& displays = platform_.displays.displays();
        const Rect bounds = displays[static_cast<std::size_t>(integer(0, static_cast<int>(displays.size()) - 1))].bounds;
        platform_.events.pointer = chance(0.05) ? Point{-50000, -50000}
                                                : Point{uniform(bounds.x, bounds.x + bounds.width - 1),
                                                        uniform(bounds.y, bounds.y + bounds.height - 1)};
    }

    // The application saves a changed setting: the live value, then a cancel.
    void saveSettings() {
        ScrollEventStream& stream = engine_.stream();
        stream.speed = speeds[static_cast<std::size_t>(integer(0, static_cast<int>(speeds.size()) - 1))];
        stream.smoothing = chance(0.1) ? (chance(0.5) ? 0.0 : 1.0) : uniform(0, 1);
        stream.reversed = chance(0.3);
        engine_.cancelGlide();
        afterInterruption();
    }

    // Smoothing off for a few seconds, notches passing meanwhile, then on again.
    void pauseAWhile() {
        engine_.enabled = false;
        engine_.stop();
        afterInterruption();
        EXPECT_EQ(engine_.tap(), nullptr);
        EXPECT_FALSE(engine_.stream().hasPendingFrames()) << "pausing leaves the glide running";
        const double until = now() + uniform(0.5, 5);
        while (now() < until && !::testing::Test::HasFatalFailure()) {
            notch(0, chance(0.5) ? 1 : -1, 0);
            advance(now() + uniform(0.05, 1));
        }
        engine_.enabled = true;
        EXPECT_TRUE(engine_.start());
    }

    void interruptSession() {
        if (chance(0.5)) platform_.workspace.sleep();
        else platform_.workspace.sessionResign();
        afterInterruption();
        EXPECT_FALSE(engine_.stream().hasPendingFrames()) << "sleep or a session switch leaves the glide running";
    }

    void tapTimeout() {
        deliver(EventType::tapDisabledByTimeout, ScrollEvent(EventType::tapDisabledByTimeout, Point{}));
        // The engine turns its tap back on while smoothing is on.
        if (engine_.enabled) {
            EXPECT_TRUE(engine_.tap() && engine_.tap()->isEnabled());
        }
    }

    void step() {
        const double pick = uniform(0, 100);
        if (pick < 49) wheelBurst();
        else if (pick < 55) advance(now() + uniform(0.2, 10));
        else if (pick < 63) modifierChange();
        else if (pick < 69) click();
        else if (pick < 73) trackpadScroll();
        else if (pick < 77) ownFrame();
        else if (pick < 83) switchApplication();
        else if (pick < 86) changeDisplays();
        else if (pick < 92) movePointer();
        else if (pick < 96) saveSettings();
        else if (pick < 98) pauseAWhile();
        else if (pick < 99.5) interruptSession();
        else tapTimeout();
    }

    std::mt19937_64 random_;
    sim::SimulatedPlatform platform_;
    ScrollEngine engine_;
    std::array<AxisAccount, 2> account_{};
    bool inGlide_ = false;
    double lastNotch_ = 0;
};

TEST(ScrollEngineSoak, AnHourOfRandomUseKeepsMemoryFlatAndEveryGlideWhole) {
    const std::uint64_t seed = environmentNumber("ROVELIN_SOAK_SEED", defaultSeed);
    const double seconds = static_cast<double>(environmentNumber("ROVELIN_SOAK_SECONDS", std::uint64_t(hourSeconds)));
    std::printf("soak: seed %" PRIu64 ", %.0f s of virtual time (ROVELIN_SOAK_SEED=%" PRIu64 " repeats it)\n", seed,
                seconds, seed);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));

    Soak soak(seed);
    soak.run(seconds);

    std::printf("soak: %ld notches taken over, %ld frames, %ld glides completed, %ld cancelled; "
                "heap %ld bytes after warm-up, highest %ld\n",
                soak.notchesTaken, soak.frames, soak.glidesCompleted, soak.glidesCancelled, soak.heapAfterWarmUp,
                soak.heapHighest);
    // The checks above only mean something if the run did all of this.
    EXPECT_GT(soak.glidesCompleted, 500);
    EXPECT_GT(soak.glidesCancelled, 500);
    EXPECT_GT(soak.frames, 50000);
    if (seconds > warmUpSeconds) {
        EXPECT_LE(soak.heapHighest - soak.heapAfterWarmUp, allowedGrowthBytes);
    }
}

} // namespace
} // namespace rovelin
