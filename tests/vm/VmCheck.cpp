// The input devices against a real kernel: run inside the test VM as
// `rovelin-vm-check [test|bench]`, statically linked. Fake mice and keyboards
// are made with uinput; the input service takes them over for its client,
// whose tap sees what an engine would, and the clones are read back. Prints
// one line per check and a closing "ROVELIN-VM-RESULT:" line that the host
// script reads.

#include "VmAdmissionCheck.h"
#include "VmServiceCheck.h"
#include "VmDeviceRoles.h"
#include "VmServiceGlide.h"
#include "VmGlideStart.h"
#include "VmTouchpadProbe.h"
#include "VmSession.h"
#include "VmSupport.h"

#include "ExitRelease.h"
#include "LibinputDetection.h"
#include "LinuxInputBackend.h"

#include <rovelin/ScrollEventStream.h>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace rovelin::vm {
namespace {

// What the engine would do, as far as these checks need it: record every
// delivery; take wheel events over when asked, through a real stream.
struct Client final : TapClient {
    // One delivery, with the event copied, so that a check can still read it after the callback
    // has returned.
    struct Seen {
        EventType type;
        ScrollEvent event;
    };
    // In order of delivery and not cleared by the checks, so a count covers the whole session:
    // after three notches, the next one is awaited as the fourth.
    std::vector<Seen> seen;
    // Has a say only while `stream` is null.
    bool dropWheels = false;
    // Belongs to the check, not to the client. While it is set, it decides about wheel events and
    // `dropWheels` is ignored.
    ScrollEventStream* stream = nullptr;
    std::function<void(EventType)> react; // runs inside the callback, as a client may

    // Records first, reacts second and decides last, so a delivery is in `seen` even when `react`
    // disables the tap. Buttons and modifier changes pass in any case. A wheel event that the
    // stream accepts is dropped, because the glide made from it is posted in its place; letting it
    // pass too would scroll twice.
    TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) override {
        seen.push_back({type, event});
        if (react) react(type);
        if (type != EventType::scrollWheel) return TapVerdict::pass;
        if (stream) return stream->accept(event) ? TapVerdict::drop : TapVerdict::pass;
        return dropWheels ? TapVerdict::drop : TapVerdict::pass;
    }
    std::vector<EventType> types() const {
        std::vector<EventType> out;
        for (const Seen& s : seen) out.push_back(s.type);
        return out;
    }
    std::size_t count(EventType type) const {
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.type == type; }));
    }
};

// The service and its client on this thread, with the client above as the
// engine on the client's tap.
struct Session {
    Session() : service(&client) {}
    void pump(int milliseconds) { service.pump(milliseconds); }
    bool pumpUntil(const std::function<bool()>& done, int milliseconds) { return service.pumpUntil(done, milliseconds); }
    std::optional<TakenDevice> taken(const std::string& node) const { return service.taken(node); }
    bool grabbed(const std::string& node) const { return service.grabbed(node); }
    std::string cloneOf(const std::string& node) const { return service.cloneOf(node); }
    // False as well for a device the service no longer lists: being let go is not the same as
    // being forgotten.
    bool released(const std::string& node) const {
        const auto d = taken(node);
        return d && !d->grabbed;
    }
    EventTap& tap() { return *service.tap(); }

    // Declared before `service`, because members are constructed in this order and destroyed in
    // reverse: the client exists before its address is handed over and goes only after the service
    // session has gone.
    Client client;
    ServiceSession service;
};

// Gives the stream the clock that glide() paces its frames by, so the two agree on the time. The
// pointer stays at a default Point, as no check here depends on where it is.
ScrollEventServices streamServices() {
    ScrollEventServices services;
    services.uptimeNanoseconds = [] { return nowNanoseconds(); };
    services.pointerLocation = [] { return Point{}; };
    return services;
}

// One notch said twice, as a mouse with hi-res wheels reports it: REL_WHEEL counts whole notches,
// REL_WHEEL_HI_RES counts 120 units to a notch.
const EvdevReport notchAway = {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}};
const EvdevReport tiltRight = {{EV_REL, REL_HWHEEL, 1}, {EV_REL, REL_HWHEEL_HI_RES, 120}};

// What the stream made, summed before it is posted. The checks hold it against WheelTotals, which
// is read back from the clone: 30 px here should be 120 units there.
struct GlideTotals {
    std::int64_t verticalPixels = 0;
    std::int64_t horizontalPixels = 0;
    int frames = 0;
};

// Runs the stream's glide at 60 Hz in real time, posting every frame through
// the client, until it is over. `during` runs before each frame.
GlideTotals glide(Session& s, ScrollEventStream& stream, const std::function<void(int)>& during = {}) {
    GlideTotals totals;
    const std::uint64_t period = 16'666'667;
    std::uint64_t last = nowNanoseconds();
    // 600 frames, about ten seconds at this rate, bound a glide that would not end.
    for (int frame = 0; frame < 600 && stream.hasPendingFrames(); ++frame) {
        // Counted from the frame that really ran last, not from a fixed grid, so one late frame
        // shifts the later ones instead of making them bunch up to catch up.
        const std::uint64_t next = last + period;
        while (nowNanoseconds() < next) {
            // The wait is spent pumping, so the service goes on handling devices between frames.
            // Whole milliseconds are cut down, 16.6 to 16, so the last fraction is spent in pumps
            // of 0 and not slept past.
            const auto left = static_cast<int>((next - nowNanoseconds()) / 1'000'000);
            s.pump(std::max(left, 0));
        }
        if (during) during(frame);
        const std::uint64_t now = nowNanoseconds();
        // The measured time goes to the stream, not the nominal period: a frame that comes 20 ms
        // after the last one is given 0.02.
        const double dt = static_cast<double>(now - last) / 1e9;
        last = now;
        // A step may have nothing to post, so `frames` counts the posted events and can be lower
        // than the number of turns of this loop.
        if (std::optional<ScrollEvent> event = stream.nextFrame(dt)) {
            totals.verticalPixels += event->integerValue(EventField::scrollWheelPointDeltaAxis1);
            totals.horizontalPixels += event->integerValue(EventField::scrollWheelPointDeltaAxis2);
            ++totals.frames;
            s.service.client().post(*event);
        }
    }
    return totals;
}

