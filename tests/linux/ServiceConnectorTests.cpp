// The app's side against hostile or broken services, in virtual time: its
// thread never waits on the socket (a call that blocked would hang the test),
// and it gets back in by itself once the service answers.

#include "ServiceConnector.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rovelin {
namespace {

namespace fs = std::filesystem;
using namespace wire;

constexpr std::uint64_t ms = 1'000'000;

// A service played by hand: it accepts and answers only when told.
struct Peer {
    explicit Peer(std::string socketPath) : path(std::move(socketPath)) {}
    ~Peer() {
        // Covers filler connections and accepted ones alike, since both are put into fds as they
        // are made.
        for (int fd : fds) ::close(fd);
        stop();
    }
    void listenWith(int backlog) {
        listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        // Binding fails while a file of that name exists, so a second listenWith needs stop()
        // first, which unlinks the path.
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, backlog), 0);
    }
    void stop() {
        if (listener >= 0) ::close(listener);
        listener = -1;
        ::unlink(path.c_str());
    }
    // Connections of others, until the backlog is full.
    void fillBacklog() {
        // The sockets are non-blocking, so a connect to a full queue fails at once and ends the
        // loop. The limit of 256 turns a queue that does not fill into a test failure instead of
        // an endless loop.
        for (int i = 0; i < 256; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            // Stored before connecting, so the socket whose connect fails is closed by the
            // destructor as well.
            fds.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        }
        FAIL() << "the backlog never filled";
    }
    // Accepts everything waiting; returns the last, which had said hello.
    int acceptLast() {
        int last = -1;
        // Empties the queue in order of arrival. The connector's newest attempt is therefore the
        // last one accepted, behind any fillers, and -1 means nobody was waiting.
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            fds.push_back(fd);
            last = fd;
        }
        return last;
    }
    static bool heardHello(int fd) {
        std::array<std::uint8_t, messageBytes> buffer{};
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // One whole message of messageBytes is expected; nothing received, a closed socket or a
        // shorter message all count as no hello.
        if (n != static_cast<ssize_t>(messageBytes)) return false;
        const Parsed<ClientMessage> parsed = parseClientMessage(buffer);
        return parsed.message && std::holds_alternative<Hello>(*parsed.message);
    }
    static void say(int fd, const ServiceMessage& message) {
        const Bytes bytes = encode(message);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // The client must have spoken first. Both replies are queued before the connector reads, so a
    // single readable() is enough to become connected.
    void welcome(int fd) {
        ASSERT_TRUE(heardHello(fd));
        say(fd, Welcome{});
        say(fd, Status{});
    }

    std::string path;
    int listener = -1;
    std::vector<int> fds;
};

// Runs a ServiceConnector against a Peer under a clock that starts at 0 and moves only by hand.
// With no event loop, the tests call wake() when a wait is over and readable() after the peer has
// spoken or gone.
class HostilePeers : public ::testing::Test {
protected:
    // The process id keeps parallel test processes on separate paths, and the unlink removes a
    // socket file left by an earlier run.
    HostilePeers()
        : peer((fs::temp_directory_path() / ("rovelin-peer-" + std::to_string(::getpid()) + ".sock")).string()) {
        ::unlink(peer.path.c_str());
    }
    // Constructing the connector already makes the first attempt, so tests can check its state
    // directly after this call.
    std::unique_ptr<ServiceConnector> connect() {
        return std::make_unique<ServiceConnector>(peer.path, InputClientOptions{}, [this] { return now; });
    }
    // Time passes to the connector's next wake-up, which it takes.
    void wakeAtNext(ServiceConnector& connector) {
        ASSERT_TRUE(connector.nextWake());
        // Taking the larger value keeps the clock from running backwards when the wake-up is
        // already due.
        now = std::max(now, *connector.nextWake());
        connector.wake();
    }
    static InputServiceClient::State state(const ServiceConnector& connector) { return connector.client().state(); }

    Peer peer;
    std::uint64_t now = 0;
};

TEST_F(HostilePeers, AListenerThatNeverAccepts) {
    peer.listenWith(0);
    // Even a backlog of 0 lets some connections queue, so the queue has to be filled before the
    // connector tries.
    peer.fillBacklog();
    auto connector = connect();
    EXPECT_EQ(state(*connector), InputServiceClient::State::unreachable);
    EXPECT_NE(connector->client().problem().find("takes no connection now"), std::string::npos)
        << connector->client().problem();
    // It listens: others crowd its queue, and a place comes free within
    // milliseconds while it accepts. Soon again, for a second.
    const std::uint64_t quick = ReconnectPolicy::queueFullRetryNanoseconds;
    EXPECT_EQ(connector->nextWake(), quick);
    // The first attempt was made on construction, so this loop makes one wake-up fewer than the
    // limit. With n quick retries and an interval q, the clock then stands at (n - 1) * q and the
    // next wake-up at n * q.
    for (unsigned i = 1; i < ReconnectPolicy::queueFullQuickRetries; ++i) wakeAtNext(*connector);
    EXPECT_EQ(state(*connector), InputServiceClient::State::unreachable);
    EXPECT_EQ(connector->nextWake(), ReconnectPolicy::queueFullQuickRetries * quick);
    // Still full after that: the wait grows as for any failure.
    wakeAtNext(*connector);
    EXPECT_EQ(state(*connector), InputServiceClient::State::unreachable);
    // The last quick retry ran at n * q; from there the ordinary wait of 250 ms applies.
    EXPECT_EQ(connector->nextWake(), ReconnectPolicy::queueFullQuickRetries * quick + 250 * ms);
    // The service takes its queue again.
    peer.acceptLast();
    // The fillers have been accepted, so this attempt finds room. It waits in the queue as the
    // only entry, and the next acceptLast() returns it.
    wakeAtNext(*connector);
    EXPECT_EQ(state(*connector), InputServiceClient::State::connecting);
    peer.welcome(peer.acceptLast());
    connector->readable();
    EXPECT_EQ(state(*connector), InputServiceClient::State::connected);
    // Once connected there is no deadline left to wake for; only the socket can bring news.
    EXPECT_FALSE(connector->nextWake());
}

