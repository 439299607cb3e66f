#pragma once

// What a seat of the input service asks of its devices: LinuxInputBackend
// in the service, a fake where the seat is tested on the host.

#include "EvdevReport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rovelin {

// One mouse the backend knows, for status and tests.
struct TakenDevice {
    std::uint64_t id = 0; // stays while the device stays; never reused
    std::string node;
    std::string name;
    std::string cloneNode;  // empty while it has no clone
    bool grabbed = false;
    bool waitingForRelease = false; // a button was held at take-over: grabbed once all are up
    bool readable = true;
    bool busy = false;    // another program holds it: no clone until it lets go
    unsigned resyncs = 0; // SYN_DROPPED recoveries since it was found
};

// The input service, the backend's only listener: wheel events are handed to
// it to hold (the rest of their report went on at once) until it passes them
// with passWheel() or drops them; presses, modifier
// changes and touchpad scrolls have passed already and are only told. Plain
// records, in evdev signs. `device` 0: a keyboard. Calls come from dispatchReady().
class HoldingClient {
public:
    // `wheel`: the report's wheel codes, the listener's to keep from now on.
    virtual void wheelHeld(std::uint64_t device, const TapRecord& record, const EvdevReport& wheel) = 0;
    virtual void noticed(std::uint64_t device, const TapRecord& record) = 0;

protected:
    ~HoldingClient() = default;
};

class SeatDevices {
public:
    virtual ~SeatDevices() = default;

    // Who is told of every event from now on; nullptr: nobody (input still
    // passes to the clones).
    virtual void setHoldingClient(HoldingClient* client) = 0;
    // A ready key of the devices' tag in the loop's epoll.
    virtual void dispatchReady(std::uint64_t key) = 0;

    // Starts watching (hot-plug and a scan); nothing is taken until enabled.
    virtual bool attach() = 0;
    // On: every wheel mouse taken over, keyboards read, pointers watched.
    // Off: grabs released, clones kept for a quick return.
    virtual void setEnabled(bool enabled) = 0;
    // Releases every grab and clone and stops watching.
    virtual void detach() = 0;
    virtual bool attached() const = 0;
    virtual bool enabled() const = 0;
    // The seat whose devices are taken from the next scan on.
    virtual void setSeat(std::string seat) = 0;

    // A held wheel passes on to the clone of mouse `device`; false without a clone.
    virtual bool passWheel(std::uint64_t device, const EvdevReport& wheel) = 0;
    // A glide frame in pixels (evdev signs) for the clone of `device`; false without a clone.
    virtual bool postFrame(std::uint64_t device, std::int32_t verticalPixels, std::int32_t horizontalPixels) = 0;
    virtual void glideEnded() = 0;
    virtual void setFrontLoading(bool on) = 0;

    virtual bool hasBusyMice() const = 0;
    virtual void retryBusyMice() = 0;
    // Write access to uinput.
    virtual bool canPostEvents() = 0;
    // Goes up whenever a device is taken, released, opened or closed.
    virtual std::uint64_t changes() const = 0;
    virtual std::vector<TakenDevice> takenDevices() const = 0;
    virtual std::vector<std::string> modifierKeyboards() const = 0;
    virtual std::size_t watchedPointers() const = 0;
};

} // namespace rovelin
