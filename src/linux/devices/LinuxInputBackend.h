#pragma once

// The input service's devices on Linux: takes over every mouse with a wheel
// (exclusive grab of its evdev node, everything but the wheel forwarded
// unchanged to a uinput clone of it), holds wheel events for the holding
// client's verdict, tells it of button presses and modifier changes as plain
// records, and posts glide frames as hi-res wheel motion on the clone.
// libevdev and the standard library only: the backend's descriptors join
// the loop's own epoll (SharedEpoll) and the loop hands each of their ready
// keys to dispatchReady().
//
// Single-threaded: every call, and every HoldingClient callback, on the
// loop's thread.

#include "EvdevReport.h"
#include "DeviceRoles.h"
#include "DeviceAccessReport.h"
#include "ModifierKeys.h"
#include "SeatDevices.h"
#include "SharedEpoll.h"
#include "TakenMouse.h"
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

class ModifierKeyboard;
class RetiredClones;
class WatchedDevice;

struct LinuxInputOptions {
    std::string inputDirectory = "/dev/input";
    std::string sysClassInput = "/sys/class/input";
    std::string uinputNode = "/dev/uinput";
    // Read modifier keys from keyboards (read-only, masked to the modifier
    // keys). Off where another source supplies them.
    bool readKeyboards = true;
    // That source is the session's own (the X server's keyboard state, read
    // by the client): the setup report says so.
    bool modifiersFromSession = false;
    // How new and removed devices are noticed: the udev monitor where udevd
    // runs, else inotify on the input directory.
    enum class Hotplug { automatic, udev, inotify, off };
    Hotplug hotplug = Hotplug::automatic;
    // Front-loading of glide starts for libinput (see WheelPoster), until the
    // client says otherwise with its hello: the client decides it for its session.
    bool frontLoading = false;
    // Only devices of this seat (udev ID_SEAT) are taken or read; empty: every
    // seat's. udev keeps each node's record under udevDataDirectory.
    std::string seat;
    std::string udevDataDirectory = "/run/udev/data";
    // Where clones let go of wait before they are removed (outlives the
    // backend); none: removed at once.
    RetiredClones* retiredClones = nullptr;
};

class LinuxInputBackend final : public SeatDevices, private MouseHost {
public:
    // Describes the devices only (describeSetup): with no loop, attach() fails.
    explicit LinuxInputBackend(LinuxInputOptions options = {});
    // Watches its descriptors in `shared` (which outlives it).
    LinuxInputBackend(LinuxInputOptions options, SharedEpoll shared);
    // Releases every grab and destroys every clone.
    ~LinuxInputBackend() override;
    LinuxInputBackend(const LinuxInputBackend&) = delete;
    LinuxInputBackend& operator=(const LinuxInputBackend&) = delete;

    // Handles one ready key of this backend's tag. A key of
    // another tag, or of a descriptor gone since, is ignored; a stale one that
    // names a present descriptor only finds nothing to read. HoldingClient
    // calls come from here.
    void dispatchReady(std::uint64_t key) override;
    // Goes up whenever a device is taken, released, opened or closed: the
    // status is worth a look only then.
    std::uint64_t changes() const override { return changes_; }

    // Write access to uinput and read access to every wheel mouse.
    bool isTrusted();
    // Write access to uinput.
    bool canPostEvents() override;

    // Starts watching: hot-plug and a scan of the devices. False without a
    // loop's epoll. Nothing is taken over until setEnabled(true).
    bool attach() override;
    // On: takes every wheel mouse over (grab and clone), reads keyboards and
    // watches pointers. Off: releases the grabs, keyboards and watched
    // pointers; clones stay for a quick return. Either way, once attached.
    void setEnabled(bool enabled) override;
    // Releases every grab and clone and stops watching; attach() starts again.
    void detach() override;
    bool attached() const override { return attached_; }
    // Taking over now: enabled and attached.
    bool enabled() const override { return attached_ && enabled_; }
    // Posting forgets what it borrowed for the glide that ended.
    void glideEnded() override;

    // The seat whose devices are taken from the next scan on (the service
    // sets it before each take-over); empty: every seat's.
    void setSeat(std::string seat) override { options_.seat = std::move(seat); }
    EventFlags modifierFlags() const;

