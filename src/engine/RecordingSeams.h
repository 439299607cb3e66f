#pragma once

// The engine's seams with a recorder between them and the platform. Without a
// listener everything passes straight through. With one, every call into the
// engine (a tap event, a frame tick, a workspace notice) is a dispatch: the
// clock, the pointer and the application in front hold still for its length,
// so the times and places the listener is told are the ones the engine reads.

#include <rovelin/Platform.h>

#include <memory>
#include <optional>
#include <vector>

namespace rovelin::recording {

// Told what crosses the seams while a recording runs; main thread only.
class SeamListener {
public:
    // A dispatch starts at `t`; the listener may end the recording here.
    virtual void beginDispatch(double t) = 0;
    virtual void endDispatch() = 0;
    // Within a dispatch, in the order they happen.
    virtual void noteEvent(EventType type, const ScrollEvent& event, TapVerdict verdict) = 0;
    virtual void noteTick(std::optional<Point> pointer) = 0;
    virtual void notePost(const ScrollEvent& frame) = 0;
    virtual void noteActivation(const std::optional<RunningApplication>& front) = 0;
    virtual void noteInterruption() = 0;
    // Outside any dispatch: the application turned smoothing on (a tap began
    // delivering) or off (it was removed), or ended the glide (a settings save).
    virtual void noteEnabled() = 0;
    virtual void notePaused() = 0;
    virtual void noteGlideCancelled() = 0;

protected:
    ~SeamListener() = default;
};

class RecordingSeams {
public:
    explicit RecordingSeams(EnginePlatform inner);
    ~RecordingSeams();
    RecordingSeams(const RecordingSeams&) = delete;
    RecordingSeams& operator=(const RecordingSeams&) = delete;

    EnginePlatform platform();
    EnginePlatform& inner() { return inner_; }
    void setListener(SeamListener* listener) { listener_ = listener; }
    SeamListener* listener() const { return listener_; }

private:
    class Events;
    class Tap;
    class Workspace;
    class ObserverProxy;
    class Clock;
    class Displays;
    class Callback;
    friend class Events;
    friend class Tap;
    friend class Workspace;
    friend class ObserverProxy;
    friend class Clock;
    friend class Displays;
    friend class Callback;

    // Whether a dispatch would be recorded now.
    bool recording() const { return listener_ && !dispatching_; }
    // Freezes the clock at its present reading and tells the listener.
    double beginDispatch();
    void endDispatch();
    void tick(const std::function<void()>& action);

    EnginePlatform inner_;
    SeamListener* listener_ = nullptr;
    bool dispatching_ = false;
    std::optional<double> frozenTime_;
    std::optional<std::optional<Point>> frozenPointer_;
    std::optional<std::optional<RunningApplication>> frozenFront_;
    std::unique_ptr<Events> events_;
    std::unique_ptr<Workspace> workspace_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Displays> displays_;
};

} // namespace rovelin::recording
