// Glides through the in-process service, its client on this thread: what a
// client that stalls, or reads a click late, may still put on the clone.

#include "VmServiceGlide.h"

#include "InProcessInputService.h"
#include "VmServiceCheck.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace rovelin::vm {
namespace {

const EvdevReport notch = {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}};
// One refresh at 60 Hz, in nanoseconds.
constexpr std::uint64_t refreshNanoseconds = 16'666'667;

// The engine as far as posting goes: takes each notch, and any other event
// ends its glide; a tap disabled by timeout is enabled again.
struct Engine final : TapClient {
    EventTap* tap = nullptr;
    bool gliding = false;
    int wheels = 0;
    int presses = 0;
    TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) override {
        if (type == EventType::tapDisabledByTimeout) {
            gliding = false;
            if (tap) tap->setEnabled(true);
            return TapVerdict::pass;
        }
        if (type == EventType::scrollWheel && event.integerValue(EventField::scrollWheelIsContinuous) == 0) {
            ++wheels;
            gliding = true;
            return TapVerdict::drop;
        }
        if (type != EventType::scrollWheel && type != EventType::flagsChanged) ++presses;
        gliding = false;
        return TapVerdict::pass;
    }
};

// Reads what the service sent until `done`, for at most `milliseconds`.
bool dispatchUntil(InputServiceClient& client, const std::function<bool()>& done, int milliseconds) {
    const std::uint64_t deadline = nowNanoseconds() + static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
    while (!done()) {
        if (nowNanoseconds() >= deadline || client.fd() < 0) return false;
        pollfd p{client.fd(), POLLIN, 0};
        if (::poll(&p, 1, 1) > 0) client.dispatch();
    }
    return true;
}

// A frame of the engine: `pixels` away from the user.
void postFrame(InputServiceClient& client, std::int32_t pixels) {
    client.post(makePixelScrollEvent(pixels, 0, Point{}));
}

struct Setup {
    FakeDevice mouse;
    OpenSessionGate gate;
    std::unique_ptr<InProcessInputService> service;
    Engine engine;
    std::unique_ptr<EventTap> tap;
    std::string clone;

    explicit Setup(const std::string& name) : mouse(FakeDevice::mouse(name, true)) {
        LinuxInputOptions options;
        options.hotplug = LinuxInputOptions::Hotplug::inotify;
        InputClientOptions clientOptions;
        // The VM's libinput holds the first small steps of every sequence.
        clientOptions.frontLoading = true;
        service = std::make_unique<InProcessInputService>(options, gate, clientOptions);
        client().waitForHandshake(1000);
        tap = client().createTap(wire::allowedTapMask, &engine);
        engine.tap = tap.get();
        if (tap && tap->attach()) tap->setEnabled(true);
    }
    ~Setup() {
        if (tap) tap->invalidate();
    }
    InputServiceClient& client() { return service->client(); }
    bool taken() {
        return dispatchUntil(client(), [&] { return !(clone = cloneOfNode(mouse.node())).empty(); }, 3000);
    }
    // A notch, taken by the engine.
    bool notchTaken() {
        const int before = engine.wheels;
        mouse.write(notch);
        return dispatchUntil(client(), [&] { return engine.wheels > before; }, 1000);
    }
    // Frames of `pixels` every refresh, read between them, for `milliseconds`.
    void glide(std::int32_t pixels, int milliseconds) {
        const std::uint64_t end = nowNanoseconds() + static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
        while (engine.gliding && nowNanoseconds() < end) {
            postFrame(client(), pixels);
            const std::uint64_t next = nowNanoseconds() + refreshNanoseconds;
            dispatchUntil(client(), [&] { return nowNanoseconds() >= next; }, 20);
        }
    }
};

bool hasClick(const std::vector<EvdevReport>& reports) {
    for (const EvdevReport& report : reports) {
        for (const EvdevInput& input : report) {
            if (input.type == EV_KEY && input.code == BTN_LEFT && input.value == 1) return true;
        }
    }
    return false;
}