    // Glide starts raised for libinput, or not (see WheelPoster), from now on.
    void setFrontLoading(bool on) override;

    // Who is told of every event from now on; nullptr: nobody (input still
    // passes to the clones).
    void setHoldingClient(HoldingClient* client) override { holding_ = client; }
    // A held wheel passes: its codes go on to the clone of mouse `device` as
    // they came. False when it has no clone (unplugged since).
    bool passWheel(std::uint64_t device, const EvdevReport& wheel) override;
    // A glide frame of the engine's pixels (evdev signs: horizontal positive
    // to the right) for the clone of mouse `device`, through its poster, on
    // the clock read now, as the report is written. False when it has no clone.
    bool postFrame(std::uint64_t device, std::int32_t verticalPixels, std::int32_t horizontalPixels) override;
    // Mice another program held: taken over where it has let go. Cheap when none.
    void retryBusyMice() override;
    bool hasBusyMice() const override;
    // Touchpads and wheelless pointers watched now (never grabbed).
    std::size_t watchedPointers() const override { return watched_.size(); }

    DeviceAccessReport describeSetup() const;
    std::vector<TakenDevice> takenDevices() const override;
    // The keyboards read for their modifier keys now.
    std::vector<std::string> modifierKeyboards() const override;
    // What went wrong lately with devices (refused, unusable), newest last; for --check.
    const std::vector<std::string>& recentProblems() const { return problems_; }
    // Whether glide starts are front-loaded for libinput now.
    bool frontLoading() const { return frontLoading_; }

private:
    enum class HotplugMethod { none, udev, inotify };

    // Whether the holding client is told anything now.
    bool listening() const override;

    void enableInput();
    void disableInput();
    void forgetEverything();

    // Devices.
    void scanDevices();
    void noticeNode(const std::string& name);
    void forgetNode(const std::string& name);
    std::optional<DeviceCapabilities> readCapabilities(const std::string& name) const;
    std::string nodePath(const std::string& name) const;

    // MouseHost
    bool watchMouse(int fd, std::uint64_t id) override;
    void unplug(std::uint64_t id) override;
    void changed() override { ++changes_; }
    HoldingClient* holding() const override { return holding_; }

    void openWatched(const std::string& path, dev_t device);
    void closeWatched(std::uint64_t id);
    void readWatched(WatchedDevice& watched);

    void openKeyboard(const std::string& path, dev_t device);
    void closeKeyboard(std::uint64_t id);
    void readKeyboard(ModifierKeyboard& keyboard);
    void flagsMaybeChanged(std::uint64_t nanoseconds);
    EventFlags currentFlags() const override;

    // Hot-plug.
    void startHotplug();
    void stopHotplug();
    void readHotplug();

    void noteProblem(const std::string& node, const char* what, int error) override;
    bool watch(int fd, std::uint64_t key);
    void unwatch(int fd) override;
    void handleReady(std::uint64_t key);
    // Frees what callbacks unplugged once the outermost dispatch unwinds.
    struct Dispatching;

    LinuxInputOptions options_;
    bool frontLoading_ = false;
    int epoll_ = -1;
    std::uint64_t tagBits_ = 0; // the shared epoll's tag, in place

    HotplugMethod hotplug_ = HotplugMethod::none;
    int hotplugFd_ = -1;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;

    std::map<std::uint64_t, std::unique_ptr<TakenMouse>> pointers_;
    std::map<std::uint64_t, std::unique_ptr<ModifierKeyboard>> keyboards_;
    std::map<std::uint64_t, std::unique_ptr<WatchedDevice>> watched_;
    HoldingClient* holding_ = nullptr;
    std::uint64_t changes_ = 0;
    // Pointers unplugged during a callback; freed when dispatchReady() unwinds.
    std::vector<std::unique_ptr<TakenMouse>> retired_;
    std::uint64_t nextId_ = 1;
    int dispatching_ = 0;

    bool attached_ = false;
    bool enabled_ = false;

    ModifierTracker modifiers_;
    EventFlags lastFlags_ = 0;
    std::vector<std::string> problems_;
};

} // namespace rovelin
