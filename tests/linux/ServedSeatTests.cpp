// A seat of the service on the host: its devices faked, its client the other
// end of a socketpair, its clock virtual. The verdict deadline, the silence
// that releases everything, stale glide frames and a dropped client.

#include "ServedSeat.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <vector>

namespace rovelin {
namespace {

using namespace wire;

// The seat's devices, as far as the seat can tell them apart from real ones.
struct FakeDevices final : SeatDevices {
    // Filled in through setHoldingClient. Tests call through it to play the hardware: wheelHeld
    // for a notch, noticed for a click.
    HoldingClient* holder = nullptr;
    bool isAttached = false, isEnabled = false;
    struct Passed {
        std::uint64_t device;
        EvdevReport wheel;
    };
    std::vector<Passed> passed;
    std::vector<std::int32_t> posted; // vertical pixels of each frame posted
    std::uint64_t changed = 0;

    void setHoldingClient(HoldingClient* client) override { holder = client; }
    void dispatchReady(std::uint64_t) override {}
    bool attach() override { return isAttached = true; }
    void setEnabled(bool enabled) override { isEnabled = enabled; }
    // Clears both flags, so a test that later sees enabled() true knows the devices were attached
    // and enabled anew.
    void detach() override { isAttached = isEnabled = false; }
    bool attached() const override { return isAttached; }
    bool enabled() const override { return isAttached && isEnabled; }
    void setSeat(std::string) override {}
    // Records and always succeeds, so passed lists in order the notches let through to the
    // desktop, with the device each came from.
    bool passWheel(std::uint64_t device, const EvdevReport& wheel) override {
        passed.push_back({device, wheel});
        return true;
    }
    bool postFrame(std::uint64_t, std::int32_t vertical, std::int32_t) override {
        posted.push_back(vertical);
        return true;
    }
    void glideEnded() override {}
    void setFrontLoading(bool) override {}
    bool hasBusyMice() const override { return false; }
    void retryBusyMice() override {}
    bool canPostEvents() override { return true; }
    std::uint64_t changes() const override { return changed; }
    std::vector<TakenDevice> takenDevices() const override { return {}; }
    std::vector<std::string> modifierKeyboards() const override { return {}; }
    std::size_t watchedPointers() const override { return 0; }
};

// One notch in both resolutions: 1 step is 120 high-resolution units. wheelRecord() describes the
// same notch with 1 line and 120 units, so the two have to be changed together.
const EvdevReport notch = {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}};
constexpr std::uint64_t mouse = 3;
constexpr std::uint64_t millisecond = 1'000'000;

TapRecord wheelRecord() {
    TapRecord record;
    record.type = EventType::scrollWheel;
    record.verticalLines = 1;
    record.verticalUnits = 120;
    return record;
}

TapRecord pressRecord() {
    TapRecord record;
    record.type = EventType::leftMouseDown;
    return record;
}

// Puts a ServedSeat between FakeDevices and a socket whose other end the test holds. A notch goes
// in through devices->holder, comes out at the client as a TapEvent, and the answer returns
// through say(). Time moves only when a test sets it, so deadlines can be checked to the
// nanosecond.
class Seat : public ::testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        // SOCK_SEQPACKET keeps message boundaries, so one recv gives one whole message; both ends
        // are non-blocking, so an empty socket cannot hang a test.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        client = ends[1];
        auto owned = std::make_unique<FakeDevices>();
        // The raw pointer is taken before ownership moves into the seat and is valid only as long
        // as the seat lives.
        devices = owned.get();
        seat = std::make_unique<ServedSeat>(std::move(owned), 1, ends[0], ::getuid(), "seat0", true,
                                            SeatContext{survey, clockFunction, nullptr});
        // Hello has to come before the TapControl. It is handed over directly, while later
        // messages travel through the socket.
        seat->handle(Hello{});
        say(TapControl{true, allowedTapMask});
        ASSERT_TRUE(devices->enabled()) << "a client that wants the tap has the devices taken";
        // Throws away the replies to the handshake, so the next heard() returns only what the test
        // itself caused.
        heard();
    }
    void TearDown() override {
        // The seat goes first, while its client is still connected, so teardown does not run the
        // path for a client that has gone.
        seat.reset();
        if (client >= 0) ::close(client);
    }
    void say(const ClientMessage& message) {
        const Bytes bytes = encode(message);
        ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        // No event loop runs here. Reading by hand means the seat has dealt with the message by
        // the time say() returns.
        seat->readClient();
    }
    std::vector<ServiceMessage> heard() {
        std::vector<ServiceMessage> messages;
        for (;;) {
            std::array<std::uint8_t, messageBytes> buffer{};
            const ssize_t n = ::recv(client, buffer.data(), buffer.size(), MSG_DONTWAIT);
            // Covers both an empty socket and one the seat has closed, so heard() can be called in
            // either state.
            if (n <= 0) return messages;
            const Parsed<ServiceMessage> parsed = parseServiceMessage(std::span(buffer.data(), std::size_t(n)));
            // Status messages are left out because the tests count messages and care only about
            // those on the tap.
            if (parsed.message && !std::holds_alternative<Status>(*parsed.message)) messages.push_back(*parsed.message);
        }
    }
    // A notch the seat holds for its client: the number the client knows it by.
    std::uint64_t holdNotch() {
        devices->holder->wheelHeld(mouse, wheelRecord(), notch);
        const std::vector<ServiceMessage> told = heard();
        // The ASSERT macros need a function returning void, so a wrong answer is recorded as a
        // failure and 0 is returned in place of a number.
        if (told.size() != 1 || !std::holds_alternative<TapEvent>(told[0])) {
            ADD_FAILURE() << "one tap event for the notch";
            return 0;
        }
        EXPECT_TRUE(std::get<TapEvent>(told[0]).held);
        return std::get<TapEvent>(told[0]).sequence;
    }
    void at(std::uint64_t nanoseconds) {
        // The clock is set before the tick, so clockFunction and the tick's argument give the same
        // time.
        now = nanoseconds;
        seat->tick(now);
    }

    std::uint64_t now = 1'000 * millisecond;
    std::function<std::uint64_t()> clockFunction = [this] { return now; };
    // Directories that do not exist, with hot-plug off, keep the host's own devices out of the
    // survey.
    SeatSurvey survey{[] {
        LinuxInputOptions none;
        none.inputDirectory = none.sysClassInput = none.uinputNode = none.udevDataDirectory = "/nonexistent/rovelin";
        none.hotplug = LinuxInputOptions::Hotplug::off;
        return none;
    }()};
    FakeDevices* devices = nullptr;
    std::unique_ptr<ServedSeat> seat;
    int client = -1;
};