// The wheel movement read from a device, in evdev's own units and signs.
struct WheelTotals {
    std::int64_t hiResV = 0, hiResH = 0, notchesV = 0, notchesH = 0;
    std::vector<std::int32_t> reportsV; // hi-res units of each report, vertical
};

// Sums the four wheel codes and skips everything else, such as motion in the same report. A report
// of REL_WHEEL 1 and REL_WHEEL_HI_RES 120 adds 1 to notchesV and 120 to hiResV, and appends 120 to
// reportsV.
WheelTotals wheelTotals(const std::vector<EvdevReport>& reports) {
    WheelTotals t;
    for (const EvdevReport& report : reports) {
        for (const EvdevInput& e : report) {
            if (e.type != EV_REL) continue;
            switch (e.code) {
            case REL_WHEEL_HI_RES: t.hiResV += e.value; t.reportsV.push_back(e.value); break;
            case REL_HWHEEL_HI_RES: t.hiResH += e.value; break;
            case REL_WHEEL: t.notchesV += e.value; break;
            case REL_HWHEEL: t.notchesH += e.value; break;
            default: break;
            }
        }
    }
    return t;
}

// --- Checks ------------------------------------------------------------------------

void takesOverWheelMiceOnly(Check& check) {
    // Both devices exist before the session starts, so this covers what the service finds at its
    // start; hotplugDuringAGlide covers later arrivals.
    FakeDevice mouse = FakeDevice::mouse("Rovelin Test Mouse", true, 0x1234, 0x5678);
    FakeDevice keyboard = FakeDevice::keyboard("Rovelin Test Keyboard");
    Session s;
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "the fake mouse is grabbed");
    const std::string clone = s.cloneOf(mouse.node());
    check.expect(!clone.empty(), "it has a clone");
    if (!clone.empty()) {
        const DeviceFacts facts = DeviceFacts::of(clone);
        check.expectEqual(facts.name, std::string("Rovelin Test Mouse"), "clone name");
        check.expect(facts.vendor == 0x1234 && facts.product == 0x5678, "clone ids");
        // Searching backwards from position 0 can match at the very start alone, so this is a test
        // for the prefix.
        check.expect(facts.phys.rfind(std::string(clonePhysPrefix), 0) == 0, "clone phys marks it ours: " + facts.phys);
        check.expect(facts.hasHiResWheels && facts.hasHorizontalWheel, "clone has both hi-res wheels");
    }
    // The clone is a mouse with wheels too. Taken over in its turn, it would feed the service its
    // own output.
    for (const TakenDevice& d : s.service.takenDevices()) {
        check.expect(d.node != clone, "the clone itself is not taken over");
        check.expect(d.node != keyboard.node(), "the keyboard is not taken over");
    }
    // The grab is tried from outside here, so the check does not rest on the service's own account
    // of it.
    check.expect(otherGrabFails(mouse.node()), "nobody else can grab the mouse");
    check.expect(!otherGrabFails(keyboard.node()), "the keyboard is not grabbed");

    InputServiceClient& client = s.service.client();
    // The client's status may trail the grab seen above, so it is waited for. The counts are
    // tested as "at least one" because the VM has input devices of its own, the PS/2 mouse among
    // them.
    s.pumpUntil([&] { return client.status().takenMice >= 1 && client.status().keyboards >= 1; }, 2000);
    check.expect(client.status().uinputWritable && client.status().takenMice >= 1 && client.status().keyboards >= 1,
                 "the service says: uinput writable, the mouse taken, a keyboard read (" +
                     std::to_string(client.status().takenMice) + " mice, " +
                     std::to_string(client.status().keyboards) + " keyboards)");
    check.expect(client.isTrusted() && client.canPostEvents(), "the client is trusted and may post");
    // The setup report of the devices as the service finds them, made apart.
    LinuxInputBackend devices(ServiceSession::defaultOptions());
    const DeviceAccessReport setup = devices.describeSetup();
    check.expect(setup.uinputWritable, "uinput writable");
    check.expect(setup.trusted() && devices.isTrusted() && devices.canPostEvents(), "trusted and may post");
    check.expect(setup.modifiers == ModifierSource::keyboards, "modifiers come from keyboards");
    for (const std::string& line : describeDeviceAccess(setup)) check.note(line);
}

void forwardsMotionAndButtonsInOrder(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Order Mouse", true);
    Session s;
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "grabbed");
    CloneReader clone(s.cloneOf(mouse.node()));
    // The reports cover what a relay could get wrong: a scan code ahead of its button, motion
    // between press and release, a side button, and a button sharing a report with motion.
    const std::vector<EvdevReport> reports = {
        {{EV_REL, REL_X, 3}, {EV_REL, REL_Y, -2}},
        {{EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 1}},
        {{EV_REL, REL_X, 1}},
        {{EV_MSC, MSC_SCAN, 0x90001}, {EV_KEY, BTN_LEFT, 0}},
        {{EV_KEY, BTN_SIDE, 1}},
        {{EV_KEY, BTN_SIDE, 0}},
        {{EV_REL, REL_Y, 7}},
        {{EV_KEY, BTN_RIGHT, 1}, {EV_REL, REL_X, -1}},
        {{EV_KEY, BTN_RIGHT, 0}},
    };
    for (const EvdevReport& r : reports) mouse.write(r);
    // Nine reports have to come out of the clone, but just three events reach the tap: the left,
    // side and right presses. Motion and releases are not delivered to it, and the side button
    // counts as otherMouseDown.
    s.pumpUntil([&] { return clone.poll().size() >= reports.size() && s.client.seen.size() >= 3; }, 2000);
    check.expect(clone.reports() == reports, "the clone repeats every report unchanged: " + describe(clone.reports()));
    check.expect(s.client.types() ==
                     std::vector<EventType>{EventType::leftMouseDown, EventType::otherMouseDown, EventType::rightMouseDown},
                 "the tap saw the three presses");
}

