// The app's client against a scripted service end of a socketpair: where the
// signs turn, what number each glide frame carries, and the end of a glide.

#include "InputServiceClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace rovelin {
namespace {

using namespace wire;

// Plays the engine: it records what the client delivers and drops wheel events only, which is why
// the verdicts on held wheel events below are expected to say drop.
struct Engine final : TapClient {
    std::vector<ScrollEvent> seen;
    TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) override {
        seen.push_back(event);
        return type == EventType::scrollWheel ? TapVerdict::drop : TapVerdict::pass;
    }
};

// Puts the client on one end of a socketpair while the test plays the service on the other.
// Messages from tell wait in the socket until dispatch lets the client read them, and whatever the
// client sends waits until heard collects it. A test can therefore choose exactly what the client
// has read at the moment it posts a frame.
class ClientWire : public ::testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        // SOCK_SEQPACKET keeps message boundaries, so each recv in heard returns one whole message
        // and no framing is needed.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        service = ends[1];
        // Answered before it asks: the handshake finds the welcome waiting.
        tell(Welcome{});
        tell(Status{});
        InputClientOptions options;
        options.frontLoading = true;
        client = InputServiceClient::adopt(ends[0], options);
        client->dispatch(); // the handshake finishes on the loop
        ASSERT_EQ(client->state(), InputServiceClient::State::connected) << client->problem();
        tap = client->createTap(allowedTapMask, &engine);
        ASSERT_TRUE(tap && tap->attach());
        tap->setEnabled(true);
        // Takes the hello and the tap control out of the socket, so that a test starts with
        // nothing waiting; frameHeard would otherwise find more than its one message.
        const std::vector<ClientMessage> opening = heard();
        ASSERT_EQ(opening.size(), 2u);
        const Hello* hello = std::get_if<Hello>(&opening[0]);
        ASSERT_TRUE(hello);
        EXPECT_TRUE(hello->frontLoading) << "the front-loading decision goes with the hello";
        EXPECT_TRUE(std::holds_alternative<TapControl>(opening[1]));
    }
    // The tap goes before the client that made it, and both go while the engine they were given is
    // still alive.
    void TearDown() override {
        tap.reset();
        client.reset();
        if (service >= 0) ::close(service);
    }
    void tell(const ServiceMessage& message) {
        const Bytes bytes = encode(message);
        // MSG_NOSIGNAL makes a closed peer an error that the assertion can report, where SIGPIPE
        // would end the whole test program.
        ASSERT_EQ(::send(service, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
    }
    // Empties the socket and returns the messages in the order they were sent. One that does not
    // parse fails the test and is left out of the result.
    std::vector<ClientMessage> heard() {
        std::vector<ClientMessage> messages;
        for (;;) {
            std::array<std::uint8_t, messageBytes> buffer{};
            // Without MSG_DONTWAIT the read after the last message would block; with it, recv
            // returns -1 and the loop ends.
            const ssize_t n = ::recv(service, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0) return messages;
            const Parsed<ClientMessage> parsed = parseClientMessage(std::span(buffer.data(), std::size_t(n)));
            EXPECT_TRUE(parsed.message) << faultName(parsed.fault);
            if (parsed.message) messages.push_back(*parsed.message);
        }
    }
    // Gives a frame only if it was the sole message waiting. With none, with several or with
    // another kind the result is empty, and the messages are used up in either case.
    std::optional<GlideFrame> frameHeard() {
        const std::vector<ClientMessage> messages = heard();
        if (messages.size() != 1 || !std::holds_alternative<GlideFrame>(messages[0])) return std::nullopt;
        return std::get<GlideFrame>(messages[0]);
    }

    int service = -1;
    std::unique_ptr<InputServiceClient> client;
    Engine engine;
    std::unique_ptr<EventTap> tap;
};

TEST_F(ClientWire, SignsTurnOnlyHereAndFramesCarryTheLastNumberRead) {
    // A notch tilted to the right and a half notch toward the user, as evdev counts them.
    TapEvent wheel;
    wheel.sequence = 1;
    wheel.held = true;
    wheel.device = 3;
    // 120 units make one notch. One line and 120 units to the right arrive as -1 and -1.0 on axis
    // 2, while -60 units keep their sign and arrive as -0.5 on axis 1.
    wheel.horizontalLines = 1;
    wheel.horizontalUnits = 120;
    wheel.verticalUnits = -60;
    tell(wheel);
    client->dispatch();
    ASSERT_EQ(engine.seen.size(), 1u);
    const ScrollEvent& event = engine.seen[0];
    EXPECT_EQ(event.integerValue(EventField::scrollWheelDeltaAxis2), -1) << "our events count to the left";
    EXPECT_EQ(event.doubleValue(EventField::scrollWheelFixedPtDeltaAxis2), -1.0);
    EXPECT_EQ(event.doubleValue(EventField::scrollWheelFixedPtDeltaAxis1), -0.5);
    const std::vector<ClientMessage> verdict = heard();
    ASSERT_EQ(verdict.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Verdict>(verdict[0]));
    // The verdict repeats the sequence of the event it answers, so the service can match the two.
    EXPECT_EQ(std::get<Verdict>(verdict[0]).sequence, 1u);
    EXPECT_TRUE(std::get<Verdict>(verdict[0]).drop);

    // 10 px away from the user and 5 px to the left, in our signs.
    client->post(makePixelScrollEvent(10, 5, Point{}));
    std::optional<GlideFrame> frame = frameHeard();
    ASSERT_TRUE(frame);
    // The posted event names no device; the 3 comes from the wheel event read before.
    EXPECT_EQ(frame->device, 3u);
    EXPECT_EQ(frame->verticalPixels, 10);
    EXPECT_EQ(frame->horizontalPixels, -5) << "the wire counts to the right";
    EXPECT_EQ(frame->lastRead, 1u);

    // A click the client has not read yet: its frames still say 1, which the
    // service knows to be older than the click.
    TapEvent click;
    click.sequence = 2;
    click.type = EventType::leftMouseDown;
    click.device = 3;
    tell(click);
    // Posted before dispatch on purpose, while the click still waits in the socket.
    client->post(makePixelScrollEvent(4, 0, Point{}));
    frame = frameHeard();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->lastRead, 1u);
    client->dispatch();
    ASSERT_EQ(engine.seen.size(), 2u);
    EXPECT_TRUE(heard().empty()) << "a notice is not answered";
    client->post(makePixelScrollEvent(4, 0, Point{}));
    frame = frameHeard();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->lastRead, 2u);
    TapDisabled timeout{1, 3, 0, 120, 3};
    tell(timeout);
    client->dispatch();
    client->post(makePixelScrollEvent(4, 0, Point{}));
    frame = frameHeard();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->lastRead, 3u) << "a tap-disabled notice counts as read too";
}