TEST_F(HostilePeers, AServiceThatNeverAnswers) {
    peer.listenWith(4);
    auto connector = connect();
    EXPECT_EQ(state(*connector), InputServiceClient::State::connecting);
    EXPECT_EQ(connector->nextWake(), 1000 * ms) << "the handshake's deadline";
    peer.acceptLast();
    // A read with nothing there must return at once and leave both the state and the handshake
    // deadline as they were.
    connector->readable(); // nothing came
    EXPECT_EQ(state(*connector), InputServiceClient::State::connecting);
    wakeAtNext(*connector);
    EXPECT_EQ(state(*connector), InputServiceClient::State::lost);
    EXPECT_EQ(connector->client().problem(), "the input service does not answer");
    // The handshake gave up at 1000 ms and the first retry waits 250 ms more.
    EXPECT_EQ(connector->nextWake(), 1250 * ms);
    // It answers the next time.
    wakeAtNext(*connector);
    peer.welcome(peer.acceptLast());
    connector->readable();
    EXPECT_EQ(state(*connector), InputServiceClient::State::connected);
}

TEST_F(HostilePeers, ARefusalThenAWelcome) {
    peer.listenWith(4);
    auto connector = connect();
    const int first = peer.acceptLast();
    ASSERT_TRUE(Peer::heardHello(first));
    Refusal busy;
    busy.reason = RefusalReason::busy;
    Peer::say(first, busy);
    connector->readable();
    EXPECT_EQ(state(*connector), InputServiceClient::State::refused);
    // The refusal came at time 0, so the wait is the same 250 ms as after a lost connection.
    EXPECT_EQ(connector->nextWake(), 250 * ms) << "busy is not final";
    wakeAtNext(*connector);
    peer.welcome(peer.acceptLast());
    connector->readable();
    EXPECT_EQ(state(*connector), InputServiceClient::State::connected);
}

TEST_F(HostilePeers, ARestart) {
    peer.listenWith(4);
    auto connector = connect();
    peer.welcome(peer.acceptLast());
    connector->readable();
    ASSERT_EQ(state(*connector), InputServiceClient::State::connected);
    // The package is upgraded: the service goes, and comes back a moment later.
    for (int fd : peer.fds) ::close(fd);
    peer.fds.clear();
    peer.stop();
    now = 5000 * ms;
    connector->readable();
    EXPECT_EQ(state(*connector), InputServiceClient::State::lost);
    // The loss is noticed at 5000 ms and the wait counts from there, not from the start of the
    // connection. As stop() has removed the socket file, the attempt at 5250 ms finds nobody.
    EXPECT_EQ(connector->nextWake(), 5250 * ms);
    wakeAtNext(*connector);
    EXPECT_EQ(state(*connector), InputServiceClient::State::unreachable);
    peer.listenWith(4);
    // The connector is not told that the service is back; its own next retry finds it.
    wakeAtNext(*connector);
    peer.welcome(peer.acceptLast());
    connector->readable();
    EXPECT_EQ(state(*connector), InputServiceClient::State::connected);
}

TEST_F(HostilePeers, ASeatChangingHandsEndsTheWaitAtOnce) {
    peer.listenWith(4);
    auto connector = connect();
    const int first = peer.acceptLast();
    ASSERT_TRUE(Peer::heardHello(first));
    Refusal inactive;
    inactive.reason = RefusalReason::notActiveSession;
    Peer::say(first, inactive);
    connector->readable();
    ASSERT_EQ(state(*connector), InputServiceClient::State::refused);
    // Still before the 250 ms at which a refused connector would try again by itself, as the busy
    // case shows. The new attempt must therefore come from seatsChanged().
    now = 100 * ms;
    connector->seatsChanged();
    EXPECT_EQ(state(*connector), InputServiceClient::State::connecting);
    peer.welcome(peer.acceptLast());
    connector->readable();
    EXPECT_EQ(state(*connector), InputServiceClient::State::connected);
}

} // namespace
} // namespace rovelin
