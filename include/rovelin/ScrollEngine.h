#pragma once

#include <rovelin/Platform.h>
#include <rovelin/ScrollDiagnostics.h>
#include <rovelin/ScrollEventStream.h>
#include <rovelin/ScrollFrameClock.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace rovelin {

// Joins the pipeline: takes wheel events from the tap, hands them to the
// stream, runs the frame clock on the display under the pointer, posts one
// frame per tick, and cancels the glide whenever scrolling is interrupted.
// Main thread only.
class ScrollEngine final : public TapClient, public WorkspaceObserver {
public:
    // The events the tap delivers: wheel, modifier changes, button presses.
    static constexpr std::uint64_t eventMask =
        eventMaskBit(EventType::scrollWheel) | eventMaskBit(EventType::flagsChanged) |
        eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::rightMouseDown) |
        eventMaskBit(EventType::otherMouseDown);
    static_assert(eventMask == 0x240100A);

    // A gap between ticks at or beyond this abandons the glide, in seconds.
    static constexpr double stallSeconds = 0.5;

    // Diagnostics come from the environment unless given.
    explicit ScrollEngine(EnginePlatform platform);
    ScrollEngine(EnginePlatform platform, std::unique_ptr<ScrollDiagnostics> diagnostics);
    ~ScrollEngine();
    ScrollEngine(const ScrollEngine&) = delete;
    ScrollEngine& operator=(const ScrollEngine&) = delete;

    // Live settings; the application writes them on the main thread.
    bool enabled = false;
    std::set<std::string, std::less<>> excluded;

    ScrollEventStream& stream() { return stream_; }
    const ScrollEventStream& stream() const { return stream_; }
    ScrollDiagnostics* diagnostics() const { return diagnostics_.get(); }
    EventTap* tap() const { return tap_.get(); }
    ScrollFrameClock& frameClock() { return frameClock_; }
    const ScrollFrameClock& frameClock() const { return frameClock_; }
    double lastFrame() const { return lastFrame_; }
    const std::optional<RunningApplication>& foregroundApplication() const { return foregroundApplication_; }

    // Installs and enables the tap; true when it reports enabled. Does not
    // touch `enabled`. With a tap installed, re-enables it instead.
    bool start();
    // Cancels the glide and removes the tap; harmless when none is installed.
    void stop();
    // Stops the clock, drops all motion, tells the platform that the glide
    // ended (events.glideEnded()) and flushes the diagnostics.
    void cancelGlide();

    // The tap's callback.
    TapVerdict handleTapEvent(EventType type, const ScrollEvent& event) override;
    // The frame clock's handler.
    void tick();

    void applicationActivated() override;
    void sessionInterrupted() override;

private:
    TapVerdict handleWheel(const ScrollEvent& event);
    bool isExcluded() const;

    EnginePlatform platform_;
    ScrollEventStream stream_;
    std::unique_ptr<ScrollDiagnostics> diagnostics_;
    std::unique_ptr<EventTap> tap_;
    ScrollFrameClock frameClock_;
    double lastFrame_ = 0;
    std::optional<RunningApplication> foregroundApplication_;
    // Lets the clock's handler see the engine weakly.
    std::shared_ptr<ScrollEngine*> self_;
};

} // namespace rovelin
