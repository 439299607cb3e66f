#include "TakenMouse.h"

#include "CloneDeclaration.h"
#include "ExitRelease.h"
#include "MonotonicNanoseconds.h"
#include "RetiredClones.h"
#include "TakenMouseRules.h"

#include <libevdev/libevdev.h>

#include <linux/input.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace rovelin {

TakenMouse::TakenMouse(MouseHost& host, CloneSetup clones, std::uint64_t id, std::string node, std::string name,
                       dev_t device, bool frontLoading)
    : host_(host), clones_(std::move(clones)), id_(id), node_(std::move(node)), name_(std::move(name)), device_(device) {
    poster_.setFrontLoading(frontLoading);
}

TakenMouse::~TakenMouse() {
    // The backend lets go first; this only frees what is left.
    if (evdev_) libevdev_free(evdev_);
    if (fd_ >= 0) ::close(fd_);
}

TakenDevice TakenMouse::status() const {
    TakenDevice device;
    device.id = id_;
    device.busy = busy_;
    device.node = node_;
    device.name = name_;
    device.cloneNode = cloneNode_;
    device.grabbed = grabbed_;
    device.waitingForRelease = waiting_;
    device.readable = !unreadable_;
    device.resyncs = resyncs_;
    return device;
}

bool TakenMouse::passWheel(const EvdevReport& wheel) {
    if (!clone_) return false;
    const EvdevReport out = forwardedReport(wheel, false, wheels_);
    writeToClone(out);
    // Posting must know where libinput's scroll sequence stands.
    poster_.observe(out, monotonicNanoseconds());
    return true;
}

bool TakenMouse::postFrame(std::int32_t verticalPixels, std::int32_t horizontalPixels) {
    if (!clone_) return false;
    // The clock of the moment the report goes out: a client that stalled
    // cannot make libinput's sequence look older or younger than it is.
    writeToClone(poster_.frame(verticalPixels, horizontalPixels, monotonicNanoseconds()));
    return true;
}

void TakenMouse::takeOver() {
    host_.changed();
    if (fd_ >= 0 || failed_ || retired_) return;
    const int fd = ::open(node_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        unreadable_ = errno == EACCES || errno == EPERM;
        host_.noteProblem(node_, "mouse not readable", errno);
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_rdev != device_) {
        ::close(fd);
        return;
    }
    if (busy_) {
        // Still held elsewhere? Asked without making a clone, which would
        // come and go with every try.
        if (::ioctl(fd, EVIOCGRAB, 1) != 0) {
            ::close(fd);
            return;
        }
        ::ioctl(fd, EVIOCGRAB, 0);
        busy_ = false;
    }
    libevdev* evdev = nullptr;
    if (libevdev_new_from_fd(fd, &evdev) != 0) {
        ::close(fd);
        return;
    }
    // Report times on the same clock as everything else we stamp.
    libevdev_set_clock_id(evdev, CLOCK_MONOTONIC);
    unreadable_ = false;
    fd_ = fd;
    evdev_ = evdev;
    wheels_.verticalHiRes = libevdev_has_event_code(evdev, EV_REL, REL_WHEEL_HI_RES);
    wheels_.horizontalHiRes = libevdev_has_event_code(evdev, EV_REL, REL_HWHEEL_HI_RES);
    if (!clone_ && !createClone()) {
        host_.noteProblem(node_, "no clone could be made; left as it is", errno);
        // Without a clone the mouse stays as it is: never grab what we cannot forward.
        failed_ = true;
        libevdev_free(evdev);
        ::close(fd);
        fd_ = -1;
        evdev_ = nullptr;
        return;
    }
    if (!host_.watchMouse(fd, id_)) {
        releaseReading();
        return;
    }
    tryGrab();
}

bool TakenMouse::createClone() {
    std::optional<UinputDevice> clone = UinputDevice::create(clones_.uinputNode, cloneSpecOf(evdev_, node_));
    if (!clone) return false;
    registerCloneDevice(clone->fd());
    cloneNode_ = clone->node();
    clone_ = std::move(clone);
    cloneHeld_.reset();
    return true;
}

HeldKeys TakenMouse::deviceKeys() const {
    // The kernel's own record: right even after events were lost.
    HeldKeys keys;
    std::array<unsigned char, (KEY_CNT + 7) / 8> state{};
    if (fd_ < 0 || ::ioctl(fd_, EVIOCGKEY(state.size()), state.data()) < 0) return keys;
    for (std::size_t code = 0; code < KEY_CNT; ++code) {
        if ((state[code / 8] >> (code % 8)) & 1u) keys.set(code);
    }
    return keys;
}