void wheelCodesTakenOrPassedWhole(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Wheel Mouse", true);
    // `false` makes a mouse without hi-res wheel codes, which reports plain notches alone.
    FakeDevice legacy = FakeDevice::mouse("Rovelin Notch Mouse", false);
    Session s;
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()) && s.grabbed(legacy.node()); }, 2000), "grabbed");
    CloneReader clone(s.cloneOf(mouse.node()));
    CloneReader legacyClone(s.cloneOf(legacy.node()));

    s.client.dropWheels = true;
    // Motion and wheel share one report, so dropping the wheel must not take the motion with it.
    mouse.write({{EV_REL, REL_X, 5}, {EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}});
    mouse.write({{EV_REL, REL_WHEEL, -1}, {EV_REL, REL_WHEEL_HI_RES, -120}});
    mouse.write({{EV_REL, REL_Y, 1}});
    // Both notches must have been judged before `dropWheels` changes. Switched earlier, the second
    // one might be passed and turn up in the clone.
    s.pumpUntil([&] { return clone.poll().size() >= 2 && s.client.count(EventType::scrollWheel) >= 2; }, 2000);
    s.client.dropWheels = false;
    mouse.write({{EV_REL, REL_X, 2}, {EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}});
    legacy.write({{EV_REL, REL_WHEEL, -1}});
    s.pumpUntil([&] { return clone.poll().size() >= 4 && legacyClone.poll().size() >= 1; }, 2000);
    // Leaves time for a surplus report to show up, since the comparisons below are exact.
    s.pump(50);

    // The rest of a report goes on at once; its wheel codes follow on their
    // own once the client has passed them.
    const std::vector<EvdevReport> expected = {
        {{EV_REL, REL_X, 5}},
        {{EV_REL, REL_Y, 1}},
        {{EV_REL, REL_X, 2}},
        {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}},
    };
    check.expect(clone.poll() == expected,
                 "dropped wheel codes vanish, the rest of the report and passed wheels go on: " +
                     describe(clone.reports()));
    check.expect(legacyClone.reports() ==
                     std::vector<EvdevReport>{{{EV_REL, REL_WHEEL_HI_RES, -120}, {EV_REL, REL_WHEEL, -1}}},
                 "a passed notch without hi-res gains its hi-res twin: " + describe(legacyClone.reports()));
    // Two dropped notches, one passed and one from the notch mouse make four: the tap sees a wheel
    // event whatever its verdict.
    check.expectEqual(s.client.count(EventType::scrollWheel), std::size_t{4}, "wheel events seen");
    if (s.client.seen.size() >= 2) {
        const ScrollEvent& first = s.client.seen[0].event;
        const ScrollEvent& second = s.client.seen[1].event;
        check.expect(first.integerValue(EventField::scrollWheelDeltaAxis1) == 1 &&
                         first.doubleValue(EventField::scrollWheelFixedPtDeltaAxis1) == 1.0 &&
                         second.integerValue(EventField::scrollWheelDeltaAxis1) == -1,
                     "lines and fixed-point lines, away from the user positive");
    }
}

void glidePostsExactUnits(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Glide Mouse", true);
    Session s;
    ScrollEventStream stream(streamServices());
    s.client.stream = &stream;
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "grabbed");
    CloneReader clone(s.cloneOf(mouse.node()));

    for (int i = 0; i < 3; ++i) mouse.write(notchAway);
    // The verdicts are given while pumping, so the stream has taken all three notches in before
    // the first frame is drawn from it.
    s.pumpUntil([&] { return s.client.count(EventType::scrollWheel) >= 3; }, 2000);
    const GlideTotals vertical = glide(s, stream);
    s.pump(100);
    const WheelTotals v = wheelTotals(clone.poll());
    check.note("vertical glide: " + std::to_string(vertical.frames) + " frames, " +
               std::to_string(vertical.verticalPixels) + " px, " + std::to_string(v.hiResV) + " hi-res units, " +
               std::to_string(v.notchesV) + " notches, first report " +
               (v.reportsV.empty() ? std::string("none") : std::to_string(v.reportsV.front())));
    // A notch is worth 30 px: 3 x 30 = 90 px, then 4 x 90 = 360 units, then 360 / 120 = 3 whole
    // notches.
    check.expectEqual(vertical.verticalPixels, std::int64_t{90}, "three notches make 90 px");
    check.expectEqual(v.hiResV, 4 * vertical.verticalPixels, "hi-res units are 4 x the pixels");
    check.expectEqual(v.notchesV, v.hiResV / 120, "notches are the whole notches");
    // The service front-loads a start where the libinput here holds small ones.
    const FrontLoadingDecision automatic =
        decideFrontLoading(FrontLoadingSetting::automatic, findInstalledLibinput(libinputLibraryPaths()));
    // The right first report depends on the libinput installed, so each outcome has its own
    // expectation: at least 60 units, half a notch, with front-loading, and 1 to 59 without it.
    if (automatic.on) {
        check.expect(!v.reportsV.empty() && v.reportsV.front() >= 60, "the first report carries at least 60 units");
    } else {
        check.expect(!v.reportsV.empty() && v.reportsV.front() > 0 && v.reportsV.front() < 60,
                     "the first report is the engine's own small step (" + automatic.reason + ")");
    }

    // Starts the clone's count afresh for the second glide. The client's `seen` runs on, which is
    // why the tilt is awaited as the fourth wheel event.
    clone.clear();
    mouse.write(tiltRight);
    s.pumpUntil([&] { return s.client.count(EventType::scrollWheel) >= 4; }, 2000);
    const GlideTotals horizontal = glide(s, stream);
    s.pump(100);
    const WheelTotals h = wheelTotals(clone.poll());
    check.note("horizontal glide: " + std::to_string(horizontal.horizontalPixels) + " px, " +
               std::to_string(h.hiResH) + " hi-res units, " + std::to_string(h.notchesH) + " notches");
    // Our events count horizontal scrolling the opposite way to evdev. The -30 px become 4 x 30 =
    // 120 units, with the sign turned, so the clone reports +120 and one notch to the right.
    check.expectEqual(horizontal.horizontalPixels, std::int64_t{-30}, "a tilt right glides -30 px in our events");
    check.expectEqual(h.hiResH, std::int64_t{120}, "and comes out as +120 units to the right");
    check.expectEqual(h.notchesH, std::int64_t{1}, "and one notch to the right");
}

