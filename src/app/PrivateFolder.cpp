/*
 * Walks an absolute path from / and returns the first problem as text, or an empty string when
 * every step passes. A queue holds the steps still to take, and an O_PATH descriptor holds the
 * folder reached so far. A link's target is put at the front of the queue, while a real folder is
 * opened, checked and becomes the new position. Names are looked up relative to that descriptor,
 * so renaming a folder already passed does not redirect the walk.
 */
#include "PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

namespace rovelin {

namespace {

// The kernel's own bound on links in one lookup (MAXSYMLINKS).
constexpr int mostLinks = 40;

// Owns one descriptor and closes it on destruction; -1 means none. Move assignment swaps, so the
// old descriptor is closed when the object moved from is destroyed.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string failure(const std::string& path, int error) { return path + ": " + std::strerror(error); }

bool rootOrOwner(uid_t uid, uid_t owner) { return uid == 0 || uid == owner; }

// `path`'s steps, in order; empty ones and "." dropped.
void prependSteps(std::deque<std::string>& steps, const std::string& path) {
    std::deque<std::string> found;
    std::size_t start = 0;
    // "/a//./b/" yields "a" and "b". ".." is kept, since it has to be walked like any other step.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(start, end - start);
        if (!step.empty() && step != ".") found.push_back(std::move(step));
        start = end + 1;
    }
    // Put in front, so a link's target is walked before what followed the link: target "x/y" with
    // "c" left gives x, y, c.
    steps.insert(steps.begin(), found.begin(), found.end());
}

// "/a/b" gives "/a", and both "/a" and "" give "", so ".." at the root stays there.
std::string parentOf(const std::string& shown) {
    const std::size_t slash = shown.rfind('/');
    return slash == std::string::npos ? std::string() : shown.substr(0, slash);
}

} // namespace

std::string privateFolderProblem(const std::string& path, uid_t owner, bool create) {
    if (path.empty() || path.front() != '/') return "\"" + path + "\" is not an absolute path";
    std::deque<std::string> steps;
    prependSteps(steps, path);
    if (steps.empty()) return "/ is not a private folder";

    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return failure("/", errno);
    std::string at; // where `folder` is, as shown; "" for /
    int links = 0;
    while (!steps.empty()) {
        const std::string step = std::move(steps.front());
        steps.pop_front();
        // Links are followed only while other steps remain, so the last step is always the last
        // one of the path asked for, never part of a link's target.
        const bool last = steps.empty();
        const std::string shown = step == ".." ? parentOf(at) : at + "/" + step;
        const std::string named = shown.empty() ? std::string("/") : shown;

        struct stat entry {};
        if (::fstatat(folder.get(), step.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !create) return failure(named, errno);
            // EEXIST means someone else made the entry in between. It is not trusted for that: it
            // is looked up again and passes the same checks as any other.
            if (::mkdirat(folder.get(), step.c_str(), 0700) != 0 && errno != EEXIST) {
                return "cannot make " + named + ": " + std::strerror(errno);
            }
            if (::fstatat(folder.get(), step.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return failure(named, errno);
        }
        if (S_ISLNK(entry.st_mode)) {
            if (last) return named + " is not a folder but a symbolic link";
            if (!rootOrOwner(entry.st_uid, owner)) return named + " is a symbolic link of another user";
            // The 41st link ends the walk, which also stops links that point at each other.
            if (++links > mostLinks) return failure(named, ELOOP);
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(folder.get(), step.c_str(), target.data(), target.size());
            if (length < 0) return failure(named, errno);
            // readlinkat() cuts a long target without an error, so a completely filled buffer is
            // taken as too long.
            if (static_cast<std::size_t>(length) >= target.size()) return failure(named, ENAMETOOLONG);
            target.resize(static_cast<std::size_t>(length));
            prependSteps(steps, target);
            // An absolute target restarts the walk at /, while a relative one goes on from the
            // folder that holds the link, so folder and at stay as they are.
            if (target.front() == '/') {
                folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.get() < 0) return failure("/", errno);
                at.clear();
            }
            continue;
        }

        // Checked on what was opened: a link put there since is not followed.
        Descriptor next(::openat(folder.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            if (errno == ENOTDIR) return named + " is not a folder";
            if (errno == ELOOP) return named + " is not a folder but a symbolic link";
            return failure(named, errno);
        }
        struct stat info {};
        if (::fstat(next.get(), &info) != 0) return failure(named, errno);
        if (!S_ISDIR(info.st_mode)) return named + " is not a folder";
        if (last) {
            // Stricter than for the steps before it: root's ownership is not enough here unless
            // root is the owner asked about.
            if (info.st_uid != owner) return named + " belongs to another user";
            // Mode 0700 passes; 0750 leaves 0050 after the mask and is refused.
            if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
                char mode[8];
                std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
                return named + " is open to other users (mode " + mode + "; chmod 700 makes it private)";
            }
        } else {
            // Mode 0755 passes below and so does 1777, thanks to its sticky bit, but 0775 is
            // refused.
            if (!rootOrOwner(info.st_uid, owner)) return named + " belongs to another user";
            // Others may add entries to a sticky folder, but not move ours.
            if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
                return named + " can be changed by other users";
            }
        }
        // The descriptor that was checked becomes the base for the next step, so the name is not
        // looked up a second time.
        folder = std::move(next);
        at = shown;
    }
    return {};
}

} // namespace rovelin
