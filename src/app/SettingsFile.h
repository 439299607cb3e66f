#pragma once

// The settings file on disk, without Qt: read only when it is a regular file
// (never blocking on a FIFO or a device), and replaced atomically, never in
// place. Errors are errno values.

#include <cstddef>
#include <string>

namespace rovelin::settingsfile {

// Larger files are no settings file of ours; they are left alone.
inline constexpr std::size_t maximumBytes = 1 << 20;

struct ReadResult {
    enum Kind {
        missing,    // nothing at the path
        read,       // `bytes` holds the whole file
        notRegular, // a FIFO, device, socket or folder: not opened for reading
        tooLarge,   // more than maximumBytes
        failed,     // `error` says why (EACCES, EIO, ...)
    } kind = missing;
    std::string bytes;
    int error = 0;
};

// Looks first, opens with O_NONBLOCK, and checks again on the open file.
ReadResult readRegularFile(const std::string& path);

struct WriteResult {
    enum Kind {
        written,
        notRegular, // something other than a regular file is in the way: left as it is
        failed,     // `error` says why
    } kind = written;
    int error = 0;
};

// Replaces the file at `path` (through a symbolic link, its target) by
// `bytes`: a new file beside it, synced and renamed over it, so that a reader
// sees the old file or the new one whole. Creates missing folders. A file that
// is there but not writable stays as it is (EACCES). A new file gets the mode
// 0666 less the umask; a replaced one keeps its mode.
WriteResult replaceFile(const std::string& path, const std::string& bytes);

} // namespace rovelin::settingsfile