// Scroll events libinput (debug-events on the clone) printed so far.
std::size_t scrollEvents(LibinputWatcher& watcher) {
    watcher.ready(); // reads what it printed
    std::size_t count = 0, at = 0;
    while ((at = watcher.output().find("POINTER_SCROLL_WHEEL", at)) != std::string::npos) {
        ++count;
        ++at;
    }
    return count;
}

void stalledClientsNextGlide(Check& check) {
    Setup s("Rovelin Stalling Mouse");
    check.expect(s.tap && s.taken(), "the mouse is taken over for the client");
    if (s.clone.empty()) return;
    markAsUdevMouse(s.clone);
    LibinputWatcher libinput(s.clone);
    if (!dispatchUntil(s.client(), [&] { return libinput.ready(); }, 15000)) {
        check.expect(false, "libinput opened the clone: " + libinput.output());
        return;
    }
    check.expect(s.notchTaken(), "a notch starts a glide");
    s.glide(2, 300);

    // The client stalls for 1.5 s: it reads nothing. A notch meanwhile passes
    // at its deadline, which libinput sees as wheel motion.
    const std::uint64_t stallEnd = nowNanoseconds() + 1'500'000'000u;
    ::usleep(200'000);
    s.mouse.write(notch);
    while (nowNanoseconds() < stallEnd) ::usleep(10'000);
    // It continues: reads the notice of the timeout and enables its tap again.
    dispatchUntil(s.client(), [] { return false; }, 100);
    const std::size_t before = scrollEvents(libinput);

    const std::uint64_t notchAt = nowNanoseconds();
    check.expect(s.notchTaken(), "after the stall, a notch starts a glide again");
    // Its first frame (2 px, 8 units: less than libinput lets through alone)
    // at once; no second one, which a held first frame would wait for.
    const std::uint64_t frameAt = nowNanoseconds();
    postFrame(s.client(), 2);
    const bool seen = dispatchUntil(s.client(), [&] { return scrollEvents(libinput) > before; }, 200);
    const std::uint64_t seenAt = nowNanoseconds();
    check.note("libinput's first scroll event " + std::to_string(static_cast<double>(seenAt - notchAt) / 1e6) +
               " ms after the notch, " + std::to_string(static_cast<double>(seenAt - frameAt) / 1e6) +
               " ms after the first frame");
    check.expect(seen && seenAt - frameAt < refreshNanoseconds,
                 "the glide's first frame reaches libinput within one refresh");
}

void noFrameAfterAClick(Check& check) {
    Setup s("Rovelin Clicked Mouse");
    check.expect(s.tap && s.taken(), "the mouse is taken over for the client");
    if (s.clone.empty()) return;
    CloneReader clone(s.clone);
    check.expect(s.notchTaken(), "a notch starts a glide");
    s.glide(3, 50);
    // A click 50 ms into the glide: the service passes it on and tells the
    // client; the client's next frame comes before it has read that.
    s.mouse.write({{EV_KEY, BTN_LEFT, 1}});
    check.expect(waitUntil([&] { return !clone.poll().empty() && hasClick(clone.reports()); }, 1000),
                 "the click reaches the clone at once");
    postFrame(s.client(), 3);
    postFrame(s.client(), 3);
    dispatchUntil(s.client(), [&] { return s.engine.presses > 0; }, 1000);
    s.mouse.write({{EV_KEY, BTN_LEFT, 0}});
    ::usleep(100'000);
    clone.poll();
    bool clicked = false, wheelAfter = false;
    for (const EvdevReport& report : clone.reports()) {
        for (const EvdevInput& input : report) {
            if (input.type == EV_KEY && input.code == BTN_LEFT && input.value == 1) clicked = true;
            if (clicked && isWheelCode(input)) wheelAfter = true;
        }
    }
    check.expect(clicked && !wheelAfter, "no wheel report on the clone after the click");
    check.expect(!s.engine.gliding, "the click ended the glide");
}

} // namespace

std::vector<std::pair<std::string, void (*)(Check&)>> serviceGlideChecks() {
    return {
        {"service: after the client stalls, the next glide reaches libinput at once", stalledClientsNextGlide},
        {"service: a click during a glide, and no frame after it", noFrameAfterAClick},
    };
}

} // namespace rovelin::vm
