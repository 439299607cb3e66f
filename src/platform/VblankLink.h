#pragma once

// A display link: one callback per vblank (or per few, for a frame-rate
// maximum below the screen's rate), from a vblank source's events read in
// the main loop. One request is out at a time; nothing is queued and the
// source is not watched once the link is invalidated. When the vblank stops
// or fails, the link carries on as a timer on the grid of the vblanks it
// saw, and says why.

#include "VblankSchedule.h"
#include "VblankSource.h"

#include <rovelin/FrameClockPlatform.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rovelin {

class VblankLink final : public ScheduledCallback {
public:
    struct Options {
        std::unique_ptr<VblankSource> source;
        // The screen's mode rate.
        double refreshHz = 60;
        std::uint32_t vblanksPerFrame = 1;
        std::function<void()> frame;
        // Each vblank seen, as the grid of the frames so far.
        std::function<void(const VblankGrid&)> sawVblank;
        // The vblank failed for the rest of this glide, and why.
        std::function<void(const std::string&)> failed;
    };

    explicit VblankLink(Options options);
    ~VblankLink() override;
    VblankLink(const VblankLink&) = delete;
    VblankLink& operator=(const VblankLink&) = delete;

    // Stops it for good; safe inside its own callback.
    void invalidate() override;

    // Still on the vblank (not fallen back to a timer, not invalidated).
    bool onVblank() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace rovelin