void heldButtonNeverSticks(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Held Mouse", true);
    // Pressed before the session exists, so the service meets a device whose button is already
    // down.
    mouse.write({{EV_KEY, BTN_LEFT, 1}});
    DeviceObserver desktop(mouse.node()); // what the rest of the session reads
    Session s;
    s.pump(300);
    const auto waiting = s.taken(mouse.node());
    // Whoever read the press from the mouse itself must read the release there as well. A grab at
    // this point would hide the release from them and leave the button down for good.
    check.expect(waiting && waiting->waitingForRelease && !waiting->grabbed, "not grabbed while the button is down");
    // Motion alone must not bring the grab about; the release in the next report is what the
    // service waits for.
    mouse.write({{EV_REL, REL_X, 4}});
    mouse.write({{EV_KEY, BTN_LEFT, 0}});
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "grabbed once it is released");
    const std::vector<EvdevReport> seen = desktop.poll();
    // Searched for rather than compared with the whole list, because the motion written before it
    // is read here too.
    check.expect(std::find(seen.begin(), seen.end(), EvdevReport{{EV_KEY, BTN_LEFT, 0}}) != seen.end(),
                 "the session saw the release: " + describe(seen));
    // Emptied after the grab, so that the last check of this function speaks only of what came
    // later.
    desktop.clear();
    const std::string cloneNode = s.cloneOf(mouse.node());
    CloneReader clone(cloneNode);
    mouse.write({{EV_REL, REL_X, 1}});
    s.pumpUntil([&] { return !clone.poll().empty(); }, 1000);
    check.expect(clone.reports() == std::vector<EvdevReport>{{{EV_REL, REL_X, 1}}}, "then motion goes to the clone");
    // The clone never saw the press, so a button down on it would have no release to come.
    check.expect(keysDown(cloneNode).none(), "the clone holds no button");
    check.expect(desktop.poll().empty(), "and no longer to the session directly");
}

void overflowResyncsAndReleases(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Overflow Mouse", true);
    Session s;
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "grabbed");
    const std::string cloneNode = s.cloneOf(mouse.node());
    mouse.write({{EV_KEY, BTN_LEFT, 1}});
    // The press has to be on the clone before the flood starts; otherwise there would be nothing
    // to let go of afterwards.
    s.pumpUntil([&] { return keysDown(cloneNode).test(BTN_LEFT); }, 1000);
    check.expect(keysDown(cloneNode).test(BTN_LEFT), "the clone holds the button");
    // Nothing is read while 2000 reports pile up: the kernel's buffer overflows.
    for (int i = 0; i < 2000; ++i) mouse.write({{EV_REL, REL_X, 1}});
    // The release lies between two floods of 2000 reports and is lost with them. After SYN_DROPPED
    // the service can learn of it only from the device's current key state, not from the events it
    // reads.
    mouse.write({{EV_KEY, BTN_LEFT, 0}});
    for (int i = 0; i < 2000; ++i) mouse.write({{EV_REL, REL_Y, 1}});
    // Both signs are awaited together: a resync has been counted, and the clone's button is up.
    // The device is looked up before its count is read, as it may not be listed.
    s.pumpUntil([&] { return s.taken(mouse.node()) && s.taken(mouse.node())->resyncs > 0 && keysDown(cloneNode).none(); },
                3000);
    // Lets what is left of the backlog through, so the checks below look at the settled state and
    // not at a passing one.
    s.pump(200);
    const auto d = s.taken(mouse.node());
    check.expect(d && d->resyncs > 0, "SYN_DROPPED was seen (" + std::to_string(d ? d->resyncs : 0) + " times)");
    check.expect(keysDown(cloneNode).none(), "the clone let go of the button lost in the overflow");
    check.expect(d && d->grabbed, "still grabbed");
}

void disabledTapPassesUntouched(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Pause Mouse", true);
    Session s;
    // A trap for wheel events that still take the old way: delivered to this client they would be
    // dropped, and the notch below would be missing from what the session reads.
    s.client.dropWheels = true;
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "grabbed");
    const std::string cloneNode = s.cloneOf(mouse.node());
    CloneReader clone(cloneNode);
    s.tap().setEnabled(false);
    check.expect(!s.tap().isEnabled(), "reports disabled");
    check.expect(s.pumpUntil([&] { return s.released(mouse.node()); }, 1000), "the service lets the mouse go");
    // Opened once the mouse is free, because the kernel gives a grabbed device's events to the
    // grabbing reader alone.
    DeviceObserver desktop(mouse.node());
    const std::vector<EvdevReport> reports = {{{EV_REL, REL_X, 9}}, notchAway, {{EV_KEY, BTN_LEFT, 1}},
                                              {{EV_KEY, BTN_LEFT, 0}}};
    for (const EvdevReport& r : reports) mouse.write(r);
    // A fixed stretch and not a condition: two of the checks below expect nothing to arrive, and
    // nothing cannot be waited for.
    s.pump(200);
    const std::vector<EvdevReport> seen = desktop.poll();
    check.expect(seen == reports, "the session reads everything unchanged: " + describe(seen));
    check.expect(clone.poll().empty(), "nothing reaches the clone");
    check.expect(s.client.seen.empty(), "nothing reaches the client");
    check.expect(!otherGrabFails(mouse.node()), "the mouse is free");
    s.tap().setEnabled(true);
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "enabling grabs again");
    check.expect(otherGrabFails(mouse.node()), "and holds it");
    // The clone outlasts the pause, so a program that has it open goes on reading the same device
    // and need not look for a new one.
    check.expectEqual(s.cloneOf(mouse.node()), cloneNode, "with the same clone");
}

