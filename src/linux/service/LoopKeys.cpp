/*
 * Splits a ready epoll key into the route the service follows and finds free seat tags, keeping no
 * state.
 */
#include "LoopKeys.h"

#include <algorithm>

namespace rovelin::loop {

Route routeOf(std::uint64_t key) {
    Route route;
    route.tag = SharedEpoll::tagOf(key);
    if (route.tag != 0) return route;
    const std::uint64_t kind = key >> kindShift;
    // With tag 0 the shift leaves only the kind; other values leave route.kind empty.
    if (kind >= static_cast<std::uint64_t>(Kind::wake) && kind <= static_cast<std::uint64_t>(Kind::client)) {
        route.kind = static_cast<Kind>(kind);
    }
    route.value = key & valueMask;
    return route;
}

std::optional<std::uint8_t> lowestFreeTag(std::span<const std::uint8_t> used) {
    // Counted as unsigned: a std::uint8_t would wrap from 255 to 0 and never end.
    for (unsigned tag = 1; tag <= 255; ++tag) {
        if (std::find(used.begin(), used.end(), static_cast<std::uint8_t>(tag)) == used.end()) {
            return static_cast<std::uint8_t>(tag);
        }
    }
    return std::nullopt;
}

} // namespace rovelin::loop
