#pragma once

// Records a session at the engine's seams: every input event, frame tick and
// workspace notice the engine receives, on the engine's own clock, and every
// frame it posts, as a rovelin-replay script (docs/replay.md). Replaying the
// file gives the decisions and frames of the session exactly;
// `rovelin-replay --verify FILE` checks that it does. Main thread only.

#include <rovelin/Platform.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rovelin {

class ScrollEngine;

struct RecordingOptions {
    // Bytes of the file, its last line included.
    std::uint64_t maximumBytes = 10 * 1024 * 1024;
    // Seconds on the engine's clock from the start.
    double maximumSeconds = 600;
    // Application ids as they are; otherwise app-1, app-2, ... in the order
    // they first appear, so that switches are kept and names are not.
    bool applicationIds = false;
};

enum class RecordingEnd { stopped, sizeLimit, timeLimit, failed };

struct RecordingOutcome {
    RecordingEnd end = RecordingEnd::stopped;
    std::string path;
    std::uint64_t bytes = 0;
    std::size_t frames = 0;
    // failed: what went wrong; the file is not there.
    std::string problem;
};

namespace recording {
class RecordingSeams;
}
class RecordingFile;

class SessionRecorder {
public:
    // The platform's objects outlive the recorder, and the recorder outlives
    // the engine built on platform().
    explicit SessionRecorder(EnginePlatform platform);
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // The seams to build the engine on: the platform's own, through the
    // recorder. While nothing is recorded every call passes straight through.
    EnginePlatform platform();

    // Starts recording `engine` (built on platform()) into `path`, replacing
    // any recording in progress. The glide in progress ends first, so that
    // the recording starts from rest. What went wrong, or nothing.
    std::optional<std::string> start(ScrollEngine& engine, const std::string& path, RecordingOptions options = {});
    // Ends the recording in progress: its last line, then the file under its
    // name. Nothing when none was running.
    std::optional<RecordingOutcome> stop();
    bool isRecording() const;
    // Told when a recording ends by itself: at a limit, or when a write fails.
    void setEndObserver(std::function<void(const RecordingOutcome&)> observer);

private:
    class Writer;
    std::unique_ptr<recording::RecordingSeams> seams_;
    std::unique_ptr<Writer> writer_;
};

} // namespace rovelin
