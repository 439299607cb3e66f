#pragma once

// The real input platform on Linux: takes over every mouse with a wheel
// (exclusive grab of its evdev node, everything but the wheel forwarded
// unchanged to a uinput clone of it), hands wheel events, button presses and
// modifier changes to the tap's client, and posts glide frames as hi-res
// wheel motion on the clone. libevdev and the standard library only: the
// application watches `fd()` in its own loop and calls `dispatch()`.
//
// Single-threaded: every call, and every tap callback, on the thread that
// calls dispatch().

#include "EvdevReport.h"
#include "InputDevices.h"
#include "InputSetup.h"
#include "LibinputStartRule.h"
#include "ModifierKeys.h"
#include "WheelPoster.h"

#include <rovelin/Platform.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct libevdev;
struct udev;
struct udev_monitor;

namespace rovelin {

struct LinuxInputOptions {
    std::string inputDirectory = "/dev/input";
    std::string sysClassInput = "/sys/class/input";
    std::string uinputNode = "/dev/uinput";
    // Read modifier keys from keyboards (read-only, masked to the modifier
    // keys). Off where another source supplies them (setModifierFlags).
    bool readKeyboards = true;
    // Where the pointer is, if the session can tell; events carry it.
    std::function<std::optional<Point>()> pointerLocation;
    // Modifier flags read afresh with each wheel event and button press
    // (the X server's keyboard state); unset: the last flags known.
    std::function<EventFlags()> readModifierFlags;
    // How new and removed devices are noticed: the udev monitor where udevd
    // runs, else inotify on the input directory.
    enum class Hotplug { automatic, udev, inotify, off };
    Hotplug hotplug = Hotplug::automatic;
    // Front-loading of glide starts for libinput (see WheelPoster); unset:
    // decided for the session (ROVELIN_FRONT_LOADING, the libinput installed).
    std::optional<bool> frontLoading;
    // Only devices of this seat (udev ID_SEAT) are taken or read; empty: every
    // seat's. udev keeps each node's record under udevDataDirectory.
    std::string seat;
    std::string udevDataDirectory = "/run/udev/data";
};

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

// The input service's side of the tap: wheel events are held (the rest of
// their report went on at once) until resolveWheel(); presses, modifier
// changes and touchpad scrolls have passed already and are only told. Plain
// records, in evdev signs. `device` 0: a keyboard. Calls come from dispatch().
class HoldingClient {
public:
    virtual void wheelHeld(std::uint64_t ticket, std::uint64_t device, const TapRecord& record) = 0;
    virtual void noticed(std::uint64_t device, const TapRecord& record) = 0;

protected:
    ~HoldingClient() = default;
};

class LinuxInputBackend final : public EventServices {
public:
    explicit LinuxInputBackend(LinuxInputOptions options = {});
    // Releases every grab and destroys every clone.
    ~LinuxInputBackend() override;
    LinuxInputBackend(const LinuxInputBackend&) = delete;
    LinuxInputBackend& operator=(const LinuxInputBackend&) = delete;

    // One descriptor (epoll) that becomes readable when dispatch() has work;
    // -1 when it could not be made (then no tap can be created).
    int fd() const { return epoll_; }
    // Handles whatever is ready, without blocking. Tap callbacks run in here.
    void dispatch();
    // For a loop built around the backend (the input service), one epoll for
    // everything: other descriptors are watched under keys below 2^56, and
    // dispatch(milliseconds, other) waits up to `milliseconds` (-1: no limit)
    // and hands their keys to `other`. Returns how many were ready.
    bool watchOther(int fd, std::uint64_t key);
    void unwatchOther(int fd);
    int dispatch(int milliseconds, const std::function<void(std::uint64_t)>& other);
    // Goes up whenever a device is taken, released, opened or closed: the
    // status is worth a look only then.
    std::uint64_t changes() const { return changes_; }

    // Write access to uinput and read access to every wheel mouse.
    bool isTrusted() override;
    // Write access to uinput.
    bool canPostEvents() override;
    // One tap at a time; nothing while one lives or without an epoll descriptor.
    std::unique_ptr<EventTap> createTap(std::uint64_t eventMask, TapClient* client) override;
    // Posts a frame on the clone of the mouse whose wheel started the glide.
    void post(const ScrollEvent& event) override;
    // Posting forgets what it borrowed for the glide that ended.
    void glideEnded() override;
    std::optional<Point> pointerLocation() override;

    // Modifier flags from another source (the X server's keyboard state):
    // from the first call on they replace the keyboards' for every event, and
    // a change reaches the tap's client as a flags-changed event.
    void setModifierFlags(EventFlags flags);
    // The seat whose devices are taken from the next scan on (the service
    // sets it before each take-over); empty: every seat's.
    void setSeat(std::string seat) { options_.seat = std::move(seat); }
    EventFlags modifierFlags() const;

    // Glide starts raised for libinput, or not (see WheelPoster), from now on.
    void setFrontLoading(bool on);

