// The input service on the host, over real sockets, with a fake device tree
// (no uinput, no mice): who is served, and that nothing a client sends can
// hurt the service. Everything with devices runs in the VM (tests/vm).

#include "FakeInputRoot.h"
#include "InProcessInputService.h"
#include "InputService.h"
#include "ReadBudget.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace rovelin {
namespace {

namespace fs = std::filesystem;
using namespace wire;

class ServiceFixture : public ::testing::Test, protected test::FakeInputRoot {
protected:
    ServiceFixture() : FakeInputRoot("rovelin-service-") {}

    void SetUp() override {
        options.udevDataDirectory = (root / "run/udev/data").string();
        service = std::make_unique<InputService>(options, gate);
        service->setLog([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override {
        if (peer >= 0) ::close(peer);
        service.reset();
    }

    // A new client over a socketpair; returns our end.
    int connectPair() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        EXPECT_TRUE(service->adoptClient(ends[0], ::getuid()));
        if (peer >= 0) ::close(peer);
        peer = ends[1];
        return peer;
    }
    static void sendRaw(int fd, const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    static void sendMessage(int fd, const ClientMessage& message) {
        const Bytes bytes = encode(message);
        sendRaw(fd, {bytes.begin(), bytes.end()});
    }
    // Lets the service handle what is waiting for it.
    void turn() {
        for (int i = 0; i < 4; ++i) service->runOnce(0);
    }
    struct Heard {
        std::vector<ServiceMessage> messages;
        bool closed = false;
    };
    static Heard hear(int fd) {
        Heard heard;
        for (;;) {
            std::array<std::uint8_t, messageBytes> buffer{};
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n == 0) heard.closed = true;
            if (n <= 0) return heard;
            const Parsed<ServiceMessage> parsed = parseServiceMessage(std::span(buffer.data(), std::size_t(n)));
            EXPECT_TRUE(parsed.message) << faultName(parsed.fault);
            if (parsed.message) heard.messages.push_back(*parsed.message);
        }
    }
    template <typename T>
    static const T* find(const Heard& heard) {
        for (const ServiceMessage& message : heard.messages) {
            if (const T* found = std::get_if<T>(&message)) return found;
        }
        return nullptr;
    }
    int welcomedClient() {
        const int fd = connectPair();
        sendMessage(fd, Hello{});
        turn();
        const Heard heard = hear(fd);
        EXPECT_TRUE(find<Welcome>(heard));
        EXPECT_TRUE(find<Status>(heard));
        return fd;
    }

    ManualSessionGate gate{::getuid(), true};
    std::unique_ptr<InputService> service;
    std::vector<std::string> logged;
    int peer = -1;
};

TEST_F(ServiceFixture, AHelloIsWelcomedWithTheDevicesStatus) {
    const int fd = connectPair();
    sendMessage(fd, Hello{});
    turn();
    const Heard heard = hear(fd);
    ASSERT_GE(heard.messages.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Welcome>(heard.messages[0]));
    const Status* status = find<Status>(heard);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->uinputWritable); // the fake tree has none
    EXPECT_TRUE(status->sessionActive);
    EXPECT_FALSE(status->tapEnabled);
    EXPECT_TRUE(service->hasClient());
}

struct BadMessage {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool afterHello = true;
};

std::vector<std::uint8_t> raw(const ClientMessage& message) {
    const Bytes bytes = encode(message);
    return {bytes.begin(), bytes.end()};
}
std::vector<std::uint8_t> rawService(const ServiceMessage& message) {
    const Bytes bytes = encode(message);
    return {bytes.begin(), bytes.end()};
}
template <typename T>
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
}

TEST_F(ServiceFixture, AnythingMalformedOrUnexpectedDropsTheClientNeverTheService) {
    const std::vector<std::uint8_t> control = raw(TapControl{true, allowedTapMask});
    std::vector<std::uint8_t> longer = control;
    longer.resize(200, 0);
    TapEvent press;
    press.type = EventType::leftMouseDown;
    const std::vector<BadMessage> rows = {
        {"an empty message", {}},
        {"a truncated tap control", std::vector<std::uint8_t>(control.begin(), control.begin() + 20)},
        {"200 bytes", longer},
        {"another protocol's magic", patched<std::uint32_t>(control, 0, 0xdeadbeef)},
        {"a tap control of another version", patched<std::uint16_t>(control, 4, protocolVersion + 1)},
        {"an unknown kind", patched<std::uint16_t>(control, 6, 4242)},
        {"an event sent as if the client were the service", rawService(press)},
        {"a mask asking for key presses", patched<std::uint64_t>(control, 16, std::uint64_t{1} << 10)},
        {"a key code in a frame's unused bytes", patched<std::uint16_t>(raw(GlideFrame{1, 0, 0, 0}), 40, KEY_A)},
        {"a frame past its bounds", raw(GlideFrame{1, 0, 0, 0}) /* patched below */},
        {"a verdict on an event never sent", raw(Verdict{77, true})},
        {"a glide frame for a mouse never told of", raw(GlideFrame{5, 120, 0, 0})},
        {"a second hello", raw(Hello{})},
        {"a status request before hello", raw(StatusRequest{}), false},
        {"a verdict before hello", raw(Verdict{1, false}), false},
    };
    for (BadMessage row : rows) {
        if (std::string(row.name) == "a frame past its bounds") {
            row.bytes = patched<std::int32_t>(row.bytes, 16, maxFramePixels * 2);
        }
        const int fd = row.afterHello ? welcomedClient() : connectPair();
        sendRaw(fd, row.bytes);
        turn();
        EXPECT_FALSE(service->hasClient()) << row.name;
        EXPECT_TRUE(hear(fd).closed) << row.name;

        // The service goes on: the next client is served.
        const int next = welcomedClient();
        sendMessage(next, StatusRequest{});
        turn();
        EXPECT_TRUE(find<Status>(hear(next))) << row.name;
        EXPECT_TRUE(service->hasClient()) << row.name;
        sendRaw(next, {});
        turn();
    }
}

TEST_F(ServiceFixture, AClientOfAnotherVersionIsToldWhy) {
    const int fd = connectPair();
    sendMessage(fd, Hello{static_cast<std::uint16_t>(protocolVersion + 1)});
    turn();
    const Heard heard = hear(fd);
    const Refusal* refusal = find<Refusal>(heard);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, RefusalReason::otherVersion);
    EXPECT_EQ(refusalText(*refusal), "the input service speaks version 2, not 3");
    EXPECT_TRUE(heard.closed);
    EXPECT_FALSE(service->hasClient());
}

