#include <rovelin/ScrollEventStream.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace rovelin {
namespace {

constexpr double frame60 = 1.0 / 60;
constexpr EventFlags alphaShift = 0x10000;     // caps lock: not a meaningful modifier
constexpr EventFlags deviceDependent = 0x0102; // low, device-specific bits

struct FieldValue {
    EventField field;
    std::int64_t value;
};

ScrollEvent wheelEvent(std::initializer_list<FieldValue> fields, EventFlags flags = 0) {
    ScrollEvent event(EventType::scrollWheel, Point{10, 20}, flags);
    for (const FieldValue& f : fields) event.setIntegerValue(f.field, f.value);
    return event;
}

// A mouse notch as the tap reports it: whole lines and the matching pixels.
ScrollEvent notch(std::int64_t verticalPixels, std::int64_t horizontalPixels = 0, EventFlags flags = 0) {
    return wheelEvent({{EventField::scrollWheelPointDeltaAxis1, verticalPixels},
                       {EventField::scrollWheelPointDeltaAxis2, horizontalPixels}},
                      flags);
}

// A factory that records its calls, can be made to fail, and returns events
// full of stale values so that the stream has to overwrite them.
struct Factory {
    std::vector<std::pair<std::int32_t, std::int32_t>> calls; // (horizontal, vertical)
    bool failing = false;

    ScrollEventFactory make() {
        return [this](std::int32_t horizontal, std::int32_t vertical) -> std::optional<ScrollEvent> {
            calls.emplace_back(horizontal, vertical);
            if (failing) return std::nullopt;
            ScrollEvent event = makePixelScrollEvent(vertical, horizontal, Point{});
            event.setFlags(~EventFlags{0});
            event.setTimestamp(1);
            event.setIntegerValue(EventField::scrollWheelIsContinuous, 0);
            event.setIntegerValue(EventField::sourceUserData, 77);
            event.setIntegerValue(EventField::scrollWheelScrollPhase, 4);
            event.setIntegerValue(EventField::scrollWheelMomentumPhase, 2);
            return event;
        };
    }
};

// Uptime in nanoseconds; each read is one millisecond later than the last.
struct Uptime {
    std::uint64_t nanoseconds = 5'000'000'000;
    int reads = 0;
    ScrollEventServices services() {
        return {[this] {
                    ++reads;
                    return nanoseconds += 1'000'000;
                },
                {}};
    }
};

struct Frame {
    std::int32_t horizontal;
    std::int32_t vertical;
    friend bool operator==(const Frame&, const Frame&) = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& f) {
    return os << "(" << f.horizontal << ", " << f.vertical << ")";
}

Frame pixelsOf(const ScrollEvent& e) {
    return {static_cast<std::int32_t>(e.integerValue(EventField::scrollWheelPointDeltaAxis2)),
            static_cast<std::int32_t>(e.integerValue(EventField::scrollWheelPointDeltaAxis1))};
}

// Every frame event until both axes are idle.
std::vector<Frame> drain(ScrollEventStream& stream, double seconds = frame60) {
    std::vector<Frame> frames;
    for (int i = 0; i < 10000 && stream.hasPendingFrames(); ++i) {
        if (auto event = stream.nextFrame(seconds)) frames.push_back(pixelsOf(*event));
    }
    return frames;
}

// The non-zero steps a lone smoother makes for `distance`.
std::vector<std::int32_t> referenceSteps(double distance, double smoothing, double seconds = frame60) {
    ScrollSmoother s;
    s.add(distance);
    std::vector<std::int32_t> steps;
    while (s.remaining() != 0) {
        if (const std::int32_t step = s.step(seconds, smoothing)) steps.push_back(step);
    }
    return steps;
}

std::vector<std::int32_t> verticals(const std::vector<Frame>& frames) {
    std::vector<std::int32_t> v;
    for (const Frame& f : frames) v.push_back(f.vertical);
    return v;
}

TEST(ScrollEventStream, Constants) {
    EXPECT_EQ(ScrollEventStream::modifierMask, 0x1E0000u);
    EXPECT_EQ(ScrollEventStream::baseSpeedMultiplier, 3);
    EXPECT_NE(ScrollEventStream::marker, 0);
    Uptime uptime;
    const ScrollEventStream stream(uptime.services());
    EXPECT_EQ(stream.speed, 1.0);
    EXPECT_EQ(stream.smoothing, 0.45);
    EXPECT_FALSE(stream.reversed);
    EXPECT_FALSE(stream.hasPendingFrames());
    EXPECT_EQ(stream.modifiers(), 0u);
}

// The slowest multiplier is defined from the range, and must stay the exact
// double that stored glides were made with: 0.3 × 3 rounded once.
TEST(ScrollEventStream, TheSlowestMultiplierIsBitForBitWhatItWas) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ScrollEventStream::slowestMultiplier),
              std::bit_cast<std::uint64_t>(0.8999999999999999));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ScrollEventStream::slowestMultiplier), 0x3FECCCCCCCCCCCCCu);
    volatile double slowest = 0.3; // multiplied at run time, as a speed of 0.3 is
    EXPECT_EQ(std::bit_cast<std::uint64_t>(slowest * ScrollEventStream::baseSpeedMultiplier),
              std::bit_cast<std::uint64_t>(ScrollEventStream::slowestMultiplier));
    EXPECT_EQ(minimumScrollSpeed, 0.3);
    EXPECT_EQ(maximumScrollSpeed, 3.0);
}