void TakenMouse::tryGrab() {
    host_.changed();
    if (fd_ < 0 || grabbed_) return;
    // A button held now would stick for whoever saw it go down: wait until all are up.
    held_ = deviceKeys();
    if (held_.any()) {
        waiting_ = true;
        return;
    }
    if (libevdev_grab(evdev_, LIBEVDEV_GRAB) != 0) {
        // Someone else holds it: leave it to them, with no clone that would
        // never move, until retryBusyMice() finds it free.
        if (!busy_) host_.noteProblem(node_, "grabbed by another program", EBUSY);
        busy_ = true;
        releaseReading();
        removeClone(CloneEnd::atOnce);
        return;
    }
    registerGrabbedDevice(fd_);
    grabbed_ = true;
    // What was queued before the grab reached everyone already.
    if (!drain()) return;
    held_ = deviceKeys();
    if (held_.any()) {
        // A press slipped in before the grab took hold: let it go and wait again.
        unregisterGrabbedDevice(fd_);
        libevdev_grab(evdev_, LIBEVDEV_UNGRAB);
        grabbed_ = false;
        waiting_ = true;
        return;
    }
    waiting_ = false;
}

bool TakenMouse::drain() {
    if (!discardQueued(fd_)) {
        host_.unplug(id_);
        return false;
    }
    framer_.clear();
    return true;
}

void TakenMouse::releaseReading() {
    host_.changed();
    if (fd_ < 0) return;
    if (grabbed_) {
        const std::uint64_t ungrabbedAt = monotonicNanoseconds();
        unregisterGrabbedDevice(fd_);
        libevdev_grab(evdev_, LIBEVDEV_UNGRAB);
        grabbed_ = false;
        // What the mouse queued before the grab ended reached us alone: it goes
        // out on the clone. What came after reached every reader of the mouse.
        forwardQueued(ungrabbedAt);
        // Whatever the clone holds would stay down: the device's own release now goes elsewhere.
        writeToClone(reconcileKeys(cloneHeld_, HeldKeys{}));
    }
    host_.unwatch(fd_);
    libevdev_free(evdev_);
    ::close(fd_);
    evdev_ = nullptr;
    fd_ = -1;
    waiting_ = false;
    framer_.clear();
}

void TakenMouse::removeClone(CloneEnd end) {
    host_.changed();
    if (!clone_) return;
    writeToClone(reconcileKeys(cloneHeld_, HeldKeys{}));
    if (end == CloneEnd::afterItsReaders && clones_.retired) {
        // Its readers read those releases before it goes.
        clones_.retired->retire(std::move(*clone_));
    } else {
        unregisterCloneDevice(clone_->fd());
    }
    clone_.reset();
    cloneNode_.clear();
}

void TakenMouse::forwardQueued(std::uint64_t before) {
    framer_.clear();
    readFrames(fd_, framer_, [&](ReportFramer::Frame frame, std::uint64_t nanoseconds) {
        if (nanoseconds >= before) return false;
        // As it came: no one is asked about its wheel any more.
        if (frame == ReportFramer::Frame::report) {
            writeToClone(forwardedReport(framer_.report(), false, wheels_));
        }
        return true;
    });
}

void TakenMouse::read() {
    // Straight from the node: libevdev describes the device; the keys it
    // holds are tracked here and asked of the kernel after a loss.
    const int fd = fd_;
    const ReadEnd end = readFrames(fd, framer_, [&](ReportFramer::Frame frame, std::uint64_t nanoseconds) {
        if (frame == ReportFramer::Frame::resync) {
            resync();
        } else if (grabbed_) {
            noteKeys(held_, framer_.report());
            handleReport(nanoseconds);
        } else {
            noteKeys(held_, framer_.report());
            // What is left in the block reached everyone already: tryGrab drains it.
            if (mayGrab(waiting_, held_)) {
                tryGrab();
                return false;
            }
        }
        // A callback may have released (or even retaken) this mouse.
        return fd_ == fd && !retired_;
    });
    // ENODEV: unplugged. Any other read error leaves the device as unusable.
    if (end == ReadEnd::failed && fd_ == fd && !retired_) host_.unplug(id_);
}

void TakenMouse::resync() {
    ++resyncs_;
    held_ = deviceKeys();
    const LossRecovery recovery = recoverFromLoss(grabbed_, waiting_, cloneHeld_, held_);
    writeToClone(recovery.toClone);
    if (recovery.tryGrab) tryGrab();
}

void TakenMouse::handleReport(std::uint64_t nanoseconds) {
    const EvdevReport& pending = framer_.report();
    if (!reportIsTapped(pending)) {
        // Motion, releases and the like: straight on, with no copy.
        writeToClone(pending);
        return;
    }
    const ReportActions actions = actionsForReport(pending, host_.listening(), host_.currentFlags(), nanoseconds, wheels_);
    writeToClone(actions.toClone);
    if (actions.observed) poster_.observe(actions.toClone, nanoseconds);
    const std::uint64_t id = id_;
    for (const TapRecord& record : actions.told) {
        if (record.type == EventType::scrollWheel) host_.holding()->wheelHeld(id, record, actions.heldWheel);
        else host_.holding()->noticed(id, record);
        // A callback may release this mouse, or stop listening.
        if (retired_ || !host_.holding()) return;
    }
}

void TakenMouse::writeToClone(const EvdevReport& events) {
    if (!clone_ || events.empty()) return;
    // One write for the whole report: readers see it at once.
    if (clone_->write(events)) noteKeys(cloneHeld_, events);
}

} // namespace rovelin
