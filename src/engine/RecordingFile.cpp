/*
 * Collects text in memory and writes it in chunks to a hidden temporary file, which takes the
 * final name only once it is complete. A recording runs through open(), any number of append()
 * calls, and then commit() or abandon(). The first write error is kept in problem_; from then on
 * append() refuses text and commit() removes the temporary file instead of renaming it.
 */
#include "RecordingFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rovelin {

namespace {
// Written out in pieces of this many bytes: one write per second or so at
// 144 frames a second.
constexpr std::size_t chunkBytes = 64 * 1024;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

std::optional<std::string> RecordingFile::open(const std::string& path) {
    // A recording still open is discarded before the new one starts.
    abandon();
    problem_.clear();
    bytes_ = 0;
    // A path ending in a slash, such as "out/", has an empty base name and is refused here.
    if (path.empty() || baseName(path).empty()) return "no file name";
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return "not a regular file";
    // Hidden, beside the target: the rename stays within one file system.
    std::string temporary = folderOf(path) + "/." + baseName(path) + ".XXXXXX";
    // mkstemp() replaces the six X in place, so the string then holds the real name: "out/run"
    // becomes "out/.run." plus six characters.
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0) return std::strerror(errno);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    path_ = path;
    temporary_ = std::move(temporary);
    fd_ = fd;
    return std::nullopt;
}

bool RecordingFile::append(std::string_view text) {
    if (fd_ < 0 || !problem_.empty()) return false;
    buffer_.append(text);
    bytes_ += text.size();
    // With 65,530 bytes waiting, 10 more make 65,540, past the 65,536 limit, and the whole buffer
    // is written.
    return buffer_.size() < chunkBytes || flush();
}

bool RecordingFile::flush() {
    std::size_t written = 0;
    while (written < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
        // A signal interrupted the call before it wrote anything, so the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            problem_ = n < 0 ? std::strerror(errno) : "nothing could be written";
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
}

std::optional<std::string> RecordingFile::commit() {
    if (fd_ < 0) return "no recording is open";
    bool ok = problem_.empty() && flush();
    // The mode again: mkstemp's 0600 whatever the umask did.
    if (ok && (::fchmod(fd_, 0600) != 0 || ::fsync(fd_) != 0)) problem_ = std::strerror(errno), ok = false;
    // Closing can report a late write error, so it counts as a failure, but an earlier problem is
    // not overwritten.
    if (::close(fd_) != 0 && ok) problem_ = std::strerror(errno), ok = false;
    fd_ = -1;
    // The rename follows the sync, so the final name is not given to data that has yet to reach
    // the disk.
    if (ok && ::rename(temporary_.c_str(), path_.c_str()) != 0) problem_ = std::strerror(errno), ok = false;
    if (!ok) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return problem_;
    }
    temporary_.clear();
    buffer_.clear();
    return std::nullopt;
}

// After commit() there is neither a descriptor nor a temporary name left, so the destructor's call
// does not touch the finished file.
void RecordingFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    buffer_.clear();
}

} // namespace rovelin
