// Added latency of a motion event, inside the VM: write to a fake mouse, read
// from its clone. The backend is measured side by side with a bare evdev ->
// uinput pass-through written for this benchmark, in the same run: the same
// writer, the same reader, the same 1000 Hz.

#include "VmSupport.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace rovelin::vm {
namespace {

constexpr std::uint64_t tapMask = eventMaskBit(EventType::scrollWheel) | eventMaskBit(EventType::flagsChanged) |
                                  eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::rightMouseDown) |
                                  eventMaskBit(EventType::otherMouseDown);

struct PassClient final : TapClient {
    TapVerdict handleTapEvent(EventType, const ScrollEvent&) override { return TapVerdict::pass; }
};

// Runs the backend on its own thread until `stop`; hands back the clone's node.
void runBackend(const std::string& mouse, std::promise<std::string> clone, const std::atomic<bool>& stop) {
    LinuxInputOptions options;
    options.hotplug = LinuxInputOptions::Hotplug::off;
    options.readKeyboards = false;
    LinuxInputBackend backend(options);
    PassClient client;
    std::unique_ptr<EventTap> tap = backend.createTap(tapMask, &client);
    tap->attach();
    tap->setEnabled(true);
    std::string node;
    pumpBackendUntil(backend, [&] {
        for (const TakenDevice& d : backend.takenDevices()) {
            if (d.node == mouse && d.grabbed) node = d.cloneNode;
        }
        return !node.empty();
    }, 3000);
    clone.set_value(node);
    pollfd p{backend.fd(), POLLIN, 0};
    while (!stop.load(std::memory_order_relaxed)) {
        if (::poll(&p, 1, 50) > 0) backend.dispatch();
    }
}

// The least a pass-through can do: grab, read, write the same events to a clone.
void runBare(const std::string& mouse, std::promise<std::string> clone, const std::atomic<bool>& stop) {
    const int fd = ::open(mouse.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    libevdev* source = nullptr;
    libevdev_uinput* uinput = nullptr;
    if (fd < 0 || libevdev_new_from_fd(fd, &source) != 0 ||
        libevdev_uinput_create_from_device(source, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput) != 0 ||
        ::ioctl(fd, EVIOCGRAB, 1) != 0) {
        clone.set_value("");
        return;
    }
    clone.set_value(libevdev_uinput_get_devnode(uinput));
    const int out = libevdev_uinput_get_fd(uinput);
    input_event events[64];
    pollfd p{fd, POLLIN, 0};
    while (!stop.load(std::memory_order_relaxed)) {
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fd, events, sizeof events);
        if (n > 0) (void)!::write(out, events, static_cast<std::size_t>(n));
    }
    ::ioctl(fd, EVIOCGRAB, 0);
    libevdev_uinput_destroy(uinput);
    libevdev_free(source);
    ::close(fd);
}

struct Latencies {
    std::vector<double> microseconds;
    int lost = 0;
};

Latencies measure(const std::string& name, int events, int hertz,
                  void (*processor)(const std::string&, std::promise<std::string>, const std::atomic<bool>&)) {
    FakeDevice mouse = FakeDevice::mouse(name, true);
    std::atomic<bool> stop{false};
    std::promise<std::string> cloneNode;
    std::future<std::string> cloneFuture = cloneNode.get_future();
    std::thread worker(processor, mouse.node(), std::move(cloneNode), std::cref(stop));
    const std::string clone = cloneFuture.get();
    Latencies result;
    if (clone.empty()) {
        stop = true;
        worker.join();
        result.lost = events;
        return result;
    }

    const int warmUp = 200;
    const int total = warmUp + events;
    std::vector<std::uint64_t> sent(static_cast<std::size_t>(total), 0), received(static_cast<std::size_t>(total), 0);
    std::atomic<int> got{0};
    std::thread reader([&] {
        const int fd = ::open(clone.c_str(), O_RDONLY | O_CLOEXEC);
        input_event buffer[64];
        pollfd p{fd, POLLIN, 0};
        while (got.load() < total && !stop.load()) {
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            const std::uint64_t now = nowNanoseconds();
            for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(input_event)); ++i) {
                if (buffer[i].type == EV_REL && buffer[i].code == REL_X) {
                    const int index = got.fetch_add(1);
                    if (index < total) received[static_cast<std::size_t>(index)] = now;
                }
            }
        }
        ::close(fd);
    });
    ::usleep(200'000); // the reader has opened the clone

    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (int i = 0; i < total; ++i) {
        next.tv_nsec += 1'000'000'000 / hertz;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        sent[static_cast<std::size_t>(i)] = nowNanoseconds();
        mouse.write({{EV_REL, REL_X, 1}});
    }
    waitUntil([&] { return got.load() >= total; }, 3000);
    stop = true;
    reader.join();
    worker.join();

    for (int i = warmUp; i < total; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (received[at] == 0 || received[at] < sent[at]) {
            ++result.lost;
            continue;
        }
        result.microseconds.push_back(static_cast<double>(received[at] - sent[at]) / 1000.0);
    }
    return result;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

} // namespace

int runBenchmark(int events, int hertz) {
    std::printf("BENCH motion latency, %d events at %d Hz each, microseconds from the write to the fake mouse "
                "to the read from the clone\n",
                events, hertz);
    // Half each, in the order bare, backend, backend, bare: drift of the
    // emulated machine over the run weighs on both alike.
    Latencies bare, ours;
    auto pool = [](Latencies& into, const Latencies& part) {
        into.microseconds.insert(into.microseconds.end(), part.microseconds.begin(), part.microseconds.end());
        into.lost += part.lost;
    };
    const int half = events / 2;
    pool(bare, measure("Rovelin Bench Bare", half, hertz, runBare));
    pool(ours, measure("Rovelin Bench Backend", half, hertz, runBackend));
    pool(ours, measure("Rovelin Bench Backend", events - half, hertz, runBackend));
    pool(bare, measure("Rovelin Bench Bare", events - half, hertz, runBare));
    auto line = [](const char* name, const Latencies& l) {
        std::printf("BENCH %-8s n=%zu lost=%d p50=%.0f p90=%.0f p99=%.0f max=%.0f\n", name, l.microseconds.size(),
                    l.lost, percentile(l.microseconds, 50), percentile(l.microseconds, 90),
                    percentile(l.microseconds, 99), percentile(l.microseconds, 100));
    };
    line("bare", bare);
    line("backend", ours);
    const double ratio = percentile(ours.microseconds, 99) / std::max(percentile(bare.microseconds, 99), 1.0);
    std::printf("BENCH p99 ratio backend/bare = %.2f\n", ratio);
    return 0;
}

} // namespace rovelin::vm
