/*
 * Caches one device report per seat, all built by one backend.
 */
#include "SeatSurvey.h"

namespace rovelin {

const DeviceAccessReport& SeatSurvey::setup(const std::string& seat, std::uint64_t now) {
    Seat& found = seats_[seat];
    if (found.cache.rebuildDue(now)) {
        // The backend is shared, so it must be pointed here first.
        backend_.setSeat(seat);
        found.setup = backend_.describeSetup();
    }
    return found.setup;
}

void SeatSurvey::invalidate() {
    for (auto& [name, seat] : seats_) seat.cache.invalidate();
}

} // namespace rovelin