void tapDisabledDuringAPress(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Press Pause Mouse", true);
    Session s;
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "grabbed");
    const std::string cloneNode = s.cloneOf(mouse.node());
    CloneReader clone(cloneNode);
    // Runs inside handleTapEvent, before the verdict on this very press has been returned, so the
    // service is told to let go while the button is down.
    s.client.react = [&](EventType type) {
        if (type == EventType::leftMouseDown) s.tap().setEnabled(false);
    };
    mouse.write({{EV_KEY, BTN_LEFT, 1}});
    s.pumpUntil([&] { return !s.tap().isEnabled() && s.released(mouse.node()); }, 1000);
    s.pump(100);
    check.expect(!s.tap().isEnabled(), "the client disabled the tap on the press");
    check.expect(s.released(mouse.node()), "the service let the mouse go");
    check.expect(keysDown(cloneNode).none(), "the clone holds no button once the grab is gone");
    check.expect(!otherGrabFails(mouse.node()), "the mouse is free");
    // The mouse is never sent a release in this check. The one expected here has to come from the
    // service itself, or the clone would keep the button down with no grab left to bring its
    // release.
    const std::vector<EvdevReport> expected = {{{EV_KEY, BTN_LEFT, 1}}, {{EV_KEY, BTN_LEFT, 0}}};
    // Comparing the whole list also rules out a press that is swallowed and one that is sent
    // twice.
    const std::vector<EvdevReport> seen = clone.poll();
    check.expect(seen == expected, "the press still reaches the clone, as a click: " + describe(seen));
}

void hotplugDuringAGlide(Check& check) {
    // Held by pointer so that it can be destroyed in the middle of the glide, which is how this
    // check unplugs it.
    auto first = std::make_unique<FakeDevice>(FakeDevice::mouse("Rovelin First Mouse", true));
    const std::string firstNode = first->node();
    Session s;
    ScrollEventStream stream(streamServices());
    s.client.stream = &stream;
    check.expect(s.pumpUntil([&] { return s.grabbed(firstNode); }, 2000), "first mouse grabbed");
    const std::string firstClone = s.cloneOf(firstNode);
    // Five notches give a longer glide than one, as it has to be still running at frames 3 and 8,
    // where the mice come and go.
    for (int i = 0; i < 5; ++i) first->write(notchAway);
    s.pumpUntil([&] { return s.client.count(EventType::scrollWheel) >= 5; }, 2000);

    std::unique_ptr<FakeDevice> second;
    std::uint64_t plugged = 0, takenAt = 0;
    // The callback runs once before each frame, so the take-over is noticed to within about a
    // frame, 17 ms, which is fine enough for a limit of one second.
    const GlideTotals totals = glide(s, stream, [&](int frame) {
        if (frame == 3) {
            second = std::make_unique<FakeDevice>(FakeDevice::mouse("Rovelin Second Mouse", true));
            plugged = nowNanoseconds();
        }
        if (second && takenAt == 0 && s.grabbed(second->node())) takenAt = nowNanoseconds();
        if (frame == 8) first.reset(); // unplugged mid-glide
    });
    check.note("glide went on for " + std::to_string(totals.frames) + " frames");
    // The glide may be over before the second mouse has been taken, so the wait goes on here and
    // the time is noted just below.
    check.expect(second && s.pumpUntil([&] { return s.grabbed(second->node()); }, 1000), "the new mouse is taken over");
    if (takenAt == 0 && second && s.grabbed(second->node())) takenAt = nowNanoseconds();
    // The times are unsigned. Without the comparison, a take-over that never happened, with
    // `takenAt` still 0, would wrap to a huge number; as it is, the delay reads 0 and the check
    // fails on `takenAt` itself.
    const std::uint64_t delay = takenAt > plugged ? (takenAt - plugged) / 1'000'000 : 0;
    check.expect(takenAt != 0 && delay < 1000, "within a second (" + std::to_string(delay) + " ms)");
    // The node's name alone proves nothing, since the kernel can give it to another device. The
    // mouse counts as forgotten when the name is unlisted or belongs to a different clone.
    check.expect(!s.taken(firstNode) || s.taken(firstNode)->cloneNode != firstClone, "the removed mouse is forgotten");
    check.expect(!isOurClone(firstClone), "and its clone is gone");

    // A third mouse may get the first one's node name: it is a new device all the same.
    FakeDevice third = FakeDevice::mouse("Rovelin Third Mouse", true);
    check.note("third mouse at " + third.node() + " (first was " + firstNode + ")");
    check.expect(s.pumpUntil([&] { return s.grabbed(third.node()); }, 1000), "a third mouse is taken over");
    CloneReader clone(s.cloneOf(third.node()));
    third.write({{EV_REL, REL_X, 6}});
    s.pumpUntil([&] { return !clone.poll().empty(); }, 1000);
    check.expect(clone.reports() == std::vector<EvdevReport>{{{EV_REL, REL_X, 6}}}, "and works");
}