TEST(ScrollEventStream, MeaningfulModifiers) {
    EXPECT_EQ(ScrollEventStream::meaningfulModifiers(~EventFlags{0}), 0x1E0000u);
    EXPECT_EQ(ScrollEventStream::meaningfulModifiers(EventFlag::shift | alphaShift | deviceDependent),
              EventFlag::shift);
    EXPECT_EQ(ScrollEventStream::meaningfulModifiers(alphaShift), 0u);
}

TEST(ScrollEventStream, BypassAndDecline) {
    struct Row {
        const char* name;
        ScrollEvent event;
        bool bypass;
        bool accepted;
    };
    const Row rows[] = {
        {"plain notch", notch(10), false, true},
        {"horizontal notch", notch(0, 10), false, true},
        {"continuous device", wheelEvent({{EventField::scrollWheelPointDeltaAxis1, 10},
                                          {EventField::scrollWheelIsContinuous, 1}}),
         true, false},
        {"continuous, any non-zero value", wheelEvent({{EventField::scrollWheelPointDeltaAxis1, 10},
                                                       {EventField::scrollWheelIsContinuous, -1}}),
         true, false},
        {"Control", notch(10, 0, EventFlag::control), true, false},
        {"Option", notch(10, 0, EventFlag::option), true, false},
        {"Command", notch(10, 0, EventFlag::command), true, false},
        {"Shift and Command", notch(10, 0, EventFlag::shift | EventFlag::command), true, false},
        {"Shift alone", notch(10, 0, EventFlag::shift), false, true},
        {"caps lock and device bits", notch(10, 0, alphaShift | deviceDependent), false, true},
        {"third axis", wheelEvent({{EventField::scrollWheelPointDeltaAxis1, 10},
                                   {EventField::scrollWheelDeltaAxis3, 1}}),
         true, false},
        {"third axis, negative", wheelEvent({{EventField::scrollWheelDeltaAxis1, 1},
                                             {EventField::scrollWheelDeltaAxis3, -1}}),
         true, false},
        {"our own marker", wheelEvent({{EventField::scrollWheelPointDeltaAxis1, 10},
                                       {EventField::sourceUserData, ScrollEventStream::marker}}),
         false, false},
        {"someone else's user data", wheelEvent({{EventField::scrollWheelPointDeltaAxis1, 10},
                                                 {EventField::sourceUserData, 12345}}),
         false, true},
        {"no movement", wheelEvent({}), false, false},
        {"only zeros", notch(0, 0), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScrollEventStream::shouldBypass(row.event), row.bypass);
        Factory factory;
        Uptime uptime;
        ScrollEventStream stream(uptime.services(), factory.make());
        EXPECT_EQ(stream.accept(row.event), row.accepted);
        EXPECT_EQ(stream.hasPendingFrames(), row.accepted);
        // Only an event that is taken over probes the factory.
        EXPECT_EQ(factory.calls.size(), row.accepted ? 1u : 0u);
    }
}

