/*
 * Starts helper servers for one test and turns the Qt event loop while a test waits. The X server
 * and the D-Bus daemon go through the same fork and exec, which hands the child the write end of a
 * pipe and waits for a line on it; that line becomes the display number or the bus address. The
 * object returned owns the process, so dropping it ends the server.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rovelin::test {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty last entry count: with "/bin:" start ends up at 5, the string's size,
    // and the empty entry is searched as ".".
    while (start <= dirs.size()) {
        const std::size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

std::unique_ptr<ChildServer> ChildServer::start(std::vector<std::string> argv, const std::string& placeholder) {
    if (argv.empty() || !onPath(argv.front())) return nullptr;
    int ready[2];
    if (::pipe(ready) != 0) return nullptr;
    // Done before the fork, since the child inherits the descriptor under the same number and a
    // plain pipe stays open across exec. With descriptor 4, "--print-address=@fd" becomes
    // "--print-address=4".
    for (std::string& arg : argv) {
        if (const auto at = arg.find(placeholder); at != std::string::npos) {
            arg.replace(at, placeholder.size(), std::to_string(ready[1]));
        }
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return nullptr;
    }
    if (pid == 0) {
        ::close(ready[0]);
        // Quiet: the servers' chatter is not part of the test output.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(ready[1]);

    // The parent's write end is closed by now, so a child that exits early, also after a failed
    // exec, makes read return 0. The pid is stored before waiting so that an early return still
    // stops and reaps the child.
    auto server = std::unique_ptr<ChildServer>(new ChildServer);
    server->pid_ = pid;
    std::string line;
    for (;;) {
        pollfd wait{ready[0], POLLIN, 0};
        if (::poll(&wait, 1, 10'000) <= 0) break;
        char c = 0;
        const ssize_t got = ::read(ready[0], &c, 1);
        if (got <= 0 || c == '\n') break;
        line += c;
    }
    ::close(ready[0]);
    if (line.empty()) return nullptr; // the destructor stops the child
    server->readyLine_ = line;
    return server;
}

ChildServer::~ChildServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

std::unique_ptr<XvfbServer> XvfbServer::start() {
    auto server = std::make_unique<XvfbServer>();
    server->server_ = ChildServer::start(
        {"Xvfb", "-displayfd", "@fd", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24"}, "@fd");
    // display() dereferences server_ unchecked, so no object without one is handed out.
    if (!server->server_) return nullptr;
    return server;
}

std::unique_ptr<DBusDaemon> DBusDaemon::start() {
    auto daemon = std::make_unique<DBusDaemon>();
    daemon->server_ = ChildServer::start({"dbus-daemon", "--session", "--nofork", "--print-address=@fd"}, "@fd");
    if (!daemon->server_) return nullptr;
    return daemon;
}

bool runLoopUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
    QDeadlineTimer deadline(timeoutMilliseconds);
    // The condition is tested before the deadline, so one that already holds succeeds without a
    // turn of the loop, and an event handled in the last turn still counts.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void runLoopFor(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

std::string fixturePath(const std::string& relative) { return std::string(ROVELIN_PLATFORM_FIXTURES) + "/" + relative; }

} // namespace rovelin::test