void modifierKeysFromAKeyboard(Check& check) {
    FakeDevice keyboard = FakeDevice::keyboard("Rovelin Modifier Keyboard");
    FakeDevice mouse = FakeDevice::mouse("Rovelin Modifier Mouse", true);
    Session s;
    s.client.dropWheels = true;
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "grabbed");
    DeviceObserver desktop(keyboard.node());
    InputServiceClient& client = s.service.client();
    // The mouse's grab says nothing about the keyboard, which is opened apart from it, so its
    // count is awaited before any key is pressed.
    s.pumpUntil([&] { return client.status().keyboards >= 1; }, 1000);
    check.expect(client.status().keyboards >= 1,
                 "the service reads " + std::to_string(client.status().keyboards) + " keyboards (ours is " +
                     keyboard.node() + ")");
    for (const std::string& line : s.service.log()) check.note("service: " + line);
    // Collects the flags of the modifier events alone, in order of arrival; the wheel event that
    // lands among them is left out.
    auto flagChanges = [&] {
        std::vector<EventFlags> flags;
        for (const Client::Seen& seen : s.client.seen) {
            if (seen.type == EventType::flagsChanged) flags.push_back(seen.event.flags());
        }
        return flags;
    };
    keyboard.write({{EV_KEY, KEY_LEFTSHIFT, 1}});
    // Keyboard and mouse are separate devices with no order between them. The wheel is turned only
    // after Shift has arrived, or its event might be made without the flag.
    s.pumpUntil([&] { return flagChanges().size() >= 1; }, 1000);
    mouse.write(notchAway);
    s.pumpUntil([&] { return s.client.count(EventType::scrollWheel) >= 1; }, 1000);
    // An ordinary key changes no modifier, so neither its press nor its release may add an event
    // to the six expected.
    keyboard.write({{EV_KEY, KEY_A, 1}});
    keyboard.write({{EV_KEY, KEY_A, 0}});
    keyboard.write({{EV_KEY, KEY_LEFTSHIFT, 0}});
    keyboard.write({{EV_KEY, KEY_RIGHTMETA, 1}});
    keyboard.write({{EV_KEY, KEY_RIGHTCTRL, 1}});
    keyboard.write({{EV_KEY, KEY_RIGHTMETA, 0}});
    keyboard.write({{EV_KEY, KEY_RIGHTCTRL, 0}});
    s.pumpUntil([&] { return flagChanges().size() >= 6; }, 1000);
    // Gives a seventh, unwanted event the time to arrive before the lists are compared.
    s.pump(100);
    // Each entry is the whole set of modifiers after a change, not the key that changed. Right
    // Meta gives command, Right Ctrl on top gives both, Meta's release leaves control, and the
    // last release leaves 0.
    const std::vector<EventFlags> expected = {EventFlag::shift, 0, EventFlag::command,
                                              EventFlag::command | EventFlag::control, EventFlag::control, 0};
    const std::vector<EventFlags> got = flagChanges();
    std::string text;
    for (EventFlags f : got) text += std::to_string(f) + " ";
    check.expect(got == expected, "a flags-changed event for each change: " + text);
    bool wheelHadShift = false;
    for (const Client::Seen& seen : s.client.seen) {
        if (seen.type == EventType::scrollWheel) wheelHadShift = seen.event.flags() == EventFlag::shift;
    }
    check.expect(wheelHadShift, "the wheel event carries Shift");
    // Eight reports were written to the keyboard: six for modifiers and two for the A key. All
    // must reach another reader.
    check.expectEqual(desktop.poll().size(), std::size_t{8}, "the keyboard is not grabbed: the session read all of it");
}

