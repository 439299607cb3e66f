#pragma once

// The seams between the engine and the platform. The Linux implementation
// (evdev, uinput, Qt) and the simulated one (virtual time) both stand behind
// these; the engine sees nothing else.

#include <rovelin/FrameClockPlatform.h>
#include <rovelin/ScrollEvent.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rovelin {

enum class TapVerdict { pass, drop };

// Receives every event of an installed tap, on the main thread.
class TapClient {
public:
    virtual TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) = 0;

protected:
    ~TapClient() = default;
};

// One bit per event type, as the tap's mask takes them.
constexpr std::uint64_t eventMaskBit(EventType type) { return std::uint64_t{1} << static_cast<std::uint32_t>(type); }

// A system-wide tap on input events. Made disabled and detached; `attach`
// connects it to the main loop, `setEnabled` starts and pauses delivery.
// While no client is set, or the tap is disabled, events pass untouched.
class EventTap {
public:
    virtual ~EventTap() = default;
    // Connects the tap to the main loop. False when that cannot be done; the
    // caller then invalidates the tap.
    virtual bool attach() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // Removes the tap for good: no callback arrives afterwards and every
    // device it held is released.
    virtual void invalidate() = 0;
};

// Event delivery and posting.
class EventServices {
public:
    virtual ~EventServices() = default;
    // May the process take over input at all (the trust check).
    virtual bool isTrusted() = 0;
    // May the process post events.
    virtual bool canPostEvents() = 0;
    // A tap for the event types in `eventMask`, calling `client`; nothing on failure.
    virtual std::unique_ptr<EventTap> createTap(std::uint64_t eventMask, TapClient* client) = 0;
    // Posts a frame event into the session's input.
    virtual void post(const ScrollEvent& event) = 0;
    // The glide whose frames post() wrote is over (cancelled, or nothing to
    // end): what posting shaped for it is forgotten. The engine's one word on it.
    virtual void glideEnded() = 0;
    // Where the pointer is now, or nothing when it cannot be told.
    virtual std::optional<Point> pointerLocation() = 0;
};

struct RunningApplication {
    // Desktop-entry id on Linux; nothing when the application has none.
    std::optional<std::string> desktopEntryId;
    std::string displayName;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Notices of the workspace, delivered on the main thread.
class WorkspaceObserver {
public:
    // Another application came to the front.
    virtual void applicationActivated() = 0;
    // Sleep, a session switch, or a change of displays.
    virtual void sessionInterrupted() = 0;

protected:
    ~WorkspaceObserver() = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    // The application in front, or nothing where the session cannot tell.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual void addObserver(WorkspaceObserver* observer) = 0;
    virtual void removeObserver(WorkspaceObserver* observer) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds of system uptime; stands still during sleep.
    virtual double uptimeSeconds() = 0;
};

class RunLoop {
public:
    virtual ~RunLoop() = default;
    // Runs `action` on the main loop `seconds` from now.
    virtual void callAfter(double seconds, std::function<void()> action) = 0;
    virtual bool isMainThread() = 0;
};

// Everything the engine uses of the platform. The referenced objects outlive
// the engine.
struct EnginePlatform {
    EventServices& events;
    Workspace& workspace;
    Clock& clock;
    FrameClockPlatform& displays;
    RunLoop& runLoop;
};

} // namespace rovelin
