#pragma once

// Whether a display link's vblank events still come: a request that gets no
// event within three refreshes, a card that went away (ENODEV) or refuses,
// end the vblank for that glide and say why. Also keeps the last vblank time
// and the measured period, for a timer that carries on on the same grid.

#include "VblankSchedule.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rovelin {

class VblankWatch {
public:
    enum class Action { keep, retry, fallBack };
    struct Outcome {
        Action action = Action::keep;
        // Why it fell back ("no vblank within three refreshes"); empty otherwise.
        std::string reason;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    static constexpr int refreshesToWait = 3;
    // A request interrupted (EINTR) or refused for now (EAGAIN) this many
    // times in a row is a card that does not serve.
    static constexpr int retriesInARow = 3;
    static constexpr int emptyWakesInARow = 8;

    // The screen's refresh period, and the vblanks from one callback to the next.
    VblankWatch(std::int64_t refreshPeriodNanoseconds, std::uint32_t vblanksPerFrame);

    // A request went out at `now`.
    void queued(std::int64_t nowNanoseconds);
    // When to give up on the request out; nothing while none is out.
    std::optional<std::int64_t> deadline() const { return deadline_; }
    // The request's event came, with the kernel's vblank time.
    void delivered(std::int64_t vblankNanoseconds, std::uint64_t sequence);

    // The queueing ioctl failed with `error` (an errno).
    Outcome queueFailed(int error);
    // Reading the events failed with `error`.
    Outcome readFailed(int error);
    // The card's descriptor woke the loop but held no event of ours (one a
    // finished link left behind is fine; a stream of them is a descriptor
    // that is readable for good, which would spin the loop).
    Outcome emptyWake();
    // The loop's check at `now`: past the deadline with no event.
    Outcome check(std::int64_t nowNanoseconds) const;

    // The grid of the callbacks seen (the last one's vblank, the period
    // between callbacks); nothing before the first one.
    std::optional<VblankGrid> grid() const;
    std::uint64_t eventsSeen() const { return events_; }
    int errorsSeen() const { return errors_; }

private:
    Outcome failed(int error, bool reading);

    std::int64_t refreshPeriod_;
    std::uint32_t vblanksPerFrame_;
    std::optional<std::int64_t> deadline_;
    std::optional<std::int64_t> firstVblank_;
    std::uint64_t firstSequence_ = 0;
    std::optional<std::int64_t> lastVblank_;
    std::uint64_t lastSequence_ = 0;
    std::uint64_t events_ = 0;
    int errors_ = 0;
    int inARow_ = 0;
    int emptyWakes_ = 0;
};

// Why a card's vblank failed, in a few words.
std::string vblankErrorText(int error);

} // namespace rovelin