TEST(ScrollEventStream, PixelConversion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::optional<std::int64_t> points;
        std::optional<double> fixedLines;
        std::optional<std::int64_t> lines;
        double pixels;
    };
    const Row rows[] = {
        {"fractional lines times 10", 0, 1.5, 1, 15},
        {"whole lines times 10", 0, 0.0, -2, -20},
        {"points win over everything", 7, 3.0, 9, 7},
        {"points only", -120, std::nullopt, std::nullopt, -120},
        {"fractional lines only", std::nullopt, 0.1, std::nullopt, 0.1 * 10},
        {"NaN fractional lines fall back to lines", std::nullopt, nan, 3, 30},
        {"infinite fractional lines fall back to lines", std::nullopt, inf, -1, -10},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, 0},
    };
    struct Axis {
        int number;
        EventField points, fixed, lines;
    };
    const Axis axes[] = {
        {1, EventField::scrollWheelPointDeltaAxis1, EventField::scrollWheelFixedPtDeltaAxis1,
         EventField::scrollWheelDeltaAxis1},
        {2, EventField::scrollWheelPointDeltaAxis2, EventField::scrollWheelFixedPtDeltaAxis2,
         EventField::scrollWheelDeltaAxis2},
        {0, EventField::scrollWheelPointDeltaAxis2, EventField::scrollWheelFixedPtDeltaAxis2,
         EventField::scrollWheelDeltaAxis2},
        {3, EventField::scrollWheelPointDeltaAxis2, EventField::scrollWheelFixedPtDeltaAxis2,
         EventField::scrollWheelDeltaAxis2},
    };
    for (const Axis& axis : axes) {
        const int other = axis.number == 1 ? 2 : 1;
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << ", axis " << axis.number);
            ScrollEvent event;
            if (row.points) event.setIntegerValue(axis.points, *row.points);
            if (row.fixedLines) event.setDoubleValue(axis.fixed, *row.fixedLines);
            if (row.lines) event.setIntegerValue(axis.lines, *row.lines);
            EXPECT_EQ(ScrollEventStream::pixels(event, axis.number), row.pixels);
            EXPECT_EQ(ScrollEventStream::pixels(event, other), 0) << "each axis reads its own fields";
        }
    }
}

TEST(ScrollEventStream, SpeedMultiplier) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        double speed;
        bool reversed;
        ScrollEvent event;
        double addedVertical;
    };
    const ScrollEvent ten = notch(10);
    // 1/6 line: 1.6666666666666665 px; × 0.9 would make 1.5 and land 2 px,
    // × (0.3 × 3) makes 1.4999999999999998 and lands 1 px.
    ScrollEvent sixthLine;
    sixthLine.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis1, 0.16666666666666666);
    const Row rows[] = {
        {"speed 1", 1, false, ten, 30},
        {"speed 2", 2, false, ten, 60},
        {"speed 3", 3, false, ten, 90},
        {"speed 5 is clamped to 3", 5, false, ten, 90},
        {"infinite speed is clamped to 3", std::numeric_limits<double>::infinity(), false, ten, 90},
        {"speed 0.3", 0.3, false, ten, 10 * 0.8999999999999999},
        {"speed 0.1 is raised to 0.3", 0.1, false, ten, 10 * 0.8999999999999999},
        {"speed 0", 0, false, ten, 10 * 0.8999999999999999},
        {"negative speed", -2, false, ten, 10 * 0.8999999999999999},
        {"NaN speed", nan, false, ten, 10 * 0.8999999999999999},
        {"reversed", 1, true, ten, -30},
        {"reversed at speed 0.1", 0.1, true, ten, -10 * 0.8999999999999999},
        {"reversed upward notch", 1, true, notch(-10), 30},
        {"lowest multiplier as doubles give it", 0.1, false, sixthLine, 1.6666666666666665 * 0.8999999999999999},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Factory factory;
        Uptime uptime;
        ScrollEventStream stream(uptime.services(), factory.make());
        stream.speed = row.speed;
        stream.reversed = row.reversed;
        ASSERT_TRUE(stream.accept(row.event));
        const std::vector<Frame> frames = drain(stream);
        EXPECT_EQ(verticals(frames), referenceSteps(row.addedVertical, 0.45));
        int total = 0;
        for (const Frame& f : frames) {
            EXPECT_EQ(f.horizontal, 0);
            total += f.vertical;
        }
        EXPECT_EQ(total, std::lround(row.addedVertical));
    }
}

