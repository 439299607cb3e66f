// The backend's wheel mice: taken over, cloned, read, forwarded, let go.

#include "LinuxInputBackendParts.h"

#include "ExitRelease.h"
#include "UdevProperties.h"

#include <cstdlib>

namespace rovelin {

using namespace backend;

void LinuxInputBackend::takeOver(Pointer& pointer) {
    ++changes_;
    if (pointer.fd >= 0 || pointer.failed || pointer.retired) return;
    const int fd = ::open(pointer.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        pointer.unreadable = errno == EACCES || errno == EPERM;
        noteProblem(pointer.node, "mouse not readable", errno);
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_rdev != pointer.device) {
        ::close(fd);
        return;
    }
    if (pointer.busy) {
        // Still held elsewhere? Asked without making a clone, which would
        // come and go with every try.
        if (::ioctl(fd, EVIOCGRAB, 1) != 0) {
            ::close(fd);
            return;
        }
        ::ioctl(fd, EVIOCGRAB, 0);
        pointer.busy = false;
    }
    libevdev* evdev = nullptr;
    if (libevdev_new_from_fd(fd, &evdev) != 0) {
        ::close(fd);
        return;
    }
    // Report times on the same clock as everything else we stamp.
    libevdev_set_clock_id(evdev, CLOCK_MONOTONIC);
    pointer.unreadable = false;
    pointer.fd = fd;
    pointer.evdev = evdev;
    pointer.wheels.verticalHiRes = libevdev_has_event_code(evdev, EV_REL, REL_WHEEL_HI_RES);
    pointer.wheels.horizontalHiRes = libevdev_has_event_code(evdev, EV_REL, REL_HWHEEL_HI_RES);
    if (!pointer.clone && !createClone(pointer)) {
        noteProblem(pointer.node, "no clone could be made; left as it is", errno);
        // Without a clone the mouse stays as it is: never grab what we cannot forward.
        pointer.failed = true;
        libevdev_free(evdev);
        ::close(fd);
        pointer.fd = -1;
        pointer.evdev = nullptr;
        return;
    }
    if (!watch(fd, watchKey(WatchKind::pointer, pointer.id))) {
        releaseReading(pointer);
        return;
    }
    tryGrab(pointer);
}

bool LinuxInputBackend::createClone(Pointer& pointer) {
    std::optional<UinputDevice> clone = UinputDevice::create(options_.uinputNode, cloneSpecOf(pointer.evdev, pointer.node));
    if (!clone) return false;
    registerCloneDevice(clone->fd());
    pointer.cloneNode = clone->node();
    pointer.clone = std::move(clone);
    pointer.cloneHeld.reset();
    return true;
}

HeldKeys LinuxInputBackend::deviceKeys(const Pointer& pointer) const {
    // The kernel's own record: right even after events were lost.
    HeldKeys keys;
    std::array<unsigned char, (KEY_CNT + 7) / 8> state{};
    if (pointer.fd < 0 || ::ioctl(pointer.fd, EVIOCGKEY(state.size()), state.data()) < 0) return keys;
    for (std::size_t code = 0; code < KEY_CNT; ++code) {
        if ((state[code / 8] >> (code % 8)) & 1u) keys.set(code);
    }
    return keys;
}

void LinuxInputBackend::tryGrab(Pointer& pointer) {
    ++changes_;
    if (pointer.fd < 0 || pointer.grabbed) return;
    // A button held now would stick for whoever saw it go down: wait until all are up.
    pointer.held = deviceKeys(pointer);
    if (pointer.held.any()) {
        pointer.waiting = true;
        return;
    }
    if (libevdev_grab(pointer.evdev, LIBEVDEV_GRAB) != 0) {
        // Someone else holds it: leave it to them, with no clone that would
        // never move, until retryBusyMice() finds it free.
        if (!pointer.busy) noteProblem(pointer.node, "grabbed by another program", EBUSY);
        pointer.busy = true;
        releaseReading(pointer);
        destroyClone(pointer);
        return;
    }
    registerGrabbedDevice(pointer.fd);
    pointer.grabbed = true;
    // What was queued before the grab reached everyone already.
    if (!drain(pointer)) return;
    pointer.held = deviceKeys(pointer);
    if (pointer.held.any()) {
        // A press slipped in before the grab took hold: let it go and wait again.
        unregisterGrabbedDevice(pointer.fd);
        libevdev_grab(pointer.evdev, LIBEVDEV_UNGRAB);
        pointer.grabbed = false;
        pointer.waiting = true;
        return;
    }
    pointer.waiting = false;
}

bool LinuxInputBackend::drain(Pointer& pointer) {
    if (!discardQueued(pointer.fd)) {
        unplug(pointer.id);
        return false;
    }
    pointer.framer.clear();
    return true;
}

void LinuxInputBackend::releaseReading(Pointer& pointer) {
    ++changes_;
    if (pointer.fd < 0) return;
    if (pointer.grabbed) {
        const std::uint64_t ungrabbedAt = monotonicNanoseconds();
        unregisterGrabbedDevice(pointer.fd);
        libevdev_grab(pointer.evdev, LIBEVDEV_UNGRAB);
        pointer.grabbed = false;
        // What the mouse queued before the grab ended reached us alone: it goes
        // out on the clone. What came after reached every reader of the mouse.
        forwardQueued(pointer, ungrabbedAt);
        // Whatever the clone holds would stay down: the device's own release now goes elsewhere.
        writeToClone(pointer, reconcileKeys(pointer.cloneHeld, HeldKeys{}));
    }
    unwatch(pointer.fd);
    libevdev_free(pointer.evdev);
    ::close(pointer.fd);
    pointer.evdev = nullptr;
    pointer.fd = -1;
    pointer.waiting = false;
    pointer.framer.clear();
}

void LinuxInputBackend::destroyClone(Pointer& pointer, CloneEnd end) {
    ++changes_;
    if (!pointer.clone) return;
    writeToClone(pointer, reconcileKeys(pointer.cloneHeld, HeldKeys{}));
    if (end == CloneEnd::afterItsReaders && options_.retiredClones) {
        // Its readers read those releases before it goes.
        options_.retiredClones->retire(std::move(*pointer.clone));
    } else {
        unregisterCloneDevice(pointer.clone->fd());
    }
    pointer.clone.reset();
    pointer.cloneNode.clear();
}

void LinuxInputBackend::forwardQueued(Pointer& pointer, std::uint64_t before) {
    pointer.framer.clear();
    readFrames(pointer.fd, pointer.framer, [&](ReportFramer::Frame frame, std::uint64_t nanoseconds) {
        if (nanoseconds >= before) return false;
        // As it came: no one is asked about its wheel any more.
        if (frame == ReportFramer::Frame::report) {
            writeToClone(pointer, forwardedReport(pointer.framer.report(), false, pointer.wheels));
        }
        return true;
    });
}

void LinuxInputBackend::unplug(std::uint64_t id) {
    ++changes_;
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;
    Pointer& pointer = *it->second;
    releaseReading(pointer);
    destroyClone(pointer);
    pointer.retired = true;
    // A callback up the stack may still hold it.
    if (dispatching_ > 0) retired_.push_back(std::move(it->second));
    pointers_.erase(it);
}

void LinuxInputBackend::readPointer(Pointer& pointer) {
    // Straight from the node: libevdev describes the device; the keys it
    // holds are tracked here and asked of the kernel after a loss.
    const int fd = pointer.fd;
    const ReadEnd end = readFrames(fd, pointer.framer, [&](ReportFramer::Frame frame, std::uint64_t nanoseconds) {
        if (frame == ReportFramer::Frame::resync) {
            resync(pointer);
        } else if (pointer.grabbed) {
            noteKeys(pointer.held, pointer.framer.report());
            handleReport(pointer, nanoseconds);
        } else {
            noteKeys(pointer.held, pointer.framer.report());
            // What is left in the block reached everyone already: tryGrab drains it.
            if (mayGrab(pointer.waiting, pointer.held)) {
                tryGrab(pointer);
                return false;
            }
        }
        // A callback may have released (or even retaken) this mouse.
        return pointer.fd == fd && !pointer.retired;
    });
    // ENODEV: unplugged. Any other read error leaves the device as unusable.
    if (end == ReadEnd::failed && pointer.fd == fd && !pointer.retired) unplug(pointer.id);
}

void LinuxInputBackend::resync(Pointer& pointer) {
    ++pointer.resyncs;
    pointer.held = deviceKeys(pointer);
    const LossRecovery recovery = recoverFromLoss(pointer.grabbed, pointer.waiting, pointer.cloneHeld, pointer.held);
    writeToClone(pointer, recovery.toClone);
    if (recovery.tryGrab) tryGrab(pointer);
}

void LinuxInputBackend::handleReport(Pointer& pointer, std::uint64_t nanoseconds) {
    const EvdevReport& pending = pointer.framer.report();
    if (!reportIsTapped(pending)) {
        // Motion, releases and the like: straight on, with no copy.
        writeToClone(pointer, pending);
        return;
    }
    const ReportActions actions = actionsForReport(pending, listening(), currentFlags(), nanoseconds, pointer.wheels);
    writeToClone(pointer, actions.toClone);
    if (actions.observed) pointer.poster.observe(actions.toClone, nanoseconds);
    const std::uint64_t id = pointer.id;
    for (const TapRecord& record : actions.told) {
        if (record.type == EventType::scrollWheel) holding_->wheelHeld(id, record, actions.heldWheel);
        else holding_->noticed(id, record);
        // A callback may release this mouse, or stop listening.
        if (pointer.retired || !holding_) return;
    }
}

bool LinuxInputBackend::passWheel(std::uint64_t device, const EvdevReport& wheel) {
    auto it = pointers_.find(device);
    if (it == pointers_.end() || !it->second->clone) return false;
    Pointer& pointer = *it->second;
    const EvdevReport out = forwardedReport(wheel, false, pointer.wheels);
    writeToClone(pointer, out);
    // Posting must know where libinput's scroll sequence stands.
    pointer.poster.observe(out, monotonicNanoseconds());
    return true;
}

bool LinuxInputBackend::postFrame(std::uint64_t device, std::int32_t verticalPixels, std::int32_t horizontalPixels) {
    auto it = pointers_.find(device);
    if (it == pointers_.end() || !it->second->clone) return false;
    Pointer& pointer = *it->second;
    // The clock of the moment the report goes out: a client that stalled
    // cannot make libinput's sequence look older or younger than it is.
    writeToClone(pointer, pointer.poster.frame(verticalPixels, horizontalPixels, monotonicNanoseconds()));
    return true;
}

void LinuxInputBackend::setFrontLoading(bool on) {
    frontLoading_ = on;
    for (auto& [id, pointer] : pointers_) pointer->poster.setFrontLoading(on);
}

bool LinuxInputBackend::hasBusyMice() const {
    return std::any_of(pointers_.begin(), pointers_.end(), [](const auto& p) { return p.second->busy; });
}

void LinuxInputBackend::retryBusyMice() {
    if (!enabled_ || !attached_) return;
    std::vector<std::uint64_t> ids;
    for (const auto& [id, pointer] : pointers_) {
        if (pointer->busy && pointer->fd < 0) ids.push_back(id);
    }
    for (std::uint64_t id : ids) {
        if (auto it = pointers_.find(id); it != pointers_.end()) takeOver(*it->second);
    }
}


void LinuxInputBackend::writeToClone(Pointer& pointer, const EvdevReport& events) {
    if (!pointer.clone || events.empty()) return;
    // One write for the whole report: readers see it at once.
    if (pointer.clone->write(events)) noteKeys(pointer.cloneHeld, events);
}

void LinuxInputBackend::glideEnded() {
    for (auto& [id, pointer] : pointers_) pointer->poster.cancel();
}

} // namespace rovelin
