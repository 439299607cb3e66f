// The backend's hot-plug: the udev monitor where udevd runs, else inotify on the input directory.

#include "LinuxInputBackendParts.h"

#ifdef ROVELIN_WITH_LIBUDEV
#include <libudev.h>
#endif

namespace rovelin {

using namespace backend;

// --- Hot-plug -------------------------------------------------------------------------

void LinuxInputBackend::startHotplug() {
    // One method runs at a time. hotplug_ is set only once a method works, so a start that failed
    // can be tried again.
    if (hotplug_ != HotplugMethod::none || options_.hotplug == LinuxInputOptions::Hotplug::off) return;
#ifdef ROVELIN_WITH_LIBUDEV
    // Asking for udev skips the test for udevd's control socket, but a monitor that cannot be set
    // up still falls through to inotify below.
    const bool wantUdev = options_.hotplug == LinuxInputOptions::Hotplug::udev ||
                          (options_.hotplug == LinuxInputOptions::Hotplug::automatic &&
                           ::access("/run/udev/control", F_OK) == 0);
    if (wantUdev) {
        udev_ = udev_new();
        // The "udev" group delivers events after udevd has run its rules, so a node's permissions
        // are already set when it is noticed.
        monitor_ = udev_ ? udev_monitor_new_from_netlink(udev_, "udev") : nullptr;
        if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) >= 0 &&
            udev_monitor_enable_receiving(monitor_) >= 0) {
            hotplugFd_ = udev_monitor_get_fd(monitor_);
            if (hotplugFd_ >= 0 && watch(hotplugFd_, watchKey(WatchKind::hotplug, 0))) {
                hotplug_ = HotplugMethod::udev;
                return;
            }
        }
        // The monitor goes before its context, and the members are cleared so that stopHotplug()
        // does not release them a second time.
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
        monitor_ = nullptr;
        udev_ = nullptr;
        hotplugFd_ = -1;
    }
#endif
    // Without udevd (or its monitor), the nodes themselves tell: devtmpfs
    // creates and removes them, udevd changes their permissions.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    if (::inotify_add_watch(fd, options_.inputDirectory.c_str(),
                            IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM) < 0 ||
        !watch(fd, watchKey(WatchKind::hotplug, 0))) {
        ::close(fd);
        return;
    }
    hotplugFd_ = fd;
    hotplug_ = HotplugMethod::inotify;
}

void LinuxInputBackend::stopHotplug() {
    if (hotplugFd_ >= 0) unwatch(hotplugFd_);
#ifdef ROVELIN_WITH_LIBUDEV
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
    monitor_ = nullptr;
    udev_ = nullptr;
#endif
    // Only the inotify descriptor is closed here: udev's belongs to the monitor and went with it
    // above.
    if (hotplug_ == HotplugMethod::inotify && hotplugFd_ >= 0) ::close(hotplugFd_);
    hotplugFd_ = -1;
    hotplug_ = HotplugMethod::none;
}

void LinuxInputBackend::readHotplug() {
#ifdef ROVELIN_WITH_LIBUDEV
    if (hotplug_ == HotplugMethod::udev) {
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            if (action && node) {
                const std::string path = node;
                const std::string name = baseName(path);
                // With inputDirectory /dev/input, the node /dev/input/event5 gives event5 and the
                // path matches; with another directory it differs and the event is dropped.
                if (path == nodePath(name) && isEventNodeName(name)) {
                    // Any action but remove counts as a sighting, so a change of permissions gives
                    // a refused mouse another try.
                    if (std::strcmp(action, "remove") == 0) forgetNode(name);
                    else noticeNode(name);
                }
            }
            udev_device_unref(device);
            if (hotplug_ != HotplugMethod::udev) return; // a callback detached the backend
        }
        return;
    }
#endif
    if (hotplug_ != HotplugMethod::inotify) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(hotplugFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Names are padded: event5 takes 16 bytes after the 16 of the header, so the next
            // record starts 32 bytes on.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The kernel's queue overflowed and events were lost, so the directory is listed
            // afresh.
            if (event->mask & IN_Q_OVERFLOW) {
                scanDevices();
                continue;
            }
            // An event on the directory itself carries no name.
            if (event->len == 0) continue;
            const std::string name = event->name;
            // forgetNode() looks at the node again, so a late delete spares a new device that
            // already has the name.
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) forgetNode(name);
            else noticeNode(name);
        }
        // Noticing a node may have led to a detach, which leaves no descriptor to read.
        if (hotplug_ != HotplugMethod::inotify) return;
    }
}

} // namespace rovelin
