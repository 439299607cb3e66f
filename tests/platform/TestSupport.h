#pragma once

// Helpers of the desktop-platform tests: servers started for one test, and
// running the Qt loop until something has happened.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace rovelin::test {

// A helper program started for a test, stopped (SIGTERM, then reaped) when destroyed.
class ChildServer {
public:
    // Starts `argv` with a pipe on which the program writes one line when it is
    // ready (`readyFdPlaceholder` within any argument is replaced by the
    // pipe's number);
    // that line is kept. Nothing when the program is missing, fails or stays
    // silent for ten seconds.
    static std::unique_ptr<ChildServer> start(std::vector<std::string> argv, const std::string& readyFdPlaceholder);
    ~ChildServer();

    const std::string& readyLine() const { return readyLine_; }

private:
    pid_t pid_ = -1;
    std::string readyLine_;
};

// Whether an executable of this name is on the PATH.
bool onPath(const std::string& program);

// A fresh Xvfb; nothing when it cannot run. display() is ":N".
class XvfbServer {
public:
    static std::unique_ptr<XvfbServer> start();
    std::string display() const { return ":" + server_->readyLine(); }

private:
    std::unique_ptr<ChildServer> server_;
};

// A private D-Bus daemon; nothing when it cannot run.
class DBusDaemon {
public:
    static std::unique_ptr<DBusDaemon> start();
    const std::string& address() const { return server_->readyLine(); }

private:
    std::unique_ptr<ChildServer> server_;
};

// Runs the Qt loop until `done` holds, for at most `timeoutMilliseconds`.
// Returns whether it held. Waits on events, not on a clock.
bool runLoopUntil(const std::function<bool()>& done, int timeoutMilliseconds = 5000);

// Runs the Qt loop for everything pending now and whatever arrives within
// `milliseconds` (to show that something does NOT happen).
void runLoopFor(int milliseconds);

// The fixtures folder.
std::string fixturePath(const std::string& relative);

} // namespace rovelin::test
