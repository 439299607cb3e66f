#pragma once

// The keys of the input service's one epoll. Each served seat's backend watches its
// devices there under the seat's tag, in the key's top byte; the service's own
// descriptors have 0 there, their kind in the byte below and a served seat's number
// or a connection's descriptor under that. Pure.

#include "SharedEpoll.h"

#include <cstdint>
#include <optional>
#include <span>

namespace rovelin::loop {

constexpr int tagShift = SharedEpoll::tagShift;
constexpr int kindShift = SharedEpoll::kindShift;
constexpr std::uint64_t valueMask = SharedEpoll::valueMask;

// The service's own descriptors.
enum class Kind : std::uint64_t { wake = 1, listen, gate, pending, client };

// `value` below 2^48.
constexpr std::uint64_t keyOf(Kind kind, std::uint64_t value = 0) {
    return (static_cast<std::uint64_t>(kind) << kindShift) | (value & valueMask);
}


// Where a ready key goes: a served seat's backend (tag), or the service (kind, value).
struct Route {
    std::uint8_t tag = 0; // not 0: the devices of the served seat with this tag, if one has it
    std::optional<Kind> kind; // the service's; nothing for a kind it never watches
    std::uint64_t value = 0;
};
Route routeOf(std::uint64_t key);

// The lowest tag, 1 to 255, that none of `used` holds; nothing when all are.
std::optional<std::uint8_t> lowestFreeTag(std::span<const std::uint8_t> used);

} // namespace rovelin::loop
