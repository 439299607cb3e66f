#pragma once

// The pieces of LinuxInputBackend that its files share: what it keeps of
// each device, and small helpers for reading nodes. Internal to the backend.

#include "CloneDeclaration.h"
#include "DeviceSeat.h"
#include "EvdevReader.h"
#include "LinuxInputBackend.h"
#include "ModifierKeyboard.h"
#include "MonotonicNanoseconds.h"
#include "RetiredClones.h"
#include "TakenMouseRules.h"
#include "UinputDevice.h"
#include "WatchedDevice.h"

#include <libevdev/libevdev.h>

#include <linux/input.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>

namespace rovelin::backend {

// A key: the shared epoll's tag in the top byte, the
// kind below it, then a device's id.
enum class WatchKind : std::uint64_t { hotplug = 1, pointer = 2, keyboard = 3, watched = 4 };
constexpr int kindShift = SharedEpoll::kindShift;
constexpr std::uint64_t idMask = SharedEpoll::valueMask;
inline std::uint64_t watchKey(WatchKind kind, std::uint64_t id) { return (static_cast<std::uint64_t>(kind) << kindShift) | id; }
inline WatchKind kindOf(std::uint64_t key) { return static_cast<WatchKind>((key >> kindShift) & 0xff); }

inline std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > 64 * 1024) break;
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

inline bool accessible(const std::string& path, int mode) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

// Event nodes of a directory, in numeric order.
inline std::vector<std::string> eventNodes(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (isEventNodeName(entry->d_name)) names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

inline std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace rovelin::backend

namespace rovelin {

} // namespace rovelin
