// The seat's owner against other users' swarms of connections: the service
// listening as rovelin-inputd does, two processes of other uids (setuid)
// keeping connections open silent or opening and closing them flat out,
// and the owner's client timed from its connect to its welcome.

#include "VmAdmissionCheck.h"

#include "InputService.h"
#include "InputServiceClient.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rovelin::vm {
namespace {

const char* crowdedSocket = "/run/rovelin-vm-crowded.sock";
// Uids no one uses in the VM; neither owns a seat.
constexpr uid_t silentUser = 65533;
constexpr uid_t churningUser = 65532;
constexpr std::size_t swarmWidth = 24;

sockaddr_un addressOf(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    return address;
}

volatile sig_atomic_t swarmStops = 0;
void stopSwarm(int) { swarmStops = 1; }

// Another user's process: keeps `swarmWidth` connections open and reopens
// each the service closes at once (`silent`), or connects and closes as fast
// as it can. On SIGTERM writes "opened most" to `report` and exits.
[[noreturn]] void swarmProcess(uid_t uid, bool silent, int report) {
    if (::setuid(uid) != 0) ::_exit(20);
    ::signal(SIGTERM, stopSwarm);
    const sockaddr_un address = addressOf(crowdedSocket);
    std::vector<int> open;
    long opened = 0;
    std::size_t most = 0;
    while (!swarmStops) {
        // A churner never fills `open`: it must see the stop in here too.
        while (!swarmStops && open.size() < swarmWidth) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                break; // the backlog is full: what the owner's connect would meet too
            }
            ++opened;
            if (!silent) {
                ::close(fd);
                continue;
            }
            open.push_back(fd);
        }
        most = std::max(most, open.size());
        if (!silent) continue;
        std::vector<pollfd> polled;
        for (int fd : open) polled.push_back({fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
        for (const pollfd& p : polled) {
            if (p.revents == 0) continue;
            // Closed or refused by the service: gone, to be opened again.
            ::close(p.fd);
            open.erase(std::find(open.begin(), open.end(), p.fd));
        }
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%ld %zu\n", opened, most);
    (void)!::write(report, line, static_cast<std::size_t>(length));
    ::_exit(0);
}

struct Swarm {
    pid_t pid = -1;
    int report = -1;
    Swarm(uid_t uid, bool silent) {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            swarmProcess(uid, silent, ends[1]);
        }
        ::close(ends[1]);
        report = ends[0];
    }
    // How many it opened in all, and the most it held at once.
    std::pair<long, std::size_t> stop() {
        ::kill(pid, SIGTERM);
        char line[64] = {};
        pollfd p{report, POLLIN, 0};
        if (::poll(&p, 1, 5000) > 0) (void)!::read(report, line, sizeof line - 1);
        ::waitpid(pid, nullptr, 0);
        ::close(report);
        long opened = 0;
        std::size_t most = 0;
        std::sscanf(line, "%ld %zu", &opened, &most);
        return {opened, most};
    }
};

// The owner's connect, as the app makes it (a full backlog is tried again),
// to its welcome and first status; milliseconds, or -1 when never.
double ownerServedAfter(int& fullBacklogs) {
    const std::uint64_t start = nowNanoseconds();
    for (; nowNanoseconds() - start < 5'000'000'000u; ++fullBacklogs) {
        InputClientOptions options;
        options.handshakeMilliseconds = 3000;
        std::unique_ptr<InputServiceClient> client = InputServiceClient::connect(crowdedSocket, options);
        if (client->state() != InputServiceClient::State::unreachable) {
            if (!client->waitForHandshake(options.handshakeMilliseconds)) return -1;
            return static_cast<double>(nowNanoseconds() - start) / 1e6;
        }
        ::usleep(10'000);
    }
    return -1;
}

void theOwnerIsServedWhileOthersCrowd(Check& check) {
    // The seat's owner is this process's uid (root in the VM).
    ManualSessionGate gate(::getuid(), true);
    LinuxInputOptions options;
    options.hotplug = LinuxInputOptions::Hotplug::inotify;
    InputService service(options, gate);
    int logged = 0;
    service.setLog([&logged](const std::string& line) {
        if (++logged <= 12) std::printf("  service: %s\n", line.c_str());
    });
    ::unlink(crowdedSocket);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = addressOf(crowdedSocket);
    // Open to every user and as deep as rovelin-inputd's.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(crowdedSocket, 0666) != 0 || ::listen(fd, 64) != 0 || !service.listenOn(fd)) {
        check.expect(false, std::string("listening at ") + crowdedSocket);
        return;
    }
    // Forked before the service's thread starts.
    Swarm silent(silentUser, true);
    Swarm churning(churningUser, false);
    std::thread loop([&service] { service.run(); });
    // Past the first hello deadline: the silent ones have been dropped and reopened.
    ::usleep(1'500'000);
    std::vector<double> served;
    int fullBacklogs = 0;
    for (int i = 0; i < 5; ++i) {
        served.push_back(ownerServedAfter(fullBacklogs));
        ::usleep(300'000);
    }
    const auto [silentOpened, silentMost] = silent.stop();
    const auto [churned, churnMost] = churning.stop();
    (void)churnMost;
    service.stop();
    loop.join();
    ::unlink(crowdedSocket);

    std::string times;
    for (double ms : served) times += (times.empty() ? "" : ", ") + std::to_string(static_cast<int>(ms)) + " ms";
    check.note("the owner served after " + times + " (its connect met a full backlog " + std::to_string(fullBacklogs) +
               " times); uid " + std::to_string(silentUser) + " opened " +
               std::to_string(silentOpened) + " connections, " + std::to_string(silentMost) + " at once; uid " +
               std::to_string(churningUser) + " opened and closed " + std::to_string(churned));
    check.expect(silentMost >= 16, "another user holds at least 16 connections at once");
    check.expect(silentOpened > static_cast<long>(swarmWidth) * 2, "and reopens those the service closes");
    check.expect(churned > 100, "a third user opens and closes connections flat out");
    check.expect(std::all_of(served.begin(), served.end(), [](double ms) { return ms >= 0 && ms < 1000; }),
                 "the seat's owner is served within 1 s of its connect, every time");
}

} // namespace

std::vector<std::pair<std::string, void (*)(Check&)>> admissionChecks() {
    return {
        {"service: the seat's owner is served within a second while other users crowd the socket",
         theOwnerIsServedWhileOthersCrowd},
    };
}

} // namespace rovelin::vm