void signalReleasesEverything(Check& check) {
    // Made in the parent and alive through both rounds, so when the mouse turns out to be free,
    // that is not because the device went away.
    FakeDevice mouse = FakeDevice::mouse("Rovelin Signal Mouse", true);
    // The first round calls the release directly in a child that lives on; the second leaves it to
    // the signal handler.
    for (const bool bySignal : {false, true}) {
        int ready[2];
        if (::pipe(ready) != 0) {
            check.expect(false, "pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            if (bySignal) installExitReleaseHandlers();
            // The child never leaves this block: it pauses until a signal ends it. The session's
            // destructor therefore does not run and cannot be what lets the devices go.
            Session s;
            s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 3000);
            std::string line = s.cloneOf(mouse.node()) + "\n";
            if (!bySignal) {
                // Called before the line is written, so once the parent has read the line, the
                // release has already been carried out.
                releaseInputForExit();
                line = "released " + line;
            }
            (void)!::write(ready[1], line.data(), line.size());
            for (;;) ::pause();
        }
        ::close(ready[1]);
        // Also the meeting point of the two processes: the parent does nothing to the child until
        // it has reported its clone or five seconds have gone by.
        const std::string line = readLine(ready[0], 5000);
        ::close(ready[0]);
        // "released " is nine characters long; what follows is the clone's node, as in the other
        // round.
        std::string cloneNode = line.rfind("released ", 0) == 0 ? line.substr(9) : line;
        if (bySignal) {
            // Without this, the later check that the clone is gone would also hold for a clone
            // that never existed.
            check.expect(isOurClone(cloneNode), "the child's clone exists: " + cloneNode);
            ::kill(child, SIGTERM);
            int status = 0;
            ::waitpid(child, &status, 0);
            // The handlers must release the devices and still let the signal take its usual
            // course. A child that caught it and exited by itself would not satisfy WIFSIGNALED,
            // and whoever waits for it would misread how it ended.
            check.expect(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, "SIGTERM still ends the child");
        } else {
            // The child lives on: only the release did this.
            waitUntil([&] { return !isOurClone(cloneNode); }, 1000);
        }
        const std::string how = bySignal ? "after SIGTERM" : "after releaseInputForExit";
        check.expect(!otherGrabFails(mouse.node()), "the mouse is free " + how);
        check.expect(!isOurClone(cloneNode), "the clone is gone " + how);
        // Killed only after the two checks above, so that its death cannot be what freed the
        // mouse. A paused child would not end by itself, and waitpid collects it.
        if (!bySignal) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
}

// libinput itself, reading our clone: the glide's first frame reaches it at
// once. A plain uinput mouse posting the same units without the start rule
// shows what libinput does otherwise.
void libinputSeesTheFirstFrame(Check& check) {
    FakeDevice mouse = FakeDevice::mouse("Rovelin Libinput Mouse", true);
    // Marked like our clones, so that the service leaves it to libinput.
    FakeDevice naive = FakeDevice::mouse("Rovelin Naive Poster", true, 0x1d6b, 0x0102,
                                         std::string(clonePhysPrefix) + "-naive");
    Session s;
    ScrollEventStream stream(streamServices());
    s.client.stream = &stream;
    check.expect(s.pumpUntil([&] { return s.grabbed(mouse.node()); }, 2000), "grabbed");
    check.expect(!s.taken(naive.node()), "the plain device is left alone");
    const std::string cloneNode = s.cloneOf(mouse.node());
    // libinput goes by udev's properties to tell what a device is, so both nodes are marked before
    // a watcher opens them.
    markAsUdevMouse(cloneNode);
    markAsUdevMouse(naive.node());
    LibinputWatcher ours(cloneNode);
    LibinputWatcher plain(naive.node());
    // Nothing is written until both watchers are ready, since a reader does not get the events
    // sent before it opened the device, and the first report is the very one at issue.
    if (!s.pumpUntil([&] { return ours.ready() && plain.ready(); }, 15000)) {
        check.expect(false, "libinput opened both devices: " + ours.output() + " | " + plain.output());
        return;
    }

    CloneReader clone(cloneNode);
    mouse.write(notchAway);
    s.pumpUntil([&] { return s.client.count(EventType::scrollWheel) >= 1; }, 1000);
    glide(s, stream);
    s.pump(100);
    const WheelTotals posted = wheelTotals(clone.poll());

    // The same glide posted plainly: 4 units a pixel, no start rule.
    ScrollSmoother smoother;
    // 30 px is what one notch makes in the glide above, so both devices are given the same
    // distance: 4 x 30 = 120 units.
    smoother.add(30);
    std::vector<std::int32_t> plainUnits;
    while (smoother.remaining() != 0) {
        const std::int32_t px = smoother.step(1.0 / 60, 0.45);
        // A step can come to 0 px. No report is written then, so `plainUnits` has one entry for
        // each report that libinput could answer.
        if (px != 0) {
            naive.write({{EV_REL, REL_WHEEL_HI_RES, 4 * px}});
            plainUnits.push_back(4 * px);
        }
        // Paces the plain reports at roughly 60 Hz, as in glide(), while the service goes on
        // running.
        s.pump(16);
    }
    // Lets the last reports get through libinput before the watchers are asked to finish.
    s.pump(300);

    const std::vector<double> oursSeen = ours.finish();
    const std::vector<double> plainSeen = plain.finish();
    // A generic lambda, because the posted units are integers and libinput's values are doubles;
    // both are printed rounded to whole numbers so that the lines can be compared by eye.
    auto list = [](const auto& values) {
        std::string text;
        for (auto v : values) text += std::to_string(std::lround(static_cast<double>(v))) + " ";
        return text;
    };
    check.note("our clone posted:      " + list(posted.reportsV));
    check.note("libinput gave (v120):  " + list(oursSeen));
    check.note("plain device posted:   " + list(plainUnits));
    check.note("libinput gave (v120):  " + list(plainSeen));
    // The signs are opposite: a first report of 60 units on the clone has to come back from
    // libinput as -60. The lists are tested for being empty before their first entries are read.
    check.expect(!oursSeen.empty() && !posted.reportsV.empty() &&
                     std::lround(-oursSeen.front()) == posted.reportsV.front(),
                 "libinput passes our first report as it is (libinput counts away from the user negative)");
    // Equal counts mean that no report was held back or merged with its neighbour; the total below
    // would not show that by itself.
    check.expectEqual(oursSeen.size(), posted.reportsV.size(), "every report reaches applications as it comes");
    const double seenTotal = std::accumulate(oursSeen.begin(), oursSeen.end(), 0.0);
    check.expectEqual(-std::lround(seenTotal), static_cast<long>(posted.hiResV), "all units arrive");
    // Noted and not asserted, since holding back the plain device's start is libinput's own
    // behaviour and differs between its versions.
    check.note(plainSeen.size() < plainUnits.size()
                   ? "libinput held the plain glide's first reports back (" + std::to_string(plainSeen.size()) +
                         " events for " + std::to_string(plainUnits.size()) + " reports)"
                   : "libinput did not hold the plain glide back");
}

// A real kernel driver: the VM's PS/2 mouse, moved, clicked and scrolled by
// the host through qemu's monitor (QMP input events) when this asks for it.
void takesOverThePs2Mouse(Check& check) {
    Session s;
    ScrollEventStream stream(streamServices());
    s.client.stream = &stream;
    s.pumpUntil([&] {
        for (const TakenDevice& d : s.service.takenDevices()) {
            // This device was not made by the check, so there is no node to ask it for; the name
            // is the one way to find it.
            if (d.name.find("PS/2") != std::string::npos && d.grabbed) return true;
        }
        return false;
    }, 2000);
    std::string cloneNode;
    for (const TakenDevice& d : s.service.takenDevices()) {
        if (d.name.find("PS/2") == std::string::npos) continue;
        check.expect(d.grabbed && !d.cloneNode.empty(), d.name + " at " + d.node + " is grabbed and cloned");
        cloneNode = d.cloneNode;
    }
    // Stops before the host is asked for input that there would be no clone to read from.
    if (cloneNode.empty()) {
        check.expect(false, "the PS/2 mouse is taken over");
        return;
    }
    CloneReader clone(cloneNode);
    // This line is the request on which the host moves, clicks and scrolls the mouse. The clone's
    // reader is opened before it, or the first events could be missed, and the flush sends it off
    // at once.
    std::printf("ROVELIN-QMP ps2\n");
    std::fflush(stdout);
    // Searches everything gathered from the clone so far, not just the newest report, so one event
    // can be asked about again and again.
    auto has = [&](std::uint16_t type, std::uint16_t code, std::int32_t value) {
        for (const EvdevReport& report : clone.poll()) {
            for (const EvdevInput& e : report) {
                if (e.type == type && e.code == code && (value == 0 ? e.value == 0 : e.value == value)) return true;
            }
        }
        return false;
    };
    // The button's release and one wheel event mark the input as arrived. They come through
    // separate paths, clone and tap, so both are awaited, for up to 20 seconds because the host
    // has to notice the request first.
    const bool arrived = s.pumpUntil([&] {
        return has(EV_KEY, BTN_LEFT, 0) && s.client.count(EventType::scrollWheel) >= 1;
    }, 20000);
    check.expect(arrived, "the host's input arrived: " + describe(clone.poll()));
    if (!arrived) return;
    bool moved = false;
    for (const EvdevReport& report : clone.poll()) {
        // Any horizontal movement will do; how far the pointer went is not part of the check.
        for (const EvdevInput& e : report) moved = moved || (e.type == EV_REL && e.code == REL_X && e.value != 0);
    }
    check.expect(moved, "its motion comes out of the clone");
    check.expect(has(EV_KEY, BTN_LEFT, 1) && has(EV_KEY, BTN_LEFT, 0), "and its click");
    check.expectEqual(s.client.count(EventType::leftMouseDown), std::size_t{1}, "the tap saw the click");
    // Points into the client's `seen`, which may move in memory when it grows. It is therefore
    // used up before glide() pumps again and brings in new deliveries.
    const ScrollEvent* wheel = nullptr;
    for (const Client::Seen& seen : s.client.seen) {
        if (seen.type == EventType::scrollWheel) wheel = &seen.event;
    }
    check.expect(wheel && wheel->integerValue(EventField::scrollWheelDeltaAxis1) == 1 &&
                     wheel->doubleValue(EventField::scrollWheelFixedPtDeltaAxis1) == 1.0,
                 "wheel up is one line away from the user");
    const GlideTotals totals = glide(s, stream);
    s.pump(100);
    const WheelTotals units = wheelTotals(clone.poll());
    // The same sum as for a fake mouse: one notch gives 30 px, 4 x 30 = 120 units and 120 / 120 =
    // 1 whole notch.
    check.expectEqual(totals.verticalPixels, std::int64_t{30}, "one notch glides 30 px");
    check.expectEqual(units.hiResV, 4 * totals.verticalPixels, "its glide comes out as 4 units a pixel");
    check.expectEqual(units.notchesV, units.hiResV / 120, "and its whole notches");
}

} // namespace
} // namespace rovelin::vm

