#pragma once

// The file a session recording goes to: written beside its final name as a
// temporary file that only the user may read, and renamed over that name
// when the recording ends, so that a reader never sees half a session.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rovelin {

class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile() { abandon(); }
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Creates the temporary file (mode 0600) in the folder of `path`. What
    // went wrong, or nothing.
    std::optional<std::string> open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // Buffered; false once a write has failed (errno's text in problem()).
    bool append(std::string_view text);
    // Writes what is buffered, syncs and renames the file to its name.
    std::optional<std::string> commit();
    // Removes the temporary file; nothing is left behind.
    void abandon();
    // Bytes appended so far, buffered ones included.
    std::uint64_t bytes() const { return bytes_; }
    const std::string& problem() const { return problem_; }

private:
    bool flush();

    std::string path_;
    std::string temporary_;
    std::string buffer_;
    std::string problem_;
    std::uint64_t bytes_ = 0;
    int fd_ = -1;
};

} // namespace rovelin