TEST(ScrollEventStream, SettingsTakeEffectAtTheirMoment) {
    Factory factory;
    Uptime uptime;
    ScrollEventStream stream(uptime.services(), factory.make());
    stream.smoothing = 0.8;
    ASSERT_TRUE(stream.accept(notch(10)));
    // Speed and direction apply from the next accepted event, not to the glide in flight.
    stream.speed = 3;
    stream.reversed = true;
    EXPECT_EQ(verticals(drain(stream)), referenceSteps(30, 0.8));
}

TEST(ScrollEventStream, ProbeOncePerGlide) {
    Factory factory;
    Uptime uptime;
    ScrollEventStream stream(uptime.services(), factory.make());
    using Calls = std::vector<std::pair<std::int32_t, std::int32_t>>;

    ASSERT_TRUE(stream.accept(notch(10)));
    EXPECT_EQ(factory.calls, (Calls{{0, 0}})) << "the first event of a glide probes with (0, 0)";
    ASSERT_TRUE(stream.accept(notch(10)));
    ASSERT_TRUE(stream.accept(notch(0, 10)));
    EXPECT_EQ(factory.calls.size(), 1u) << "later events of the same glide do not";

    drain(stream);
    factory.calls.clear();
    ASSERT_TRUE(stream.accept(notch(10)));
    EXPECT_EQ(factory.calls, (Calls{{0, 0}})) << "after the glide ends the next event probes again";

    stream.reset();
    factory.calls.clear();
    ASSERT_TRUE(stream.accept(notch(10)));
    EXPECT_EQ(factory.calls, (Calls{{0, 0}})) << "and so after a reset";
}

TEST(ScrollEventStream, GlideOfOnlyZeroStepsEndsAndProbesAgain) {
    Factory factory;
    Uptime uptime;
    ScrollEventStream stream(uptime.services(), factory.make());
    ScrollEvent tiny;
    tiny.setDoubleValue(EventField::scrollWheelFixedPtDeltaAxis1, 0.01); // 0.3 px at speed 1
    ASSERT_TRUE(stream.accept(tiny));
    int ticks = 0;
    while (stream.hasPendingFrames() && ticks < 100) {
        EXPECT_EQ(stream.nextFrame(frame60), std::nullopt) << "both steps 0: nothing to post";
        ++ticks;
    }
    EXPECT_EQ(ticks, 4) << "the zero steps still advance the landing";
    EXPECT_EQ(factory.calls.size(), 1u);
    ASSERT_TRUE(stream.accept(notch(10)));
    EXPECT_EQ(factory.calls.size(), 2u) << "the empty glide has ended, so the next event probes";
}

TEST(ScrollEventStream, FailingProbeDeclinesAndRetries) {
    Factory factory;
    Uptime uptime;
    ScrollEventStream stream(uptime.services(), factory.make());
    factory.failing = true;
    EXPECT_FALSE(stream.accept(notch(10, 0, EventFlag::shift)));
    EXPECT_FALSE(stream.hasPendingFrames()) << "nothing is lost: the event passes through";
    EXPECT_EQ(stream.modifiers(), 0u);
    EXPECT_FALSE(stream.accept(notch(10)));
    EXPECT_EQ(factory.calls.size(), 2u) << "each event tries again";

    factory.failing = false;
    EXPECT_TRUE(stream.accept(notch(10)));
    EXPECT_EQ(factory.calls.size(), 3u);
    EXPECT_EQ(verticals(drain(stream)), referenceSteps(30, 0.45)) << "only the accepted notch glides";
}

// Ticks at 60 Hz, except that tick `special` runs with `seconds` instead;
// when `failFirst`, that tick first makes one attempt whose factory fails.
std::vector<std::optional<Frame>> glideTicks(int special, double seconds, bool failFirst) {
    Factory factory;
    Uptime uptime;
    ScrollEventStream stream(uptime.services(), factory.make());
    EXPECT_TRUE(stream.accept(notch(40, -25, EventFlag::shift)));
    std::vector<std::optional<Frame>> ticks;
    for (int tick = 0; stream.hasPendingFrames() && tick < 1000; ++tick) {
        double interval = frame60;
        if (tick == special) {
            if (failFirst) {
                factory.failing = true;
                const std::size_t callsBefore = factory.calls.size();
                EXPECT_EQ(stream.nextFrame(frame60), std::nullopt);
                EXPECT_EQ(factory.calls.size(), callsBefore + 1) << "the failing tick had pixels to post";
                EXPECT_TRUE(stream.hasPendingFrames());
                EXPECT_EQ(stream.modifiers(), EventFlag::shift);
                factory.failing = false;
            }
            interval = seconds;
        }
        const auto event = stream.nextFrame(interval);
        ticks.push_back(event ? std::optional<Frame>(pixelsOf(*event)) : std::nullopt);
    }
    return ticks;
}