TEST_F(ServiceFixture, LateAndTimelyVerdictsAndTapControlAreAccepted) {
    const int fd = welcomedClient();
    sendMessage(fd, TapControl{true, allowedTapMask});
    sendMessage(fd, TapControl{false, 0});
    sendMessage(fd, GlideEnded{}); // harmless without a glide
    sendMessage(fd, StatusRequest{});
    turn();
    EXPECT_TRUE(service->hasClient());
    EXPECT_FALSE(hear(fd).closed);
}

TEST_F(ServiceFixture, TheSessionGoingInactiveIsToldAtOnce) {
    const int fd = welcomedClient();
    sendMessage(fd, TapControl{true, allowedTapMask});
    turn();
    hear(fd);
    gate.set(::getuid(), false);
    turn();
    const Heard heard = hear(fd);
    const Status* status = find<Status>(heard);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->sessionActive);
    EXPECT_FALSE(status->tapEnabled);
    EXPECT_FALSE(service->engaged());

    gate.set(::getuid(), true);
    turn();
    const Heard back = hear(fd);
    ASSERT_TRUE(find<Status>(back));
    EXPECT_TRUE(find<Status>(back)->sessionActive);
    EXPECT_TRUE(service->engaged());
}

class ListeningService : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        path = (root / "inputd.sock").string();
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 64), 0); // as rovelin-inputd listens
        ASSERT_TRUE(service->listenOn(fd));
    }
    int dial() {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        dialled.push_back(fd);
        return fd;
    }
    void TearDown() override {
        for (int fd : dialled) ::close(fd);
        ServiceFixture::TearDown();
    }
    std::string path;
    std::vector<int> dialled;
};

