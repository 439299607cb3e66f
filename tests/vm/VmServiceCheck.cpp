// The input service against a real kernel: the service on a thread of the
// test program, its client in a child process (so that it can be stopped,
// killed, or run as another user), fake devices made with uinput.

#include "VmServiceCheck.h"

#include "InProcessInputService.h"
#include "InputService.h"
#include "InputServiceClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace rovelin::vm {
namespace {

// One detent of a wheel as the kernel reports it: one step on the old axis and 120 units on the
// high-resolution one, in a single report. Because it is one report, the checks can tell a passed
// notch from a glide, which arrives as a run of reports.
const EvdevReport notch = {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}};
// Service and client both take the path from here, also across a fork. There is one path, so only
// one service can listen at a time, and the checks have to run one after another.
const char* socketPath = "/run/rovelin-vm-inputd.sock";

std::string cloneOf(const std::string& node) { return cloneOfNode(node); }

// Both halves are needed. A missing clone alone would not show that the real device is free, and a
// grab that succeeds alone would not show that the clone is gone.
bool released(const std::string& node) { return cloneOf(node).empty() && !otherGrabFails(node); }

// Compares type and code but not the value, so a press and a release of the same button both
// match. sawButton is there for when the direction matters.
bool hasCode(const std::vector<EvdevReport>& reports, std::uint16_t type, std::uint16_t code) {
    for (const EvdevReport& report : reports) {
        for (const EvdevInput& input : report) {
            if (input.type == type && input.code == code) return true;
        }
    }
    return false;
}

// The service on a thread, listening at socketPath, with a seat set by hand.
struct ServiceThread {
    // Declared before the service, which is constructed with it, so it is built first and
    // destroyed last. It starts with the test program's own uid as the active one. The checks
    // change it while the service runs.
    ManualSessionGate gate{::getuid(), true};
    std::unique_ptr<InputService> service;
    std::thread thread;

    // Binds and listens in the constructor, before any thread exists. A client forked between
    // construction and start() can therefore connect already and waits in the backlog until run()
    // takes it. A failure throws, since no check could go on without the socket.
    ServiceThread() {
        LinuxInputOptions options;
        options.hotplug = LinuxInputOptions::Hotplug::inotify;
        service = std::make_unique<InputService>(options, gate);
        service->setLog([](const std::string& line) { std::printf("  service: %s\n", line.c_str()); });
        ::unlink(socketPath);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath);
        // Connecting to a Unix socket needs write permission on its file. Mode 0666 lets children
        // running under other uids get as far as the service, so that a refusal they see is the
        // service's own answer and not an error of the file system.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(socketPath, 0666) != 0 ||
            ::listen(fd, 4) != 0 || !service->listenOn(fd)) {
            throw std::runtime_error(std::string("cannot listen at ") + socketPath);
        }
    }
    void start() {
        thread = std::thread([this] { service->run(); });
    }
    // The order matters: stop() makes run() return, the join waits for that, and only then is the
    // service destroyed. The thread is not joinable if start() was never called, as in
    // startServiceProcess, where run() is called directly.
    ~ServiceThread() {
        service->stop();
        if (thread.joinable()) thread.join();
        service.reset();
        ::unlink(socketPath);
    }
};

// What the engine does, as far as the service can tell: takes every notch
// and glides it out in frames; a press or a modifier change ends the glide;
// a tap disabled by timeout is enabled again at once.
struct GlidingClient final : TapClient {
    // Filled in after createTap, which itself needs the address of this object. Until then it is
    // null, hence the test before it is used.
    EventTap* tap = nullptr;
    int heard = -1; // says "N" here for every notch it hears
    int framesLeft = 0;
    TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) override {
        // Enabling the tap again here is what lets a client that was stopped and then continued
        // get its mouse back: the timeout event waits for it, and this answer is the first thing
        // the service hears from it.
        if (type == EventType::tapDisabledByTimeout) {
            framesLeft = 0;
            if (tap) tap->setEnabled(true);
            return TapVerdict::pass;
        }
        // Continuous scrolls fall through to the end and stop the glide. Only a notch of a wheel
        // starts one, and it is dropped because the frames replace it. 40 frames at 16 ms make a
        // glide of about 640 ms, and a new notch sets the count back to 40.
        if (type == EventType::scrollWheel && event.integerValue(EventField::scrollWheelIsContinuous) == 0) {
            framesLeft = 40;
            // The negation before the cast uses the result of write, which silences the warning
            // about an ignored return value that a plain cast to void leaves standing in GCC.
            if (heard >= 0) (void)!::write(heard, "N", 1);
            return TapVerdict::drop;
        }
        framesLeft = 0;
        return TapVerdict::pass;
    }
};

