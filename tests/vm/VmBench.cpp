// Added latency of a motion event, inside the VM: write to a fake mouse, read
// from its clone. The input service is measured side by side with a bare
// evdev -> uinput pass-through written for this benchmark, in the same run:
// the same writer, the same reader, the same 1000 Hz.

#include "VmServiceCheck.h"
#include "VmSupport.h"

#include "InProcessInputService.h"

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
#include <memory>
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

// The input service on a thread of its own, and a client whose tap passes
// every wheel event, as an app that never smooths would.
struct PassingService {
    PassingService() : inProcess(withoutHotplug(), gate, InputClientOptions{}) {
        inProcess.client().waitForHandshake(1000);
        tap = inProcess.client().createTap(tapMask, &pass);
        if (tap) {
            tap->attach();
            tap->setEnabled(true);
        }
    }
    // Answers the service until `stop`.
    void answer(const std::atomic<bool>& stop) {
        InputServiceClient& client = inProcess.client();
        pollfd p{client.fd(), POLLIN, 0};
        while (!stop.load(std::memory_order_relaxed) && client.fd() >= 0) {
            if (::poll(&p, 1, 50) > 0) client.dispatch();
        }
    }
    static LinuxInputOptions withoutHotplug() {
        LinuxInputOptions options;
        options.hotplug = LinuxInputOptions::Hotplug::off;
        return options;
    }

    OpenSessionGate gate;
    PassClient pass;
    InProcessInputService inProcess;
    std::unique_ptr<EventTap> tap;
};