TEST_F(ListeningService, OneClientAtATimeTheSecondIsToldWhy) {
    const int first = dial();
    sendMessage(first, Hello{});
    turn();
    EXPECT_TRUE(find<Welcome>(hear(first)));

    const int second = dial();
    sendMessage(second, Hello{});
    turn();
    const Heard heard = hear(second);
    const Refusal* refusal = find<Refusal>(heard);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, RefusalReason::busy);
    EXPECT_TRUE(heard.closed);
    // The first is still served.
    sendMessage(first, StatusRequest{});
    turn();
    EXPECT_TRUE(find<Status>(hear(first)));
}

TEST_F(ListeningService, AUserWithoutTheActiveSessionIsRefused) {
    gate.set(::getuid() + 1, true);
    const int fd = dial();
    sendMessage(fd, Hello{});
    turn();
    const Heard heard = hear(fd);
    const Refusal* refusal = find<Refusal>(heard);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, RefusalReason::notActiveSession);
    EXPECT_TRUE(heard.closed);
    EXPECT_FALSE(service->hasClient());
}

// The same, on a clock that moves only when the test says.
class VirtualTimeService : public ListeningService {
protected:
    void SetUp() override {
        ListeningService::SetUp();
        service->setClock([this] { return now; });
    }
    int count(const std::string& part) const {
        int found = 0;
        for (const std::string& line : logged) found += line.find(part) != std::string::npos ? 1 : 0;
        return found;
    }
    std::uint64_t now = 1'000'000'000;
};

TEST_F(VirtualTimeService, ASilentConnectionIsDroppedAfterASecondAndKeepsNoOneOut) {
    const int silent = dial();
    turn();
    EXPECT_EQ(service->waitingConnections(), 1u);
    const int app = dial();
    sendMessage(app, Hello{});
    turn();
    EXPECT_TRUE(find<Welcome>(hear(app)));
    now += 999'000'000;
    turn();
    EXPECT_FALSE(hear(silent).closed);
    now += 1'000'000;
    turn();
    EXPECT_TRUE(hear(silent).closed);
    EXPECT_EQ(service->waitingConnections(), 0u);
    EXPECT_TRUE(service->hasClient());
}

TEST_F(VirtualTimeService, AStatusQueryIsAnsweredBesideTheClientWithoutTakingItsPlace) {
    const int app = dial();
    sendMessage(app, Hello{});
    turn();
    ASSERT_TRUE(find<Welcome>(hear(app)));
    const int check = dial();
    sendMessage(check, StatusQuery{});
    turn();
    const Heard heard = hear(check);
    const Status* status = find<Status>(heard);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->sessionActive);
    EXPECT_FALSE(find<Refusal>(heard));
    EXPECT_TRUE(heard.closed);
    // The app is still served.
    sendMessage(app, StatusRequest{});
    turn();
    EXPECT_TRUE(find<Status>(hear(app)));
    EXPECT_TRUE(service->hasClient());
}

TEST_F(VirtualTimeService, AStatusQueryWithoutAnActiveSessionIsRefused) {
    gate.set(::getuid() + 1, true);
    const int check = dial();
    sendMessage(check, StatusQuery{});
    turn();
    const Heard heard = hear(check);
    const Refusal* refusal = find<Refusal>(heard);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, RefusalReason::notActiveSession);
}

TEST_F(VirtualTimeService, TheClientIsServedForTheSeatItsUserIsActiveOn) {
    gate.setSeat("seat0", ::getuid() + 1, true);
    gate.setSeat("seat1", ::getuid(), true);
    const int app = dial();
    sendMessage(app, Hello{});
    sendMessage(app, TapControl{true, allowedTapMask});
    turn();
    ASSERT_TRUE(find<Welcome>(hear(app)));
    EXPECT_EQ(service->servedSeats(), std::vector<std::string>{"seat1"});
    EXPECT_TRUE(service->engaged());
    // seat1's session goes inactive: the devices go, though seat0 is active.
    gate.setSeat("seat1", ::getuid(), false);
    turn();
    const Heard heard = hear(app); // kept: the status points into it
    const Status* status = find<Status>(heard);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->sessionActive);
    EXPECT_FALSE(service->engaged());
}