// "bench" as the first argument measures latency by the plan in the second. Any other word, or
// none, runs the checks, and the second argument is then their filter.
int main(int argc, char** argv) {
    using namespace rovelin::vm;
    // Each line goes out when it is complete, even into a pipe or a serial console, so the host
    // can act on a request while the check that printed it is still waiting.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "test";
    if (mode == "bench") {
        // "EVENTS@HZ,EVENTS@HZ...": one run of both pass-throughs for each.
        const std::string plan = argc > 2 ? argv[2] : "10000@1000";
        std::size_t at = 0;
        while (at < plan.size()) {
            std::size_t end = plan.find(',', at);
            // The last item has no comma behind it and reaches to the end of the plan; `at` then
            // moves past the end and the loop stops.
            if (end == std::string::npos) end = plan.size();
            const std::string item = plan.substr(at, end - at);
            const std::size_t sign = item.find('@');
            // atoi stops at the first character that is no digit, so "10000@1000" gives 10000
            // events here, and the text after the sign gives the rate. An item without a sign runs
            // at 1000 Hz.
            const int events = std::atoi(item.c_str());
            const int hertz = sign == std::string::npos ? 1000 : std::atoi(item.c_str() + sign + 1);
            // An item that does not start with a number reads as 0 events and is skipped. The rate
            // must be above zero because the benchmark divides by it to space its events.
            if (events > 0 && hertz > 0) runBenchmark(events, hertz);
            at = end + 1;
        }
        // The benchmark judges nothing, so this says that the plan was gone through, not that the
        // figures were good.
        std::printf("ROVELIN-VM-RESULT: PASS bench\n");
        return 0;
    }

    std::vector<std::pair<std::string, void (*)(Check&)>> checks = {
        {"takes over wheel mice only", takesOverWheelMiceOnly},
        {"motion and buttons come out unchanged and in order", forwardsMotionAndButtonsInOrder},
        {"wheel codes are taken or passed whole", wheelCodesTakenOrPassedWhole},
        {"a glide posts 4 units a pixel and its whole notches", glidePostsExactUnits},
        {"a button held at take-over never sticks", heldButtonNeverSticks},
        {"an overflow resyncs and releases what the clone holds", overflowResyncsAndReleases},
        {"a disabled tap lets input pass untouched", disabledTapPassesUntouched},
        {"a tap disabled during a press leaves no button down", tapDisabledDuringAPress},
        {"mice come and go during a glide", hotplugDuringAGlide},
        {"modifier keys from a read-only keyboard", modifierKeysFromAKeyboard},
        {"termination releases grabs and clones", signalReleasesEverything},
        {"libinput sees the glide on its first frame", libinputSeesTheFirstFrame},
        {"the VM's PS/2 mouse, driven by the host", takesOverThePs2Mouse},
        {"glide starts through libinput, frame by frame", glideStartsThroughLibinput},
    };
    // These lists hold the same pairs of name and function as the table above, so the filter is
    // given all of them together.
    for (const auto& check : serviceChecks()) checks.push_back(check);
    for (const auto& check : admissionChecks()) checks.push_back(check);
    for (const auto& check : deviceRoleChecks()) checks.push_back(check);
    for (const auto& check : serviceGlideChecks()) checks.push_back(check);
    const std::string filter = argc > 2 ? argv[2] : "";
    // Measurements that assert nothing: only when a filter names them.
    if (!filter.empty()) {
        for (const auto& probe : touchpadProbes()) checks.push_back(probe);
    }
    // What runChecks returns becomes the exit status of the process.
    return runChecks(checks, filter);
}