// The input service on its own thread, with a client that passes everything
// on this one: motion never reaches the client, so this is the service's relay.
void runService(const std::string& mouse, std::promise<std::string> clone, const std::atomic<bool>& stop) {
    PassingService service;
    std::string node;
    waitUntil([&] { return !(node = cloneOfNode(mouse)).empty() && otherGrabFails(mouse); }, 3000);
    clone.set_value(node);
    service.answer(stop);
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
    // The same split at the clone's own time stamp (when the relay wrote it):
    // write to the mouse → relay's write, and relay's write → reader's read.
    std::vector<double> relayMicroseconds;
    std::vector<double> deliveryMicroseconds;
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
    std::vector<std::uint64_t> sent(static_cast<std::size_t>(total), 0), received(static_cast<std::size_t>(total), 0),
        stamped(static_cast<std::size_t>(total), 0);
    std::atomic<int> got{0};
    std::thread reader([&] {
        const int fd = ::open(clone.c_str(), O_RDONLY | O_CLOEXEC);
        const int monotonic = CLOCK_MONOTONIC;
        ::ioctl(fd, EVIOCSCLOCKID, &monotonic);
        input_event buffer[64];
        pollfd p{fd, POLLIN, 0};
        while (got.load() < total && !stop.load()) {
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            const std::uint64_t now = nowNanoseconds();
            for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(input_event)); ++i) {
                if (buffer[i].type == EV_REL && buffer[i].code == REL_X) {
                    const int index = got.fetch_add(1);
                    if (index < total) {
                        received[static_cast<std::size_t>(index)] = now;
                        stamped[static_cast<std::size_t>(index)] =
                            static_cast<std::uint64_t>(buffer[i].input_event_sec) * 1'000'000'000u +
                            static_cast<std::uint64_t>(buffer[i].input_event_usec) * 1000u;
                    }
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
        if (stamped[at] >= sent[at] && stamped[at] <= received[at]) {
            result.relayMicroseconds.push_back(static_cast<double>(stamped[at] - sent[at]) / 1000.0);
            result.deliveryMicroseconds.push_back(static_cast<double>(received[at] - stamped[at]) / 1000.0);
        }
    }
    return result;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// Wheel notch → the client's verdict (pass) → the notch out of the clone,
// through the service; the client answers on its own thread, as the app's
// GUI thread does.
void wheelRoundTrip(int notches, int hertz) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Bench Wheel", true);
    PassingService service;
    if (!service.tap) return;
    std::atomic<bool> stop{false};
    std::thread answering([&] { service.answer(stop); });
    std::string clone;
    waitUntil([&] { return !(clone = cloneOfNode(mouse.node())).empty() && otherGrabFails(mouse.node()); }, 3000);
    std::vector<double> microseconds;
    if (!clone.empty()) {
        const int fd = ::open(clone.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        for (int i = 0; i < notches; ++i) {
            const std::uint64_t sent = nowNanoseconds();
            mouse.write({{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}});
            bool seen = false;
            while (!seen && nowNanoseconds() - sent < 500'000'000u) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                input_event buffer[64];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                for (ssize_t k = 0; k < n / static_cast<ssize_t>(sizeof(input_event)); ++k) {
                    seen = seen || (buffer[k].type == EV_REL && buffer[k].code == REL_WHEEL);
                }
            }
            if (seen) microseconds.push_back(static_cast<double>(nowNanoseconds() - sent) / 1000.0);
            ::usleep(static_cast<useconds_t>(1'000'000 / hertz));
        }
        ::close(fd);
    }
    stop = true;
    answering.join();
    service.tap->invalidate();
    std::printf("BENCH wheel round trip (notch -> verdict -> clone) n=%zu lost=%zu p50=%.0f p99=%.0f max=%.0f us\n",
                microseconds.size(), static_cast<std::size_t>(notches) - microseconds.size(),
                percentile(microseconds, 50), percentile(microseconds, 99), percentile(microseconds, 100));
}

} // namespace

int runBenchmark(int events, int hertz) {
    std::printf("BENCH motion latency, %d events at %d Hz each, microseconds from the write to the fake mouse "
                "to the read from the clone\n",
                events, hertz);
    Latencies bare, service;
    auto pool = [](Latencies& into, const Latencies& part) {
        for (auto member : {&Latencies::microseconds, &Latencies::relayMicroseconds, &Latencies::deliveryMicroseconds}) {
            (into.*member).insert((into.*member).end(), (part.*member).begin(), (part.*member).end());
        }
        into.lost += part.lost;
    };
    // In ten rounds of a second each, the order mirrored every round: the
    // emulated machine's load comes in bursts (the host is shared), and
    // short interleaved stretches spread them over both alike.
    constexpr int rounds = 10;
    for (int round = 0; round < rounds; ++round) {
        const int chunk = events / rounds + (round < events % rounds ? 1 : 0);
        if (round % 2 == 0) {
            pool(bare, measure("Rovelin Bench Bare", chunk, hertz, runBare));
            pool(service, measure("Rovelin Bench Service", chunk, hertz, runService));
        } else {
            pool(service, measure("Rovelin Bench Service", chunk, hertz, runService));
            pool(bare, measure("Rovelin Bench Bare", chunk, hertz, runBare));
        }
    }
    auto line = [](const char* name, const Latencies& l) {
        std::printf("BENCH %-8s n=%zu lost=%d p50=%.0f p90=%.0f p99=%.0f max=%.0f | to relay's write p50=%.0f p99=%.0f"
                    " | relay's write to reader p50=%.0f p99=%.0f\n",
                    name, l.microseconds.size(), l.lost, percentile(l.microseconds, 50), percentile(l.microseconds, 90),
                    percentile(l.microseconds, 99), percentile(l.microseconds, 100), percentile(l.relayMicroseconds, 50),
                    percentile(l.relayMicroseconds, 99), percentile(l.deliveryMicroseconds, 50),
                    percentile(l.deliveryMicroseconds, 99));
    };
    line("bare", bare);
    line("service", service);
    const double bareP99 = std::max(percentile(bare.microseconds, 99), 1.0);
    std::printf("BENCH p99 ratio service/bare = %.2f\n", percentile(service.microseconds, 99) / bareP99);
    wheelRoundTrip(200, 50);
    return 0;
}

} // namespace rovelin::vm