    // From now on wheel events are held and told to `client` instead of
    // asked of the tap's client (which then only gates delivery, and may be
    // nullptr). nullptr: back to asking. Held wheels of a released mouse pass.
    void setHoldingClient(HoldingClient* client) { holding_ = client; }
    // The verdict on a held wheel event: passed on to the clone, or dropped.
    // False when nothing is held under `ticket` (answered, passed, or its mouse gone).
    bool resolveWheel(std::uint64_t ticket, TapVerdict verdict);
    // A glide frame of the engine's pixels (evdev signs: horizontal positive
    // to the right) for the clone of mouse `device`, through its poster, on
    // the clock read now, as the report is written. False when it has no clone.
    bool postFrame(std::uint64_t device, std::int32_t verticalPixels, std::int32_t horizontalPixels);
    // Mice another program held: taken over where it has let go. Cheap when none.
    void retryBusyMice();
    bool hasBusyMice() const;
    // Touchpads and wheelless pointers watched now (never grabbed).
    std::size_t watchedPointers() const { return watched_.size(); }

    InputSetup describeSetup() const;
    std::vector<TakenDevice> takenDevices() const;
    // The keyboards read for their modifier keys now.
    std::vector<std::string> modifierKeyboards() const;
    // What went wrong lately with devices (refused, unusable), newest last; for --check.
    const std::vector<std::string>& recentProblems() const { return problems_; }
    // Whether glide starts are front-loaded for libinput here, and why; for --check.
    const FrontLoadingDecision& frontLoading() const { return frontLoading_; }

private:
    class Tap;
    struct Pointer;
    struct Keyboard;
    struct Watched;
    enum class HotplugMethod { none, udev, inotify };

    // Tap operations.
    bool attachTap(const Tap* tap);
    void setTapEnabled(const Tap* tap, bool enabled);
    bool tapEnabled(const Tap* tap) const;
    void invalidateTap(const Tap* tap);
    bool deliverable(EventType type) const;

    void enableInput();
    void disableInput();
    void forgetEverything();

    // Devices.
    void scanDevices();
    void noticeNode(const std::string& name);
    void forgetNode(const std::string& name);
    std::optional<DeviceCapabilities> readCapabilities(const std::string& name) const;
    std::string nodePath(const std::string& name) const;

    void takeOver(Pointer& pointer);
    bool createClone(Pointer& pointer);
    void tryGrab(Pointer& pointer);
    bool drain(Pointer& pointer);
    HeldKeys deviceKeys(const Pointer& pointer) const;
    void releaseReading(Pointer& pointer);
    void destroyClone(Pointer& pointer);
    void unplug(std::uint64_t id);
    void readPointer(Pointer& pointer);
    void resync(Pointer& pointer);
    void handleReport(Pointer& pointer, std::uint64_t nanoseconds);
    void holdReport(Pointer& pointer, const EvdevReport& report, std::uint64_t nanoseconds);
    void writeToClone(Pointer& pointer, const EvdevReport& events);

    void heldWheelsPass(Pointer& pointer);
    void openWatched(const std::string& path, dev_t device);
    void closeWatched(std::uint64_t id);
    void readWatched(Watched& watched);

    void openKeyboard(const std::string& path, dev_t device);
    void closeKeyboard(std::uint64_t id);
    void readKeyboard(Keyboard& keyboard);
    void flagsMaybeChanged(std::uint64_t nanoseconds);
    EventFlags currentFlags() const;

    // Hot-plug.
    void startHotplug();
    void stopHotplug();
    void readHotplug();

    void noteProblem(const std::string& node, const char* what, int error);
    bool watch(int fd, std::uint64_t key);
    void unwatch(int fd);
    Point eventLocation();

    LinuxInputOptions options_;
    FrontLoadingDecision frontLoading_;
    int epoll_ = -1;

    HotplugMethod hotplug_ = HotplugMethod::none;
    int hotplugFd_ = -1;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;

    std::map<std::uint64_t, std::unique_ptr<Pointer>> pointers_;
    std::map<std::uint64_t, std::unique_ptr<Keyboard>> keyboards_;
    std::map<std::uint64_t, std::unique_ptr<Watched>> watched_;
    HoldingClient* holding_ = nullptr;
    std::uint64_t nextTicket_ = 1;
    std::uint64_t changes_ = 0;
    // Pointers unplugged during a callback; freed when dispatch() unwinds.
    std::vector<std::unique_ptr<Pointer>> retired_;
    std::uint64_t nextId_ = 1;
    int dispatching_ = 0;

    Tap* tap_ = nullptr;
    TapClient* client_ = nullptr;
    std::uint64_t mask_ = 0;
    bool attached_ = false;
    bool enabled_ = false;

    ModifierTracker modifiers_;
    std::optional<EventFlags> externalFlags_;
    EventFlags lastFlags_ = 0;
    // The mouse whose wheel the tap's client took last.
    std::uint64_t glideDevice_ = 0;
    std::vector<std::string> problems_;
};

} // namespace rovelin