TEST_F(ClientWire, AGlideEndsOnceAndOnlyAfterFramesWent) {
    client->glideEnded();
    EXPECT_TRUE(heard().empty()) << "no glide, nothing to end";
    TapEvent wheel;
    wheel.sequence = 1;
    wheel.held = true;
    wheel.device = 2;
    wheel.verticalLines = 1;
    wheel.verticalUnits = 120;
    tell(wheel);
    client->dispatch();
    // Throws away the verdict on the wheel event, so that the frame posted next is the only
    // message frameHeard finds.
    heard();
    client->post(makePixelScrollEvent(6, 0, Point{}));
    ASSERT_TRUE(frameHeard());
    client->glideEnded();
    // The second call must add nothing, as the first one already closed the glide.
    client->glideEnded();
    const std::vector<ClientMessage> ended = heard();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<GlideEnded>(ended[0]));
    client->post(makePixelScrollEvent(0, 0, Point{}));
    EXPECT_TRUE(heard().empty()) << "an empty frame is not sent";
}

TEST_F(ClientWire, WhatAFullSocketDoesNotTakeIsCountedAndALostVerdictPostsNoGlide) {
    // A service that stopped reading: a small buffer fills in a few messages.
    const int smallest = 1;
    // Linux raises so small a size to a minimum of its own, so a few messages still fit before the
    // socket refuses one.
    ASSERT_EQ(::setsockopt(client->fd(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
    TapEvent wheel;
    wheel.held = true;
    wheel.device = 2;
    wheel.verticalLines = 1;
    wheel.verticalUnits = 120;
    wheel.sequence = 1;
    tell(wheel);
    client->dispatch();
    int sent = 0;
    // Ends at the first refused frame; the bound of 10,000 keeps the test finite should the socket
    // never fill.
    while (client->unsentMessages() == 0 && sent < 10'000) {
        client->post(makePixelScrollEvent(1, 0, Point{}));
        ++sent;
    }
    ASSERT_EQ(client->unsentMessages(), 1u) << "full after " << sent;
    EXPECT_EQ(client->state(), InputServiceClient::State::connected) << "a full socket is no lost connection";
    // The next notch's drop cannot go out: the service passes it at its deadline.
    wheel.sequence = 2;
    tell(wheel);
    // The engine drops the notch, but the verdict finds no room, which raises the count from 1 to
    // 2.
    client->dispatch();
    EXPECT_EQ(client->unsentMessages(), 2u);
    // The service catches up: no frame of the engine's glide comes on top of the passed notch.
    const std::vector<ClientMessage> caughtUp = heard();
    // The refused post is counted in sent, and the verdict on the first notch makes up for it. If
    // the fifth post were refused, four frames and one verdict would be waiting, which is again
    // five.
    EXPECT_EQ(caughtUp.size(), std::size_t(sent)) << "the verdict and the frames before the socket filled";
    // There is room again, so only the lost verdict can be what holds this frame back.
    client->post(makePixelScrollEvent(5, 0, Point{}));
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(client->unsentMessages(), 2u) << "a frame held back is not one the socket refused";
    // Its notice of the timeout: the engine cancels, enables again, and glides anew.
    tell(TapDisabled{2, 2, 120, 0, 3});
    client->dispatch();
    tap->setEnabled(true);
    // Drops what the renewed enabling sent, leaving the next verdict alone in the socket.
    heard();
    wheel.sequence = 4;
    tell(wheel);
    client->dispatch();
    const std::vector<ClientMessage> verdict = heard();
    ASSERT_EQ(verdict.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Verdict>(verdict[0]));
    // Once a verdict has gone out again, frames are no longer held back.
    client->post(makePixelScrollEvent(5, 0, Point{}));
    EXPECT_TRUE(frameHeard());
}

} // namespace
} // namespace rovelin

namespace rovelin {
namespace {

TEST_F(ClientWire, ModifiersFromAnotherSourceReplaceTheServices) {
    client->setModifierFlags(EventFlag::shift);
    // A repeat of the current flags must reach the engine as nothing at all: four calls, three
    // events. The events arrive within the call, without a dispatch.
    client->setModifierFlags(EventFlag::shift);
    client->setModifierFlags(EventFlag::shift | EventFlag::command);
    client->setModifierFlags(0);
    std::vector<EventFlags> flags;
    for (const ScrollEvent& event : engine.seen) {
        EXPECT_EQ(event.type(), EventType::flagsChanged);
        flags.push_back(event.flags());
    }
    EXPECT_EQ(flags, (std::vector<EventFlags>{EventFlag::shift, EventFlag::shift | EventFlag::command, 0}))
        << "one flags-changed event per change";

    // The service's own word on the keyboards is not the session's.
    engine.seen.clear();
    TapEvent keyboards;
    keyboards.sequence = 1;
    keyboards.type = EventType::flagsChanged;
    keyboards.flags = EventFlag::control;
    tell(keyboards);
    client->dispatch();
    EXPECT_TRUE(engine.seen.empty());

    client->setModifierFlags(EventFlag::option);
    // Removes the flags-changed event that the option call has just caused, so that the wheel
    // event becomes the first one seen.
    engine.seen.clear();
    TapEvent wheel;
    wheel.sequence = 2;
    wheel.held = true;
    wheel.device = 3;
    wheel.verticalLines = 1;
    wheel.verticalUnits = 120;
    // Differs from the option flag set above, so the check below can tell which of the two sources
    // won.
    wheel.flags = EventFlag::control;
    tell(wheel);
    client->dispatch();
    ASSERT_EQ(engine.seen.size(), 1u);
    EXPECT_EQ(engine.seen[0].flags(), EventFlags{EventFlag::option}) << "a wheel event carries the session's flags";
}

} // namespace
} // namespace rovelin