// The client's process: connects, glides every notch at 60 frames a second,
// says "R" on `ready` once its tap is on, then "N" for each notch. Never returns.
[[noreturn]] void clientProcess(int ready, uid_t asUser) {
    // The uid is changed before connecting, so that the service sees the connection as coming from
    // that user. The exit statuses tell the parent where a child ended: 20 here, 2 without a
    // connection, 3 without a tap, 4 once the connection is gone.
    if (asUser != ::getuid() && ::setuid(asUser) != 0) ::_exit(20);
    std::unique_ptr<InputServiceClient> client;
    // Only an unreachable service is tried again, up to 50 times with 50 ms between, so for about
    // 2.5 s plus the attempts themselves. Some checks fork the client before the socket exists and
    // depend on this. A refusal is an answer and ends the loop at once.
    for (int attempt = 0; attempt < 50; ++attempt) {
        InputClientOptions options;
        options.handshakeMilliseconds = 3000;
        client = InputServiceClient::connect(socketPath, options);
        // This process has nothing else to do: it may wait for the answer.
        client->waitForHandshake(options.handshakeMilliseconds);
        if (client->state() != InputServiceClient::State::unreachable) break;
        ::usleep(50'000);
    }
    if (client->state() == InputServiceClient::State::refused) {
        // Exit status: the reason of the refusal, for the parent to check.
        ::_exit(10 + static_cast<int>(client->refusal().value_or(wire::RefusalReason::malformed)));
    }
    if (client->state() != InputServiceClient::State::connected) ::_exit(2);
    GlidingClient engine;
    std::unique_ptr<EventTap> tap = client->createTap(wire::allowedTapMask, &engine);
    engine.tap = tap.get();
    engine.heard = ready;
    if (!tap || !tap->attach()) ::_exit(3);
    tap->setEnabled(true);
    (void)!::write(ready, "R", 1);
    for (;;) {
        // The timeout of 16 ms sets the pace of the glide. An event that arrives sooner ends the
        // wait early, and that pass then posts its frame early too. At most one frame goes out per
        // pass, after the events are dispatched, so a press just received stops the glide before
        // another frame is posted.
        pollfd p{client->fd(), POLLIN, 0};
        if (client->fd() < 0) ::_exit(4);
        if (::poll(&p, 1, 16) > 0) client->dispatch();
        if (engine.framesLeft > 0) {
            --engine.framesLeft;
            client->post(makePixelScrollEvent(-6, 0, Point{}));
        }
    }
}

// Gives back the child's pid and, in readyFd, the read end of a pipe the child writes its words
// to. The parent closes its own copy of the write end, so a child that dies early shows as end of
// file and the wait fails at once instead of running to its timeout. The caller has to reap the
// child and close readyFd.
pid_t startClient(int& readyFd, uid_t asUser = ::getuid()) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        // Does not return, so the child cannot fall through into the parent's code and run the
        // rest of the check a second time.
        clientProcess(ends[1], asUser);
    }
    ::close(ends[1]);
    readyFd = ends[0];
    return pid;
}

// Takes one byte from the pipe, whether or not it is the expected word, so a wrong word is used up
// as well. End of file gives false. With 0 milliseconds it only looks at what has already arrived,
// which is how the checks show that a client heard nothing.
bool clientSays(int readyFd, char word, int milliseconds) {
    pollfd p{readyFd, POLLIN, 0};
    char ch = 0;
    return ::poll(&p, 1, milliseconds) > 0 && ::read(readyFd, &ch, 1) == 1 && ch == word;
}
bool clientReady(int readyFd, int milliseconds) { return clientSays(readyFd, 'R', milliseconds); }
bool heardNotch(int readyFd, int milliseconds) { return clientSays(readyFd, 'N', milliseconds); }

// Works for a running, a stopped and an already exited child: until waitpid reaps it, its pid
// cannot go to another process. SIGKILL leaves the client no chance to say goodbye, so the service
// has to notice the closed connection.
void endClient(pid_t pid, int readyFd) {
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
    ::waitpid(pid, nullptr, 0);
    ::close(readyFd);
}

double millisecondsSince(std::uint64_t start) { return static_cast<double>(nowNanoseconds() - start) / 1e6; }

