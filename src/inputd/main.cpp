// rovelin-inputd: holds the mice for Rovelin, so that no pointer ever waits
// for the GUI. See `rovelin-inputd --help`.

#include "SdLoginGate.h"

#include <InputService.h>

#include <systemd/sd-daemon.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* defaultSocket = "/run/rovelin/inputd.sock";

const char* usage =
    "Usage: rovelin-inputd [--socket PATH]\n"
    "\n"
    "The input service of Rovelin: takes over mice with a wheel (each gets a\n"
    "virtual twin that carries everything but the wheel at once), reads the\n"
    "modifier keys of keyboards and nothing else, and serves on each seat one\n"
    "Rovelin of the user whose session is active there, with that seat's devices.\n"
    "Run by systemd as rovelin-inputd.service.\n"
    "\n"
    "  --socket PATH  listen at PATH (default /run/rovelin/inputd.sock)\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Needs read access to /dev/input/event*, write access to /dev/uinput and\n"
    "sd-login; never root.\n";

rovelin::InputService* running = nullptr;

// journald names the program on each line itself.
const char* prefix() { return std::getenv("JOURNAL_STREAM") ? "" : "rovelin-inputd: "; }

void onSignal(int) {
    if (running) running->stop();
}

int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "%ssocket path too long: %s\n", prefix(), path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A socket left by an earlier run is ours to replace; anything else is not.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "%scannot listen at %s: %s\n", prefix(), path.c_str(), std::strerror(errno));
        ::close(fd);
        return -1;
    }
    // Anyone may connect: each connection is judged by its peer's session.
    // A deep queue, emptied every turn: another user's burst of connections
    // leaves room for the seat owner's connect, which never waits.
    if (::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 64) != 0) {
        std::fprintf(stderr, "%scannot open %s to clients: %s\n", prefix(), path.c_str(), std::strerror(errno));
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    std::string socketPath = defaultSocket;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("rovelin-inputd %s\n", ROVELIN_VERSION);
            return 0;
        }
        if (argument == "--socket" && i + 1 < argc) {
            socketPath = argv[++i];
            continue;
        }
        std::fprintf(stderr, "rovelin-inputd: unknown argument %s\n%s", argument.c_str(), usage);
        return 2;
    }

    std::unique_ptr<rovelin::SdLoginGate> gate = rovelin::SdLoginGate::open();
    if (!gate) {
        std::fprintf(stderr, "%scannot watch the seats' sessions (is systemd-logind running?)\n", prefix());
        return 1;
    }

    rovelin::LinuxInputOptions options;
    rovelin::InputService service(options, *gate);
    const int listening = listenAt(socketPath);
    if (listening < 0 || !service.listenOn(listening)) return 1;

    running = &service;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Under systemd's watchdog (WatchdogSec=): the loop says it turns while it
    // holds devices, and a hang is killed, which lets go of every grab.
    std::uint64_t watchdogMicroseconds = 0;
    if (sd_watchdog_enabled(0, &watchdogMicroseconds) > 0) {
        service.setWatchdog(watchdogMicroseconds * 1'000, [](const std::string& text) { sd_notify(0, text.c_str()); });
    }

    std::fprintf(stderr, "%slistening at %s (version %s)\n", prefix(), socketPath.c_str(), ROVELIN_VERSION);
    // Clients may connect from now on (Type=notify); nothing when systemd did not start us.
    sd_notify(0, "READY=1");
    const int status = service.run();
    sd_notify(0, "STOPPING=1");
    running = nullptr;
    ::unlink(socketPath.c_str());
    std::fprintf(stderr, "%sstopped, every device released\n", prefix());
    return status;
}