// A factory that fails in mid-glide posts nothing for that tick; the next tick
// computes its step afresh from the unchanged state, with its own interval.
TEST(ScrollEventStream, FactoryFailingInMidGlide) {
    const std::size_t lastTick = glideTicks(-1, frame60, false).size() - 1;
    struct Row {
        const char* name;
        int tick;
        double retrySeconds;
    };
    const Row rows[] = {
        {"first frame, retried at 144 Hz", 0, 1.0 / 144},
        {"mid-glide, retried at 144 Hz", 5, 1.0 / 144},
        {"mid-glide, retried after a long gap", 5, 0.5},
        {"the frame that ends the glide", static_cast<int>(lastTick), frame60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto expected = glideTicks(row.tick, row.retrySeconds, false);
        const auto actual = glideTicks(row.tick, row.retrySeconds, true);
        EXPECT_EQ(actual, expected);
    }
}

TEST(ScrollEventStream, FrameEventFields) {
    struct Row {
        const char* name;
        EventFlags notchFlags;
        EventFlags frameFlags;
    };
    const Row rows[] = {
        {"no modifiers", 0, 0},
        {"Shift", EventFlag::shift, EventFlag::shift},
        {"Shift with caps lock and device bits", EventFlag::shift | alphaShift | deviceDependent, EventFlag::shift},
        {"caps lock alone", alphaShift, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Factory factory;
        Uptime uptime;
        ScrollEventStream stream(uptime.services(), factory.make());
        ASSERT_TRUE(stream.accept(notch(30, 0, row.notchFlags)));
        EXPECT_EQ(stream.modifiers(), row.frameFlags);
        int frames = 0;
        while (stream.hasPendingFrames()) {
            const int readsBefore = uptime.reads;
            const std::optional<ScrollEvent> event = stream.nextFrame(frame60);
            if (!event) continue;
            ++frames;
            EXPECT_EQ(uptime.reads, readsBefore + 1);
            EXPECT_EQ(event->timestamp(), uptime.nanoseconds) << "stamped with the uptime of the moment it was built";
            EXPECT_EQ(event->flags(), row.frameFlags) << "exactly the meaningful modifiers, every other bit clear";
            EXPECT_EQ(event->integerValue(EventField::scrollWheelIsContinuous), 1);
            EXPECT_EQ(event->integerValue(EventField::sourceUserData), ScrollEventStream::marker);
            EXPECT_EQ(event->integerValue(EventField::scrollWheelScrollPhase), 0);
            EXPECT_EQ(event->integerValue(EventField::scrollWheelMomentumPhase), 0);
            EXPECT_NE(event->integerValue(EventField::scrollWheelPointDeltaAxis1), 0) << "the factory's pixels stay";
            // A frame coming round through the tap is recognised as our own.
            EXPECT_FALSE(stream.accept(*event));
        }
        EXPECT_GT(frames, 0);
    }
}

TEST(ScrollEventStream, ModifiersFollowTheLastNotch) {
    Factory factory;
    Uptime uptime;
    ScrollEventStream stream(uptime.services(), factory.make());
    ASSERT_TRUE(stream.accept(notch(30, 0, EventFlag::shift)));
    ASSERT_TRUE(stream.nextFrame(frame60).has_value());
    ASSERT_TRUE(stream.accept(notch(30)));
    EXPECT_EQ(stream.modifiers(), 0u);
    const auto event = stream.nextFrame(frame60);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->flags(), 0u);
    // Declined events leave the modifiers alone.
    EXPECT_FALSE(stream.accept(notch(30, 0, EventFlag::shift | EventFlag::control)));
    EXPECT_EQ(stream.modifiers(), 0u);
}

TEST(ScrollEventStream, FactoryTakesHorizontalThenVertical) {
    struct Row {
        const char* name;
        ScrollEvent event;
        bool verticalMoves;
        bool horizontalMoves;
    };
    const Row rows[] = {
        {"vertical notch", notch(10), true, false},
        {"horizontal notch", notch(0, -10), false, true},
        {"both", notch(10, -10), true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Factory factory;
        Uptime uptime;
        ScrollEventStream stream(uptime.services(), factory.make());
        ASSERT_TRUE(stream.accept(row.event));
        drain(stream);
        ASSERT_GT(factory.calls.size(), 1u);
        std::int64_t horizontal = 0;
        std::int64_t vertical = 0;
        for (std::size_t i = 1; i < factory.calls.size(); ++i) {
            horizontal += factory.calls[i].first;
            vertical += factory.calls[i].second;
        }
        EXPECT_EQ(vertical, row.verticalMoves ? 30 : 0);
        EXPECT_EQ(horizontal, row.horizontalMoves ? -30 : 0);
    }
}

TEST(ScrollEventStream, DefaultFactoryMakesPixelEventsAtThePointer) {
    Uptime uptime;
    ScrollEventServices services = uptime.services();
    services.pointerLocation = [] { return Point{640, 360}; };
    ScrollEventStream stream(services);
    ASSERT_TRUE(stream.accept(notch(10, -20)));
    std::int64_t vertical = 0;
    std::int64_t horizontal = 0;
    while (stream.hasPendingFrames()) {
        const auto event = stream.nextFrame(frame60);
        if (!event) continue;
        EXPECT_EQ(event->type(), EventType::scrollWheel);
        EXPECT_EQ(event->location(), (Point{640, 360}));
        EXPECT_EQ(event->integerValue(EventField::sourceUserData), ScrollEventStream::marker);
        EXPECT_EQ(event->integerValue(EventField::scrollWheelIsContinuous), 1);
        vertical += event->integerValue(EventField::scrollWheelPointDeltaAxis1);
        horizontal += event->integerValue(EventField::scrollWheelPointDeltaAxis2);
    }
    EXPECT_EQ(vertical, 30) << "wheel 1 is vertical";
    EXPECT_EQ(horizontal, -60) << "wheel 2 is horizontal";
}

TEST(ScrollEventStream, NotchAgainstTheGlideTurnsAtOnce) {
    Factory factory;
    Uptime uptime;
    ScrollEventStream stream(uptime.services(), factory.make());
    ASSERT_TRUE(stream.accept(notch(40)));
    for (int i = 0; i < 3; ++i) ASSERT_GT(stream.nextFrame(frame60)->integerValue(EventField::scrollWheelPointDeltaAxis1), 0);
    ASSERT_TRUE(stream.accept(notch(-10)));
    // The pending downward distance is dropped: the rest is a fresh upward glide.
    EXPECT_EQ(verticals(drain(stream)), referenceSteps(-30, 0.45));
}

TEST(ScrollEventStream, AxesGlideIndependently) {
    // Vertical steps per tick (0 where nothing is posted), with and without a
    // horizontal notch arriving mid-glide.
    auto verticalTicks = [](bool horizontalNotch) {
        Factory factory;
        Uptime uptime;
        ScrollEventStream stream(uptime.services(), factory.make());
        stream.accept(notch(60));
        std::vector<std::int64_t> ticks;
        for (int tick = 0; stream.hasPendingFrames() && tick < 1000; ++tick) {
            if (tick == 4 && horizontalNotch) {
                EXPECT_TRUE(stream.accept(notch(0, -20)));
            }
            const auto event = stream.nextFrame(frame60);
            ticks.push_back(event ? event->integerValue(EventField::scrollWheelPointDeltaAxis1) : 0);
        }
        // Trailing ticks of the horizontal glide alone post 0 vertically.
        while (!ticks.empty() && ticks.back() == 0) ticks.pop_back();
        return ticks;
    };
    EXPECT_EQ(verticalTicks(true), verticalTicks(false));
}

TEST(ScrollEventStream, Reset) {
    Factory factory;
    Uptime uptime;
    ScrollEventStream stream(uptime.services(), factory.make());
    ASSERT_TRUE(stream.accept(notch(30, 30, EventFlag::shift)));
    ASSERT_TRUE(stream.nextFrame(frame60).has_value());
    stream.reset();
    EXPECT_FALSE(stream.hasPendingFrames());
    EXPECT_EQ(stream.modifiers(), EventFlag::shift) << "the modifiers keep their value";
    const std::size_t calls = factory.calls.size();
    EXPECT_EQ(stream.nextFrame(frame60), std::nullopt);
    EXPECT_EQ(factory.calls.size(), calls) << "nothing more is made";
}

} // namespace
} // namespace rovelin