TEST_F(VirtualTimeService, TheTakeOverAfterAConnectReachesTheLogASecondLater) {
    now += 2'000'000'000; // past the lines of the service's start
    const int app = dial();
    sendMessage(app, Hello{});
    sendMessage(app, TapControl{true, allowedTapMask});
    turn();
    ASSERT_TRUE(find<Welcome>(hear(app)));
    ASSERT_TRUE(service->engaged());
    EXPECT_EQ(count("connected"), 1);
    EXPECT_EQ(count("took over"), 0) << "held back within the second";
    now += 1'000'000'000;
    turn();
    EXPECT_EQ(count("took over 0 mice"), 1);
    now += 5'000'000'000;
    turn();
    EXPECT_EQ(count("took over"), 1);
}

TEST_F(VirtualTimeService, OneUsersSilentConnectionsFillOnlyItsOwnPlaces) {
    // Ten at once, all accepted in one turn: a few wait, the rest are closed.
    std::vector<int> swarm;
    for (int i = 0; i < 10; ++i) swarm.push_back(dial());
    service->runOnce(0);
    EXPECT_EQ(service->waitingConnections(), PendingConnections::maxPerUid);
    int closed = 0;
    for (int fd : swarm) {
        pollfd p{fd, POLLIN, 0};
        closed += ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0 ? 1 : 0;
    }
    EXPECT_EQ(closed, 10 - int(PendingConnections::maxPerUid));
    EXPECT_EQ(count("turned connections of uid"), 1) << "said once";
    // Its places come back as the silent ones are dropped.
    now += PendingConnections::helloDeadlineNanoseconds;
    turn();
    EXPECT_EQ(service->waitingConnections(), 0u);
    const int app = dial();
    sendMessage(app, Hello{});
    turn();
    EXPECT_TRUE(find<Welcome>(hear(app)));
}