TEST_F(Seat, AVerdictInTimePassesOrDropsTheNotch) {
    const std::uint64_t dropped = holdNotch();
    // In a Verdict, true drops the notch and false lets it pass to the devices.
    say(Verdict{dropped, true});
    EXPECT_TRUE(devices->passed.empty()) << "dropped: the engine glides it instead";
    const std::uint64_t passed = holdNotch();
    say(Verdict{passed, false});
    ASSERT_EQ(devices->passed.size(), 1u);
    EXPECT_EQ(devices->passed[0].device, mouse);
    EXPECT_EQ(devices->passed[0].wheel, notch);
    say(Verdict{passed, false});
    EXPECT_EQ(devices->passed.size(), 1u) << "a second verdict changes nothing";
    // Two notches have been sent, so passed + 5 is a number the client cannot have seen. A
    // repeated verdict is harmless; an invented one ends the connection.
    say(Verdict{passed + 5, false});
    EXPECT_TRUE(seat->closed()) << "a verdict on a number never sent drops the client";
}

TEST_F(Seat, PastTheDeadlineTheNotchPassesAndTheTapIsDisabledUntilEnabled) {
    const std::uint64_t start = now;
    const std::uint64_t sequence = holdNotch();
    // The deadline itself counts as late: one nanosecond before it the notch still waits, and at
    // it the notch passes.
    at(start + ServedSeat::verdictDeadlineNanoseconds - 1);
    EXPECT_TRUE(devices->passed.empty()) << "still waiting just before the deadline";
    ASSERT_EQ(seat->nextDeadline(), start + ServedSeat::verdictDeadlineNanoseconds);
    at(start + ServedSeat::verdictDeadlineNanoseconds);
    ASSERT_EQ(devices->passed.size(), 1u) << "the notch passes untouched at its deadline";
    const std::vector<ServiceMessage> told = heard();
    ASSERT_EQ(told.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<TapDisabled>(told[0]));
    // The message names the notch that was let through and its 120 units, so the client can tell
    // which one it lost.
    EXPECT_EQ(std::get<TapDisabled>(told[0]).heldSequence, sequence);
    EXPECT_EQ(std::get<TapDisabled>(told[0]).verticalUnits, 120);

    // Disabled: the next notch passes at once, and nothing is told.
    devices->holder->wheelHeld(mouse, wheelRecord(), notch);
    EXPECT_EQ(devices->passed.size(), 2u);
    devices->holder->noticed(mouse, pressRecord());
    EXPECT_TRUE(heard().empty());
    // This number was sent and then settled by the deadline, so unlike an unknown number it is
    // ignored without closing the connection.
    say(Verdict{sequence, false});
    EXPECT_EQ(devices->passed.size(), 2u) << "a late verdict changes nothing";

    // Enabled again: held for the client again.
    say(TapControl{true, allowedTapMask});
    // The helper itself checks that a TapEvent marked as held arrives, which shows the tap works
    // again.
    holdNotch();
    EXPECT_EQ(devices->passed.size(), 2u);
}

