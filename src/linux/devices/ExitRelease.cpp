#include "ExitRelease.h"

#include <linux/input.h>
#include <linux/uinput.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <sys/ioctl.h>

namespace rovelin {

namespace {
// Fixed tables, so that the signal handler needs no allocation or lock. A
// slot holds the descriptor + 1; 0 is free (static storage starts at 0).
constexpr std::size_t slotCount = 128;
std::atomic<int> grabbed[slotCount];
std::atomic<int> clones[slotCount];

void add(std::atomic<int> (&table)[slotCount], int fd) {
    if (fd < 0) return;
    for (auto& slot : table) {
        int free = 0;
        if (slot.compare_exchange_strong(free, fd + 1)) return;
    }
    // Full (over 128 mice): the kernel still cleans up when the process ends.
}

void remove(std::atomic<int> (&table)[slotCount], int fd) {
    for (auto& slot : table) {
        int expected = fd + 1;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

void onTerminationSignal(int signal) {
    releaseInputForExit();
    // SA_RESETHAND restored the default action; it runs once the handler returns.
    ::raise(signal);
}
} // namespace

void registerGrabbedDevice(int fd) { add(grabbed, fd); }
void unregisterGrabbedDevice(int fd) { remove(grabbed, fd); }
void registerCloneDevice(int fd) { add(clones, fd); }
void unregisterCloneDevice(int fd) { remove(clones, fd); }

void releaseInputForExit() noexcept {
    for (auto& slot : grabbed) {
        const int entry = slot.exchange(0);
        if (entry > 0) ::ioctl(entry - 1, EVIOCGRAB, 0);
    }
    for (auto& slot : clones) {
        const int entry = slot.exchange(0);
        if (entry > 0) ::ioctl(entry - 1, UI_DEV_DESTROY);
    }
}

bool installExitReleaseHandlers() {
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    bool ok = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}

} // namespace rovelin