void stoppedAndKilledClient(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Service Mouse", true);
    // The client is forked before the service's thread exists.
    int ready = -1;
    // The constructor opens the socket, then the child is forked, and start() adds the thread
    // last. A fork copies only the calling thread, so a lock held by another one at that moment
    // would stay locked in the child.
    ServiceThread service;
    const pid_t client = startClient(ready);
    service.start();
    check.expect(clientReady(ready, 5000), "the client connects and enables its tap");
    std::string clone;
    check.expect(waitUntil([&] { return !(clone = cloneOf(mouse.node())).empty(); }, 3000),
                 "the mouse is taken over for the client");
    if (clone.empty()) return endClient(client, ready);
    CloneReader reader(clone);

    mouse.write(notch);
    // A notch passed through would be one report. Three or more can only come from frames, so this
    // shows that the client took the notch and posted the glide itself.
    check.expect(waitUntil([&] { return reader.poll().size() >= 3; }, 2000),
                 "a notch glides out of the clone in frames the client posts");

    ::kill(client, SIGSTOP);
    ::usleep(50'000); // the glide's last frame, if any, lands before we look
    // Reads what is still waiting in the kernel before throwing it away. Clearing alone would
    // leave the glide's late frames to be counted among the three reports expected below.
    reader.poll();
    reader.clear();
    std::uint64_t start = nowNanoseconds();
    mouse.write({{EV_REL, REL_X, 7}});
    mouse.write({{EV_KEY, BTN_LEFT, 1}});
    mouse.write({{EV_KEY, BTN_LEFT, 0}});
    // The three reports are the motion, the press and the release. The client is stopped but its
    // connection is still open, so the service sees silence and not a hang-up, and events that
    // need no answer have to go through without one.
    const bool through = waitUntil(
        [&] { return reader.poll().size() >= 3 && hasCode(reader.reports(), EV_KEY, BTN_LEFT); }, 1000);
    check.expect(through, "motion and a click reach the clone while the client is stopped");
    check.note("motion and click through in " + std::to_string(millisecondsSince(start)) + " ms");

    reader.clear();
    start = nowNanoseconds();
    mouse.write(notch);
    const bool passed = waitUntil([&] { return hasCode(reader.poll(), EV_REL, REL_WHEEL); }, 2000);
    const double waited = millisecondsSince(start);
    // The lower bound shows that the notch was really held back for the client's answer, with 10
    // ms allowed below the deadline. A notch passed straight away would arrive after a few
    // milliseconds and fail here.
    check.expect(passed && waited >= 90 && waited < 1000,
                 "the next notch passes untouched after the 100 ms deadline (after " + std::to_string(waited) + " ms)");

    reader.clear();
    start = nowNanoseconds();
    mouse.write(notch);
    const bool atOnce = waitUntil([&] { return hasCode(reader.poll(), EV_REL, REL_WHEEL); }, 2000);
    // The same 90 ms now serves as the upper bound: the first missed deadline disabled the tap, so
    // this notch must not wait for a second one.
    check.expect(atOnce && millisecondsSince(start) < 90,
                 "with the tap disabled by timeout, later notches pass at once");

    check.expect(waitUntil([&] { return released(mouse.node()); }, 4000),
                 "a client silent for good loses every grab and clone");
    ::kill(client, SIGCONT);
    // The client process makes no new connection of its own after its first, and it would exit if
    // its descriptor went away. Getting the mouse back therefore depends on the old connection
    // having outlived the silence.
    check.expect(waitUntil([&] { return !cloneOf(mouse.node()).empty() && otherGrabFails(mouse.node()); }, 3000),
                 "once it answers and enables its tap again, the mouse is taken over again");

    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    check.expect(waitUntil([&] { return released(mouse.node()); }, 2000),
                 "the client killed: every grab released, every clone gone");
    ::close(ready);
}

void sessionGoesInactive(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Session Mouse", true);
    int ready = -1;
    ServiceThread service;
    const pid_t client = startClient(ready);
    service.start();
    check.expect(clientReady(ready, 5000), "the client connects");
    check.expect(waitUntil([&] { return !cloneOf(mouse.node()).empty(); }, 3000), "the mouse is taken over");
    // The same uid stays on the seat and only its active state changes. The client is left running
    // and connected, so the later change back to active must be enough to have the mouse taken
    // again.
    service.gate.set(::getuid(), false);
    check.expect(waitUntil([&] { return released(mouse.node()); }, 2000),
                 "the session inactive: every grab released, every clone gone");
    // Input flows untouched meanwhile: another reader sees the mouse itself.
    CloneReader direct(mouse.node());
    mouse.write({{EV_REL, REL_Y, 3}});
    check.expect(waitUntil([&] { return !direct.poll().empty(); }, 1000), "the mouse reaches the session untouched");
    service.gate.set(::getuid(), true);
    check.expect(waitUntil([&] { return !cloneOf(mouse.node()).empty() && otherGrabFails(mouse.node()); }, 3000),
                 "the session active again: taken over again");
    endClient(client, ready);
}

// Waits until the child has ended. A child killed by a signal gives -1, which cannot be mistaken
// for a refusal, since those start at 10.
int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// udev's record of a device on another seat; gone with the object, so that
// a later device of the same number is seat0's again.
struct SeatRecord {
    std::string path;
    // If the node has no record path, or the file cannot be opened, nothing is written and the
    // device stays on its default seat. Opening with "w" replaces a record that is already there.
    SeatRecord(const std::string& node, const std::string& seat) : path(udevRecordOf(node)) {
        if (FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "w")) {
            std::fprintf(file, "E:ID_INPUT=1\nE:ID_INPUT_MOUSE=1\nE:ID_SEAT=%s\n", seat.c_str());
            std::fclose(file);
        }
    }
    ~SeatRecord() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// Looks at everything the reader has collected since its last clear(), not just at new reports. A
// reader that has already seen a glide must be cleared before it can show that nothing more came.
bool wheelOn(CloneReader& reader) { return hasCode(reader.poll(), EV_REL, REL_WHEEL_HI_RES); }
// No report for 200 ms: the glide's frames (60 a second) are over.
bool glideOver(CloneReader& reader) {
    return waitUntil(
        [&] {
            // The comparison works because poll() returns the whole collection, which grows with
            // each new report. At 16 ms a frame, 200 ms would hold about twelve frames, so an
            // unchanged count cannot be a mere gap between two of them.
            const std::size_t before = reader.poll().size();
            ::usleep(200'000);
            return reader.poll().size() == before;
        },
        3000);
}

// seat1's user served beside seat0's: each client hears and glides its own
// seat's mouse alone.
void besideAnotherSeat(Check& check, ServiceThread& service, FakeDevice& mouse, FakeDevice& other, int readyFirst) {
    check.expect(cloneOf(other.node()).empty() && !otherGrabFails(other.node()),
                 "seat1's mouse is never taken for seat0's client");
    // The uid that was refused just before, when it was active on no seat, now becomes the active
    // user of seat1. That change alone must get it served.
    service.gate.setSeat("seat1", 65534, true);
    int ready = -1;
    const pid_t seat1 = startClient(ready, 65534);
    check.expect(clientReady(ready, 5000), "seat1's active user is served beside seat0's");
    std::string clone;
    check.expect(waitUntil([&] { return !(clone = cloneOf(other.node())).empty(); }, 3000),
                 "seat1's mouse is taken over for it");
    const std::string firstClone = cloneOf(mouse.node());
    check.expect(!firstClone.empty(), "seat0's mouse stays taken for seat0's client");
    if (clone.empty() || firstClone.empty()) return endClient(seat1, ready);
    CloneReader seat0Reader(firstClone), seat1Reader(clone);

    other.write(notch);
    check.expect(heardNotch(ready, 2000), "a notch of seat1's mouse reaches seat1's client");
    check.expect(waitUntil([&] { return wheelOn(seat1Reader); }, 2000), "its glide goes out of seat1's clone");
    check.expect(glideOver(seat1Reader), "and ends");
    // The wait for the glide's end comes first, so a stray event would have had time to arrive
    // before this look without waiting. The same holds for the opposite check below, where the 'N'
    // of seat1's own notch has already been read from its pipe.
    check.expect(!heardNotch(readyFirst, 0) && !wheelOn(seat0Reader),
                 "seat0's client hears nothing of it, and nothing goes out of seat0's clone");

    seat1Reader.clear();
    mouse.write(notch);
    check.expect(heardNotch(readyFirst, 2000) && waitUntil([&] { return wheelOn(seat0Reader); }, 2000),
                 "seat0's client is served meanwhile: its notch glides out of seat0's clone");
    check.expect(glideOver(seat0Reader), "and ends");
    check.expect(!heardNotch(ready, 0) && !wheelOn(seat1Reader), "and nothing of it reaches seat1");

    endClient(seat1, ready);
    check.expect(waitUntil([&] { return released(other.node()); }, 2000) && !cloneOf(mouse.node()).empty(),
                 "seat1's client gone: its mouse released, seat0's kept");
    service.gate.setSeat("seat1", 65534, false);
}

void otherClientsAreRefused(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Refusal Mouse", true);
    // Marked before the service can see it.
    FakeDevice other = FakeDevice::mouse("Rovelin Seat1 Mouse", true);
    // Declared before the service and so destroyed after it: the device belongs to seat1 for as
    // long as the service is there to look.
    const SeatRecord record(other.node(), "seat1");
    int ready = -1, readyOther = -1, readySecond = -1;
    ServiceThread service;
    const pid_t first = startClient(ready);
    service.start();
    check.expect(clientReady(ready, 5000), "the first client is served");
    // Forked with the service's thread running: the child only connects and exits.
    const pid_t stranger = startClient(readyOther, 65534);
    check.expectEqual(exitStatus(stranger), 10 + static_cast<int>(wire::RefusalReason::notActiveSession),
                      "a client of another uid (not the seat's active session) is refused, and told why");
    // This client has the uid of the active session, so the seat does not stand in its way. It can
    // only be turned away because the place is taken, which is why the expected reason differs
    // from the stranger's.
    const pid_t second = startClient(readySecond);
    check.expectEqual(exitStatus(second), 10 + static_cast<int>(wire::RefusalReason::busy),
                      "a second client of the same user is refused while the first is served");
    check.expect(!cloneOf(mouse.node()).empty(), "the first client keeps the mouse");
    ::close(readyOther);
    ::close(readySecond);

    besideAnotherSeat(check, service, mouse, other, ready);

    // The seat changes hands: the first client's session is no longer active.
    service.gate.set(65533, true);
    check.expect(waitUntil([&] { return released(mouse.node()); }, 2000), "the first client's devices are released");
    int readyNew = -1;
    const pid_t newcomer = startClient(readyNew, 65533);
    check.expect(clientReady(readyNew, 5000), "the seat's new active user is served in its place");
    check.expect(waitUntil([&] { return !cloneOf(mouse.node()).empty(); }, 3000), "and the mouse is taken over for it");
    endClient(newcomer, readyNew);
    endClient(first, ready);
}

// The finger tool, the touch key, the two absolute axes and the pointer property together make the
// device look like a touchpad and not like a mouse. The double-tap tool lets the test report two
// fingers without multitouch slots.
UinputDevice makeTouchpad() {
    UinputSpec spec;
    spec.name = "Rovelin Test Touchpad";
    spec.phys = "rovelin-test/touchpad";
    spec.bustype = BUS_I2C;
    for (int code : {BTN_LEFT, BTN_TOOL_FINGER, BTN_TOUCH, BTN_TOOL_DOUBLETAP}) {
        spec.codes.emplace_back(EV_KEY, static_cast<std::uint16_t>(code));
    }
    for (int code : {ABS_X, ABS_Y}) {
        spec.codes.emplace_back(EV_ABS, static_cast<std::uint16_t>(code));
        // Zeroed first, so the minimum stays 0 and each axis runs from 0 to 1000. The positions
        // written by the test have to lie within that.
        input_absinfo info{};
        info.maximum = 1000;
        spec.absolute.emplace_back(static_cast<std::uint16_t>(code), info);
    }
    spec.properties.push_back(INPUT_PROP_POINTER);
    std::string error;
    std::optional<UinputDevice> device = UinputDevice::create("/dev/uinput", spec, &error);
    if (!device) throw std::runtime_error("cannot make the touchpad: " + error);
    return std::move(*device);
}

// Stands in for the engine where client and service share the test's process. It keeps each event
// for later questions and posts no frames: a glide is just the flag, set by a notch and cleared by
// anything else, a continuous scroll included.
struct Recording final : TapClient {
    struct Seen {
        EventType type;
        bool continuous;
    };
    std::vector<Seen> seen;
    bool gliding = false;
    TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) override {
        const bool continuous = event.integerValue(EventField::scrollWheelIsContinuous) != 0;
        seen.push_back({type, continuous});
        if (type == EventType::scrollWheel && !continuous) {
            gliding = true;
            return TapVerdict::drop;
        }
        gliding = false; // what the engine does: anything else ends the glide
        return TapVerdict::pass;
    }
    bool saw(EventType type, bool continuous = false) const {
        for (const Seen& s : seen) {
            if (s.type == type && s.continuous == continuous) return true;
        }
        return false;
    }
};

// Needed where the client lives in the test's own thread: nothing arrives unless dispatch() is
// called, so a plain wait would time out. The condition is tested before the deadline, so one met
// by the last dispatch still counts. A closed connection gives false at once.
bool pumpClientUntil(InputServiceClient& client, const std::function<bool()>& done, int milliseconds) {
    const std::uint64_t deadline = nowNanoseconds() + static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
    while (!done()) {
        if (nowNanoseconds() >= deadline || client.fd() < 0) return false;
        pollfd p{client.fd(), POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) client.dispatch();
    }
    return true;
}

void touchpadEndsAGlide(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Glide Mouse", true);
    UinputDevice touchpad = makeTouchpad();
    OpenSessionGate gate;
    LinuxInputOptions options;
    options.hotplug = LinuxInputOptions::Hotplug::inotify;
    InProcessInputService inProcess(options, gate, InputClientOptions{});
    InputServiceClient& client = inProcess.client();
    client.waitForHandshake(1000);
    check.expect(client.state() == InputServiceClient::State::connected, "the in-process service answers");
    Recording engine;
    std::unique_ptr<EventTap> tap = client.createTap(wire::allowedTapMask, &engine);
    tap->attach();
    tap->setEnabled(true);
    // Both counts must be there before the first notch. If the touchpad were not watched yet, its
    // click would go unnoticed and the glide would seem to survive it.
    check.expect(pumpClientUntil(client, [&] { return client.status().takenMice >= 1 && client.status().watchedPointers >= 1; }, 3000),
                 "the mouse is taken over and the touchpad watched");
    check.expect(!otherGrabFails(touchpad.node()), "the touchpad is not grabbed");

    mouse.write(notch);
    check.expect(pumpClientUntil(client, [&] { return engine.gliding; }, 2000), "a notch starts a glide");
    touchpad.write({{EV_KEY, BTN_LEFT, 1}});
    touchpad.write({{EV_KEY, BTN_LEFT, 0}});
    check.expect(pumpClientUntil(client, [&] { return engine.saw(EventType::leftMouseDown); }, 2000) && !engine.gliding,
                 "a touchpad click during the glide reaches the client as a press, which ends the glide");

    // The click ended the first glide, so the scroll needs a new one. The result is not checked
    // here, as the step before has already shown that a notch starts a glide.
    mouse.write(notch);
    pumpClientUntil(client, [&] { return engine.gliding; }, 2000);
    touchpad.write({{EV_KEY, BTN_TOOL_DOUBLETAP, 1}, {EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 100}});
    // The fingers came down at 100 and now move to 140. This change of 40 units is the scroll. The
    // report before it only sets the starting point.
    touchpad.write({{EV_ABS, ABS_Y, 140}});
    // The notch itself is recorded as a scroll too, but not as a continuous one. Asking for a
    // continuous scroll keeps it from satisfying this check.
    check.expect(pumpClientUntil(client, [&] { return engine.saw(EventType::scrollWheel, true); }, 2000) &&
                     !engine.gliding,
                 "two fingers moving on the touchpad reach the client as a continuous scroll, which ends the glide");
    touchpad.write({{EV_KEY, BTN_TOOL_DOUBLETAP, 0}, {EV_KEY, BTN_TOUCH, 0}});
    tap->invalidate();
}

void aHeldMouseIsLeftAloneUntilFree(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Held Mouse", true);
    // Another program holds it.
    const int holder = ::open(mouse.node().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The kernel ties a grab to the open file and not to the process, so this descriptor shuts out
    // the service just as another program would, although both live in the same process here.
    check.expect(holder >= 0 && ::ioctl(holder, EVIOCGRAB, 1) == 0, "another program grabs the mouse");
    OpenSessionGate gate;
    LinuxInputOptions options;
    options.hotplug = LinuxInputOptions::Hotplug::inotify;
    InProcessInputService inProcess(options, gate, InputClientOptions{});
    InputServiceClient& client = inProcess.client();
    check.expect(client.waitForHandshake(1000), "the in-process service answers");
    Recording engine;
    std::unique_ptr<EventTap> tap = client.createTap(wire::allowedTapMask, &engine);
    tap->attach();
    tap->setEnabled(true);
    check.expect(pumpClientUntil(client, [&] { return client.status().busyMice >= 1; }, 3000),
                 "the service says the mouse is held by another program");
    check.expect(cloneOf(mouse.node()).empty(), "and makes no clone of it, which would never move");
    ::ioctl(holder, EVIOCGRAB, 0);
    ::close(holder);
    check.expect(pumpClientUntil(client, [&] { return !cloneOf(mouse.node()).empty() && otherGrabFails(mouse.node()); },
                                 3000),
                 "once it is free, the mouse is taken over within a retry");
    tap->invalidate();
}

// The values of the REL_X events in `reports`.
std::vector<int> motionValues(const std::vector<EvdevReport>& reports) {
    // Keeps repeated values, which the caller needs: each motion carries its own number as its
    // value, and a number found twice is a report delivered twice.
    std::vector<int> values;
    for (const EvdevReport& report : reports) {
        for (const EvdevInput& input : report) {
            if (input.type == EV_REL && input.code == REL_X) values.push_back(input.value);
        }
    }
    return values;
}

// The client goes away while the mouse moves every 5 ms: each report reaches
// exactly one of the clone (while taken) and the mouse's own readers (after).
void everyReportOnceAtHandOver(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Hand-over Mouse", true);
    constexpr int repetitions = 20;
    constexpr int reports = 100;
    int exact = 0;
    for (int run = 0; run < repetitions; ++run) {
        int ready = -1;
        // Here the client is forked before the service is even constructed, so its first attempts
        // may find no socket. Its retries bridge that gap.
        const pid_t client = startClient(ready);
        std::optional<ServiceThread> service;
        service.emplace();
        service->start();
        std::string clone;
        if (!clientReady(ready, 5000) ||
            !waitUntil([&] { return !(clone = cloneOf(mouse.node())).empty() && otherGrabFails(mouse.node()); }, 3000)) {
            check.expect(false, "run " + std::to_string(run) + ": the mouse is taken over for the client");
            endClient(client, ready);
            return;
        }
        CloneReader onClone(clone);
        // Reads the mouse itself, as the desktop would once it is let go.
        CloneReader onMouse(mouse.node());
        // The distance moved doubles as a serial number from 1 to 100. The client is killed right
        // after number 50 is written, so the hand-over falls in the middle of the stream, with
        // about a quarter of a second of motion on each side.
        for (int value = 1; value <= reports; ++value) {
            mouse.write({{EV_REL, REL_X, value}});
            if (value == reports / 2) ::kill(client, SIGKILL);
            onClone.poll();
            onMouse.poll();
            ::usleep(5000);
        }
        // Keeps reading both sides while waiting for the release, then once more after it, so that
        // reports which arrived between the last read and the release are counted too.
        waitUntil([&] {
            onClone.poll();
            onMouse.poll();
            return released(mouse.node());
        }, 3000);
        onClone.poll();
        onMouse.poll();
        // One slot for each number, with slot 0 unused. After both lists are counted, 0 means
        // lost, 1 exact, and more than 1 delivered twice, whether on both sides or repeated on
        // one.
        std::vector<int> seen(reports + 1, 0);
        const std::vector<int> cloned = motionValues(onClone.reports());
        const std::vector<int> direct = motionValues(onMouse.reports());
        for (int value : cloned) seen[static_cast<std::size_t>(value)] += value >= 1 && value <= reports ? 1 : 0;
        for (int value : direct) seen[static_cast<std::size_t>(value)] += value >= 1 && value <= reports ? 1 : 0;
        int lost = 0, twice = 0;
        for (int value = 1; value <= reports; ++value) {
            lost += seen[static_cast<std::size_t>(value)] == 0 ? 1 : 0;
            twice += seen[static_cast<std::size_t>(value)] > 1 ? 1 : 0;
        }
        if (lost == 0 && twice == 0) ++exact;
        else {
            check.note("run " + std::to_string(run) + ": " + std::to_string(cloned.size()) + " on the clone, " +
                       std::to_string(direct.size()) + " from the mouse itself after the release, " +
                       std::to_string(lost) + " lost, " + std::to_string(twice) + " twice");
        }
        ::waitpid(client, nullptr, 0);
        ::close(ready);
        service.reset();
    }
    check.expectEqual(exact, repetitions, "runs in which every report reached exactly one reader");
}

// The service in a process of its own, stopped by a signal as systemd would.
InputService* signalledService = nullptr;
// A signal handler gets no argument of its own, so the service is reached through a global
// pointer. It is null outside the service's lifetime, and a signal then does nothing.
void stopSignalledService(int) {
    if (signalledService) signalledService->stop();
}

pid_t startServiceProcess() {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    {
        // The block around this matters: _exit runs no destructors, so the service has to go out
        // of scope before it for its shutdown to run and the socket file to be removed. After
        // SIGKILL the file stays behind, and the next constructor unlinks it.
        ServiceThread service;
        signalledService = service.service.get();
        struct sigaction action {};
        action.sa_handler = stopSignalledService;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        service.service->run();
        // Cleared while the service still exists, so that a second SIGTERM during its destruction
        // finds no pointer to follow.
        signalledService = nullptr;
    }
    ::_exit(0);
}

bool sawButton(const std::vector<EvdevReport>& reports, std::int32_t value) {
    for (const EvdevReport& report : reports) {
        for (const EvdevInput& input : report) {
            if (input.type == EV_KEY && input.code == BTN_LEFT && input.value == value) return true;
        }
    }
    return false;
}

// A button held on the clone when the service is stopped: released on what
// the desktop reads before the clone goes (SIGTERM); after SIGKILL only the
// kernel is left, and what libinput makes of that is noted.
void heldButtonAtServiceStop(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Stopped-service Mouse", true);
    for (int signal : {SIGTERM, SIGKILL}) {
        const std::string how = signal == SIGTERM ? "SIGTERM" : "SIGKILL";
        const pid_t service = startServiceProcess();
        int ready = -1;
        const pid_t client = startClient(ready);
        std::string clone;
        if (!clientReady(ready, 5000) || !waitUntil([&] { return !(clone = cloneOf(mouse.node())).empty(); }, 3000)) {
            check.expect(false, how + ": the mouse is taken over");
            ::kill(service, SIGKILL);
            ::waitpid(service, nullptr, 0);
            endClient(client, ready);
            return;
        }
        // libinput takes a device's kind from its udev properties, so the record has to be in
        // place before libinput opens the clone.
        markAsUdevMouse(clone);
        LibinputWatcher libinput(clone);
        // Not a failure in itself: without libinput the reader's result still counts, and
        // libinput's part is left out and noted at the end.
        const bool watching = waitUntil([&] { return libinput.ready(); }, 15000);
        CloneReader reader(clone);
        mouse.write({{EV_KEY, BTN_LEFT, 1}});
        check.expect(waitUntil([&] { return sawButton(reader.poll(), 1); }, 2000), how + ": the press reaches the clone");
        waitUntil([&] {
            libinput.ready();
            return libinput.output().find("pressed") != std::string::npos;
        }, 2000);
        ::kill(service, signal);
        // Read as a desktop busy for 200 ms would, while the service goes:
        // what it has not read by the time the clone is removed is lost.
        ::usleep(200'000);
        int status = 0;
        bool exited = false;
        waitUntil([&] {
            reader.poll();
            // Once waitpid has reaped the child, another call would fail and no longer give its
            // status. The test of exited in front keeps it from being called again. The reader is
            // polled on each turn, as the clone may vanish at any moment.
            exited = exited || ::waitpid(service, &status, WNOHANG) == service;
            return exited;
        }, 3000);
        if (!exited) ::waitpid(service, &status, 0);
        const bool releasedOnClone = sawButton(reader.poll(), 0);
        // The removal is the last thing libinput has to say about the clone. Waiting for it means
        // that a release reported before it is already in the output when that is searched.
        waitUntil([&] {
            libinput.ready();
            return libinput.output().find("DEVICE_REMOVED") != std::string::npos;
        }, 3000);
        libinput.finish();
        const bool libinputReleased = libinput.output().find("BTN_LEFT (272) released") != std::string::npos;
        if (signal == SIGTERM) {
            // Status 0 can only come from the _exit at the end of the service process. Had SIGTERM
            // killed it by default, WIFEXITED would be false.
            check.expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, how + ": the service stops cleanly");
            check.expect(releasedOnClone, how + ": a reader of the clone 200 ms late still sees the button go up");
            if (watching) check.expect(libinputReleased, how + ": libinput on the clone reports the button released");
        } else {
            check.note(how + ": a reader of the clone 200 ms late saw the release: " + (releasedOnClone ? "yes" : "no") +
                       "; libinput reported BTN_LEFT released on removal: " + (libinputReleased ? "yes" : "no"));
        }
        if (!watching) check.note(how + ": libinput did not add the clone; only the reader was checked");
        // Lets the real button go before the next round. The kernel drops a key event that changes
        // nothing, so with the button still down the next press would not be reported at all.
        mouse.write({{EV_KEY, BTN_LEFT, 0}});
        check.expect(waitUntil([&] { return released(mouse.node()); }, 2000), how + ": the mouse is free again");
        endClient(client, ready);
    }
}

} // namespace

std::string cloneOfNode(const std::string& node) {
    std::string found;
    if (DIR* dir = ::opendir("/dev/input")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
            const std::string path = std::string("/dev/input/") + entry->d_name;
            // The clone names its source in its phys string, as the prefix, a colon and the node's
            // path. The whole string is compared, so event1 does not match a clone of event12. If
            // several match, the last one read wins; with none, or no readable directory, the
            // result is empty.
            if (DeviceFacts::of(path).phys == std::string(clonePhysPrefix) + ":" + node) found = path;
        }
        ::closedir(dir);
    }
    return found;
}

// Each check makes its own devices and service and takes them down again, so none depends on what
// an earlier one left behind.
std::vector<std::pair<std::string, void (*)(Check&)>> serviceChecks() {
    return {
        {"service: a stopped client never freezes the mouse; a killed one releases it", stoppedAndKilledClient},
        {"service: an inactive session releases everything until it is active", sessionGoesInactive},
        {"service: clients of another user, and a second client, are refused; another seat's user is served beside",
         otherClientsAreRefused},
        {"service: a touchpad click or scroll during a glide ends it", touchpadEndsAGlide},
        {"service: a mouse another program holds is left alone until it is free", aHeldMouseIsLeftAloneUntilFree},
        {"service: a client gone while the mouse moves: every report reaches exactly one reader",
         everyReportOnceAtHandOver},
        {"service: a button held on the clone goes up when the service stops", heldButtonAtServiceStop},
    };
}

} // namespace rovelin::vm
