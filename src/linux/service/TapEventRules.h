#pragma once

// What the service tells its client of the tap, and which glide frames it
// still posts after that. Pure: no clock, no socket.

#include "EvdevReport.h"
#include "InputProtocol.h"

#include <cstdint>

namespace rovelin {

// The tap event for `record` of mouse `device` (0: a keyboard), numbered
// `sequence`; `held` when it waits for a verdict. Every wheel value is
// saturated to the wire's bound before it is narrowed.
wire::TapEvent tapEventFor(const TapRecord& record, std::uint64_t device, std::uint64_t sequence, bool held);

// Does the engine end its glide on this? A press, a modifier change, and a
// scroll that is not held (a touchpad's) always do; a held wheel event waits
// for its verdict, which the client decides itself.
bool endsGlides(const wire::TapEvent& event);

enum class FrameFate {
    post,    // made after the client read every notice that ends glides
    stale,   // made before the client read one: the glide it belongs to is over
    invalid, // claims to have read what was never sent
};

// A glide frame made when the client had read up to `lastRead`, with the
// service's last number sent `lastSent` and its last notice that ends glides
// `lastEnding` (0: none yet).
FrameFate frameFate(std::uint64_t lastRead, std::uint64_t lastEnding, std::uint64_t lastSent);

} // namespace rovelin