TEST_F(Seat, AClientSilentAfterATimeoutLosesTheDevicesUntilItSpeaks) {
    const std::uint64_t start = now;
    holdNotch();
    at(start + ServedSeat::verdictDeadlineNanoseconds);
    // The silence is counted from the timeout, not from the notch, so the release comes at start
    // plus both spans.
    const std::uint64_t suspended = now;
    at(suspended + ServedSeat::stalledReleaseNanoseconds - 1);
    EXPECT_TRUE(devices->attached()) << "silent a little under 2 s: still taken";
    at(suspended + ServedSeat::stalledReleaseNanoseconds);
    EXPECT_FALSE(devices->attached()) << "silent 2 s after the timeout: every grab and clone released";
    EXPECT_FALSE(seat->closed()) << "it is still connected";
    say(TapControl{true, allowedTapMask});
    EXPECT_TRUE(devices->enabled()) << "it speaks and wants the tap: taken over again";
}

TEST_F(Seat, FramesMadeBeforeTheClientReadAClickAreDropped) {
    const std::uint64_t held = holdNotch();
    say(Verdict{held, true});
    // The last field is the newest event number the client had read when it made the frame. The
    // seat compares it with the number of the latest click.
    say(GlideFrame{mouse, 10, 0, held});
    EXPECT_EQ(devices->posted, (std::vector<std::int32_t>{10}));
    devices->holder->noticed(mouse, pressRecord());
    const std::vector<ServiceMessage> told = heard();
    ASSERT_EQ(told.size(), 1u);
    const std::uint64_t click = std::get<TapEvent>(told[0]).sequence;
    // Carries the notch's number, which is older than the click's, so 11 is dropped. The next
    // frame carries the click's own number and 12 is posted.
    say(GlideFrame{mouse, 11, 0, held});
    EXPECT_EQ(devices->posted.size(), 1u) << "made before the client read the click: that glide is over";
    say(GlideFrame{mouse, 12, 0, click});
    EXPECT_EQ(devices->posted, (std::vector<std::int32_t>{10, 12})) << "made after it: posted";
    say(GlideFrame{mouse + 1, 1, 0, click});
    EXPECT_TRUE(seat->closed()) << "a frame for a mouse it was never told of drops the client";
}

TEST_F(Seat, AClientGoneReleasesEverythingAndItsHeldNotchesPass) {
    // Two notches wait at the same time; the seat must keep both and let both go when the client
    // is lost.
    holdNotch();
    holdNotch();
    ::close(client);
    client = -1;
    // The read finds the other end closed, and that alone has to trigger the release; no tick is
    // needed.
    seat->readClient();
    EXPECT_TRUE(seat->closed());
    EXPECT_EQ(devices->passed.size(), 2u) << "what waited for it passes";
    EXPECT_FALSE(devices->attached()) << "every grab and clone released";
}

} // namespace
} // namespace rovelin
