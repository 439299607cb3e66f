#include "SettingsFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rovelin::settingsfile {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false (errno set) when the close reports an error.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// mkdir -p; 0 or errno.
int makeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const std::string parent = folderOf(folder);
    if (parent != folder) {
        if (const int error = makeFolders(parent)) return error;
    }
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return 0;
    return errno;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

WriteResult failure(int error) { return {WriteResult::failed, error}; }

} // namespace

ReadResult readRegularFile(const std::string& path) {
    ReadResult result;
    // A FIFO or a device is not even opened: opening one may block or act.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR: a file stands where a folder on the way should be; a write may find it gone.
        if (errno == ENOENT || errno == ENOTDIR) return result;
        return {ReadResult::failed, {}, errno};
    }
    if (!S_ISREG(st.st_mode)) return {ReadResult::notRegular, {}, 0};

    // It may have been swapped since: never block, and look again on what was opened.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) return result;
        return {ReadResult::failed, {}, errno};
    }
    if (::fstat(fd.get(), &st) != 0) return {ReadResult::failed, {}, errno};
    if (!S_ISREG(st.st_mode)) return {ReadResult::notRegular, {}, 0};
    if (st.st_size > static_cast<off_t>(maximumBytes)) return {ReadResult::tooLarge, {}, 0};

    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {ReadResult::failed, {}, errno};
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        // It grew while being read.
        if (bytes.size() > maximumBytes) return {ReadResult::tooLarge, {}, 0};
    }
    return {ReadResult::read, std::move(bytes), 0};
}

WriteResult replaceFile(const std::string& path, const std::string& bytes) {
    // Through a symbolic link (a dotfile manager's, say) to the file it names.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    if (const int error = makeFolders(folderOf(target))) return failure(error);

    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return failure(errno);
    if (exists && !S_ISREG(st.st_mode)) return {WriteResult::notRegular, 0};
    // A file made read-only (or owned by another user) is not replaced behind
    // its owner's back, although the folder would allow the rename.
    if (exists && ::access(target.c_str(), W_OK) != 0) return failure(errno);

    const std::string temporary = target + ".new-" + std::to_string(::getpid());
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int raw = ::open(temporary.c_str(), flags, 0666);
    if (raw < 0 && errno == EEXIST) {
        // Left by a process that died with our process id.
        ::unlink(temporary.c_str());
        raw = ::open(temporary.c_str(), flags, 0666);
    }
    if (raw < 0) return failure(errno);
    Descriptor fd(raw);

    bool ok = writeAll(fd.get(), bytes);
    if (ok && exists) ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd.get()) == 0;
    if (ok) ok = fd.close();
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(error);
    }
    return {};
}

} // namespace rovelin::settingsfile