TEST_F(VirtualTimeService, TheWatchdogIsArmedOnlyWhileDevicesMayBeTaken) {
    std::vector<std::string> told;
    service->setWatchdog(1'000'000'000, [&told](const std::string& text) { told.push_back(text); });
    auto said = [&told] {
        std::vector<std::string> lines;
        lines.swap(told);
        return lines;
    };
    using Lines = std::vector<std::string>;
    turn();
    EXPECT_EQ(said(), Lines{});
    now += 500'000'000;
    turn();
    EXPECT_EQ(said(), Lines{"WATCHDOG_USEC=0"}) << "nothing held: off";
    const int app = dial();
    sendMessage(app, Hello{});
    turn();
    ASSERT_TRUE(find<Welcome>(hear(app)));
    EXPECT_EQ(said(), Lines{}) << "a hello takes nothing";
    sendMessage(app, TapControl{true, allowedTapMask});
    turn();
    ASSERT_TRUE(service->holding());
    EXPECT_EQ(said(), Lines{"WATCHDOG_USEC=1000000\nWATCHDOG=1"});
    now += 500'000'000;
    service->runOnce(0);
    EXPECT_EQ(said(), Lines{"WATCHDOG=1"});
    // Paused: the grabs go, and after the grace so does the watchdog.
    sendMessage(app, TapControl{false, allowedTapMask});
    turn();
    EXPECT_FALSE(service->holding());
    now += 500'000'000;
    turn();
    EXPECT_EQ(said(), Lines{"WATCHDOG_USEC=0"});
    now += 60'000'000'000;
    turn();
    EXPECT_EQ(said(), Lines{});
}

TEST_F(VirtualTimeService, AChangeOfTheSeatsArmsTheWatchdogAndAStrangersConnectionDoesNot) {
    std::vector<std::string> told;
    service->setWatchdog(1'000'000'000, [&told](const std::string& text) { told.push_back(text); });
    now += 500'000'000;
    turn();
    ASSERT_EQ(told, std::vector<std::string>{"WATCHDOG_USEC=0"});
    told.clear();
    // Not the seat's owner: its connection and hello take nothing.
    gate.set(::getuid() + 1, true);
    turn();
    told.clear();
    now += 500'000'000;
    turn();
    told.clear();
    const int stranger = dial();
    sendMessage(stranger, Hello{});
    turn();
    EXPECT_TRUE(find<Refusal>(hear(stranger)));
    EXPECT_EQ(told, std::vector<std::string>{});
    // The seat changes hands: its client may be served now.
    gate.set(::getuid(), true);
    turn();
    EXPECT_EQ(told, std::vector<std::string>{"WATCHDOG_USEC=1000000\nWATCHDOG=1"});
}

TEST_F(VirtualTimeService, AClientThatFloodsIsDropped) {
    const int app = dial();
    sendMessage(app, Hello{});
    turn();
    ASSERT_TRUE(find<Welcome>(hear(app)));
    now += 2'000'000'000; // the welcome's line is not what holds the next back
    const Bytes pause = encode(ClientMessage{TapControl{false, 0}});
    int sent = 0;
    while (service->hasClient() && sent < 20'000) {
        while (::send(app, pause.data(), pause.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) ++sent;
        turn();
    }
    EXPECT_FALSE(service->hasClient());
    EXPECT_GT(sent, static_cast<int>(ReadBudget::messagesPerSecond));
    EXPECT_EQ(count("messages a second"), 1);
}

TEST_F(VirtualTimeService, ARefusedUserIsLoggedOnceUntilTheSeatsChange) {
    gate.set(::getuid() + 1, true);
    for (int i = 0; i < 20; ++i) {
        const int fd = dial();
        sendMessage(fd, Hello{});
        turn();
        now += 2'000'000'000; // never held back by the rate
    }
    EXPECT_EQ(count("refused uid"), 1);
    gate.set(::getuid() + 2, true);
    turn();
    const int fd = dial();
    sendMessage(fd, Hello{});
    turn();
    EXPECT_EQ(count("refused uid"), 2);
}

// Several seats set by hand, over socketpairs whose owners stand in for
// peer uids. Three mice: one of seat0 (udev records no seat), two of seat1.
class SeatsService : public VirtualTimeService {
protected:
    static constexpr uid_t alice = 4001, bob = 4002, carol = 4003;
    enum class Fate { served, waiting, busy, dropped, left };
    struct Owner {
        const char* seat;
        uid_t uid;
        bool active;
    };
    struct Outcome {
        Fate fate;
        const char* seat = ""; // served or waiting there
    };
    struct Row {
        const char* name;
        std::vector<Owner> gate;          // before anyone comes
        std::vector<uid_t> first;         // come, say hello and enable their taps
        std::vector<Owner> then;          // the seats change
        std::vector<uid_t> later;         // come after that
        int leaves = -1;                  // this one of them all goes away at the end
        std::vector<Outcome> outcomes;    // of each of them, in the order they came
        std::vector<std::string> served;  // seats served at the end, by when their clients came
    };

    void SetUp() override {
        VirtualTimeService::SetUp();
        addSeatMouse("event2", "/dev/null", "seat0");
        addSeatMouse("event5", "/dev/zero", "seat1");
        addSeatMouse("event7", "/dev/full", "seat1");
    }
    static std::uint32_t miceOf(const std::string& seat) { return seat == "seat1" ? 2 : 1; }
    template <typename T>
    static const T* last(const Heard& heard) {
        const T* found = nullptr;
        for (const ServiceMessage& message : heard.messages) {
            if (const T* t = std::get_if<T>(&message)) found = t;
        }
        return found;
    }
    // Our end of a new client of `owner`; the service's end closed when it is refused.
    int arrive(InputService& seats, uid_t owner) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        if (!seats.adoptClient(ends[0], owner)) {
            ::close(ends[0]);
            return ends[1];
        }
        sendMessage(ends[1], Hello{});
        sendMessage(ends[1], TapControl{true, allowedTapMask});
        for (int i = 0; i < 4; ++i) seats.runOnce(0);
        return ends[1];
    }
};

TEST_F(SeatsService, EachSeatServesOneClientWithItsOwnDevices) {
    const std::vector<Row> rows = {
        {"users active on seat0 and seat1 are served at once",
         {{"seat0", alice, true}, {"seat1", bob, true}}, {alice, bob}, {}, {}, -1,
         {{Fate::served, "seat0"}, {Fate::served, "seat1"}}, {"seat0", "seat1"}},
        {"a second client for a served seat is refused as busy",
         {{"seat0", alice, true}, {"seat1", bob, true}}, {alice, bob, bob}, {}, {}, -1,
         {{Fate::served, "seat0"}, {Fate::served, "seat1"}, {Fate::busy}}, {"seat0", "seat1"}},
        {"a client whose session went inactive keeps its place, without devices",
         {{"seat0", alice, true}, {"seat1", bob, true}}, {alice, bob}, {{"seat0", carol, true}}, {}, -1,
         {{Fate::waiting, "seat0"}, {Fate::served, "seat1"}}, {"seat0", "seat1"}},
        {"it gives way to its seat's new active user; the other seat's stays",
         {{"seat0", alice, true}, {"seat1", bob, true}}, {alice, bob}, {{"seat0", carol, true}}, {carol}, -1,
         {{Fate::dropped}, {Fate::served, "seat1"}, {Fate::served, "seat0"}}, {"seat1", "seat0"}},
        {"one client going away leaves the other served",
         {{"seat0", alice, true}, {"seat1", bob, true}}, {alice, bob}, {}, {}, 0,
         {{Fate::left}, {Fate::served, "seat1"}}, {"seat1"}},
        {"a user who moves to a seat no one is served on is followed there",
         {{"seat0", alice, true}}, {alice}, {{"seat0", carol, false}, {"seat1", alice, true}}, {}, -1,
         {{Fate::served, "seat1"}}, {"seat1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualSessionGate seatsGate(0, false);
        for (const Owner& owner : row.gate) seatsGate.setSeat(owner.seat, owner.uid, owner.active);
        InputService seats(options, seatsGate);
        seats.setClock([this] { return now; });
        seats.setLog(nullptr);
        std::vector<int> peers;
        for (uid_t uid : row.first) peers.push_back(arrive(seats, uid));
        for (const Owner& owner : row.then) seatsGate.setSeat(owner.seat, owner.uid, owner.active);
        for (int i = 0; i < 4; ++i) seats.runOnce(0);
        for (uid_t uid : row.later) peers.push_back(arrive(seats, uid));
        if (row.leaves >= 0) ::close(peers[static_cast<std::size_t>(row.leaves)]);
        for (int i = 0; i < 4; ++i) seats.runOnce(0);

        ASSERT_EQ(peers.size(), row.outcomes.size());
        for (std::size_t i = 0; i < peers.size(); ++i) {
            const Outcome& outcome = row.outcomes[i];
            SCOPED_TRACE("client " + std::to_string(i));
            if (outcome.fate == Fate::left) continue;
            if (outcome.fate == Fate::served || outcome.fate == Fate::waiting) sendMessage(peers[i], StatusRequest{});
            for (int turn = 0; turn < 4; ++turn) seats.runOnce(0);
            const Heard heard = hear(peers[i]);
            switch (outcome.fate) {
            case Fate::busy:
                ASSERT_TRUE(find<Refusal>(heard));
                EXPECT_EQ(find<Refusal>(heard)->reason, RefusalReason::busy);
                EXPECT_TRUE(heard.closed);
                break;
            case Fate::dropped: EXPECT_TRUE(heard.closed); break;
            case Fate::served:
            case Fate::waiting: {
                EXPECT_FALSE(heard.closed);
                const Status* status = last<Status>(heard);
                ASSERT_TRUE(status);
                // Its own seat's mice, and no other's.
                EXPECT_EQ(status->wheelMice, miceOf(outcome.seat));
                EXPECT_EQ(status->sessionActive, outcome.fate == Fate::served);
                EXPECT_EQ(seats.engaged(outcome.seat), outcome.fate == Fate::served);
                break;
            }
            case Fate::left: break;
            }
        }
        EXPECT_EQ(seats.servedSeats(), row.served);
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (static_cast<int>(i) != row.leaves) ::close(peers[i]);
        }
    }
}

TEST_F(SeatsService, AStatusQueryIsAnsweredForTheAskersSeat) {
    gate.setSeat("seat0", alice, true);
    gate.setSeat("seat1", ::getuid(), true);
    const int app = arrive(*service, alice);
    const int check = dial(); // our uid: seat1's active user
    sendMessage(check, StatusQuery{});
    turn();
    const Heard heard = hear(check);
    const Status* status = find<Status>(heard);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->wheelMice, 2u);
    EXPECT_TRUE(heard.closed);
    sendMessage(app, StatusRequest{});
    turn();
    const Heard own = hear(app);
    ASSERT_TRUE(last<Status>(own));
    EXPECT_EQ(last<Status>(own)->wheelMice, 1u);
    ::close(app);
}

TEST_F(SeatsService, AMachineWithoutSeatsServesOneClientWithEveryDevice) {
    OpenSessionGate open;
    InputService seatless(options, open);
    seatless.setClock([this] { return now; });
    seatless.setLog(nullptr);
    const int first = arrive(seatless, alice);
    const int second = arrive(seatless, bob);
    sendMessage(first, StatusRequest{});
    for (int i = 0; i < 4; ++i) seatless.runOnce(0);
    const Heard heard = hear(first);
    ASSERT_TRUE(last<Status>(heard));
    EXPECT_EQ(last<Status>(heard)->wheelMice, 3u);
    const Heard refused = hear(second);
    ASSERT_TRUE(find<Refusal>(refused));
    EXPECT_EQ(find<Refusal>(refused)->reason, RefusalReason::busy);
    EXPECT_EQ(seatless.servedSeats(), std::vector<std::string>{""});
    ::close(first);
    ::close(second);
}

struct Recorder final : TapClient {
    TapVerdict handleTapEvent(EventType, const ScrollEvent&) override { return TapVerdict::pass; }
};

TEST(InProcessService, TheClientIsWelcomedAndTellsWhatIsMissing) {
    test::FakeInputRoot tree("rovelin-inprocess-");
    LinuxInputOptions options = tree.options;
    options.hotplug = LinuxInputOptions::Hotplug::off;
    OpenSessionGate gate;
    {
        InProcessInputService inProcess(options, gate, InputClientOptions{});
        InputServiceClient& client = inProcess.client();
        // The constructor does not wait; a test may.
        EXPECT_TRUE(client.waitForHandshake(1000)) << client.problem();
        EXPECT_EQ(client.state(), InputServiceClient::State::connected) << client.problem();
        // No uinput and no mouse: not trusted in process.
        EXPECT_FALSE(client.isTrusted());
        EXPECT_FALSE(client.canPostEvents());
        Recorder recorder;
        std::unique_ptr<EventTap> tap = client.createTap(allowedTapMask, &recorder);
        ASSERT_TRUE(tap);
        EXPECT_TRUE(tap->attach());
        tap->setEnabled(true);
        EXPECT_TRUE(tap->isEnabled());
        tap->invalidate();
    }
}

TEST(ServiceClient, NothingListeningSaysTheServiceIsNotRunning) {
    const std::string path = (fs::temp_directory_path() / "rovelin-no-such-service.sock").string();
    std::unique_ptr<InputServiceClient> client = InputServiceClient::connect(path, InputClientOptions{});
    EXPECT_EQ(client->state(), InputServiceClient::State::unreachable);
    EXPECT_EQ(client->problem(), "the input service is not running (nothing listens at " + path + ")");
    EXPECT_FALSE(client->isTrusted());
}

} // namespace
} // namespace rovelin
